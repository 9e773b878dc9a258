// What both monitor rows share: the rounded background in the friction colour at an
// opacity that follows selection and hover, the selection stroke, the pointer tracking
// and the row's help text.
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
        opacity: frame.backgroundOpacity
        Behavior on opacity { NumberAnimation { duration: HalvernDesign.motionQuick; easing.type: HalvernDesign.motionEasing } }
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
