// A figure in its colour on a rounded box of that colour at low opacity: the pills of
// the runtime groups and of the Tarnel session rows.
import QtQuick
import Halvern.Design

Rectangle {
    id: pill
    property string label
    property color tone: HalvernDesign.statusNeutral

    implicitWidth: text.implicitWidth + 16
    implicitHeight: text.implicitHeight + 4
    radius: 8
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)

    Text {
        id: text
        anchors.centerIn: parent
        text: pill.label
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption.family
        font.pointSize: HalvernDesign.caption.pointSize
        font.weight: Font.Medium
        color: pill.tone
    }
}
