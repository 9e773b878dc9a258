// The tray's popup: the summary view in a frameless window by the icon. Escape or a
// click elsewhere closes it; the actions that leave it (exports, Settings) close it first.
import QtQuick
import Halvern.Design
import Halvern.MenuBarSummaryView

Window {
    id: popup
    required property QtObject app
    property bool hadFocus: false

    width: 280
    height: summaryView.implicitHeight
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: HalvernDesign.windowBackground
    title: "Halvern summary"

    FocusScope {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: popup.app.closeMenuBarPopup()

        MenuBarSummaryView {
            id: summaryView
            summary: popup.app.menuBarSummary
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: HalvernDesign.separator
    }
}
