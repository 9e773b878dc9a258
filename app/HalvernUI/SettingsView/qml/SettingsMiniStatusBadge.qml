// The sidebar's small status: one line, elided when the room is short.
import QtQuick
import Halvern.Design

Item {
    id: badge
    property string label
    property color color: HalvernDesign.statusNeutral

    implicitWidth: text.implicitWidth + 8
    implicitHeight: text.implicitHeight + 4
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 0.10)
    }
    Text {
        id: text
        objectName: "miniBadgeText"
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, badge.width - 8)
        text: badge.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.DemiBold
        color: badge.color
    }
}
