// What both monitor rows share: the rounded background in the friction colour at an
// opacity that follows friction, selection and hover, the selection stroke, the pointer
// tracking and the row's help text.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

Item {
    id: frame
    property int frictionColour: 0
    property real frictionScore: 0
    property bool isSelected: false
    property string helpText
    readonly property bool isHovered: hover.hovered
    readonly property real backgroundOpacity: MonitorRows.backgroundOpacity(frictionScore, isSelected, isHovered)
    default property alias columns: layout.data

    implicitHeight: layout.implicitHeight + 8
    implicitWidth: layout.implicitWidth + 16

    Rectangle {
        id: background
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 8
        color: MonitorRows.colour(frame.frictionColour, HalvernDesign.dark)
        NumberAnimation {
            id: fade
            target: background
            property: "opacity"
            duration: HalvernDesign.motionQuick
            easing.type: HalvernDesign.motionEasing
        }
    }
    // A change of hover or selection fades; a new friction from a refresh is drawn at
    // once, so a changed row costs one frame, not a fade's train of them.
    property bool shownSelected: false
    property bool shownHovered: false
    onBackgroundOpacityChanged: {
        const byPerson = isSelected !== shownSelected || isHovered !== shownHovered
        shownSelected = isSelected
        shownHovered = isHovered
        if (byPerson || fade.running) {
            fade.to = backgroundOpacity
            fade.restart()
        } else {
            background.opacity = backgroundOpacity
        }
    }
    Component.onCompleted: {
        shownSelected = isSelected
        shownHovered = isHovered
        background.opacity = backgroundOpacity
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: frame.isSelected ? Qt.rgba(HalvernDesign.accent.r, HalvernDesign.accent.g, HalvernDesign.accent.b, 0.5)
                                       : "transparent"
    }
    HoverHandler { id: hover }
    PlainToolTip { shown: hover.hovered; text: frame.helpText }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 6
    }
}
