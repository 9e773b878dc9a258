// A module's scrolling page: PageUp, PageDown, Home and End scroll it.
import QtQuick
import QtQuick.Controls

Flickable {
    id: page
    default property alias content: body.data
    property real maximumContentWidth: 1040
    clip: true
    contentWidth: width
    contentHeight: body.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    focus: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    Keys.onPressed: (event) => {
        const bottom = Math.max(0, contentHeight - height)
        if (event.key === Qt.Key_PageDown) contentY = Math.min(bottom, contentY + height * 0.9)
        else if (event.key === Qt.Key_PageUp) contentY = Math.max(0, contentY - height * 0.9)
        else if (event.key === Qt.Key_Home) contentY = 0
        else if (event.key === Qt.Key_End) contentY = bottom
        else return
        event.accepted = true
    }

    Column {
        id: body
        x: 24
        y: 24
        width: Math.min(page.maximumContentWidth, page.width - 48)
        spacing: 22
    }
}
