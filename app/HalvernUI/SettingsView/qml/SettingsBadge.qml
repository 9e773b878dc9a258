// A status label in a capsule of its own colour.
import QtQuick
import Halvern.Design

Item {
    id: badge
    property string label
    property color color: HalvernDesign.statusNeutral

    implicitWidth: text.implicitWidth + 16
    implicitHeight: text.implicitHeight + 8
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 0.12)
    }
    Text {
        id: text
        anchors.centerIn: parent
        width: Math.max(0, badge.width - 16)
        horizontalAlignment: Text.AlignHCenter
        text: badge.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: HalvernDesign.caption.family
        font.pointSize: HalvernDesign.caption.pointSize
        font.weight: Font.DemiBold
        color: badge.color
    }
}
