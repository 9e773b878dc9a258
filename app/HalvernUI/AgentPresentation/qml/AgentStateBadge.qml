// A state or status word in its colour, on a capsule of that colour at low opacity.
import QtQuick
import Halvern.Design

Rectangle {
    id: badge
    property string text
    property color tone: HalvernDesign.statusNeutral

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.Medium
        color: badge.tone
    }
}
