// A label in a colour token on a capsule of the same colour at 10 %.
import QtQuick
import Halvern.Design
import Halvern.MainListView

Rectangle {
    id: capsule
    property string label
    property int colourToken: 12
    property real horizontalPadding: 4
    property bool monospaced: false
    property real pointSize: 8

    implicitWidth: text.implicitWidth + 2 * horizontalPadding
    implicitHeight: text.implicitHeight + 2
    radius: height / 2
    color: MonitorRows.colour(colourToken, HalvernDesign.dark, 0.1)

    Text {
        id: text
        anchors.centerIn: parent
        text: capsule.label
        textFormat: Text.PlainText
        font.family: capsule.monospaced ? HalvernDesign.monospacedFamily : Qt.application.font.family
        font.pointSize: capsule.pointSize
        font.weight: Font.Medium
        color: MonitorRows.colour(capsule.colourToken, HalvernDesign.dark)
    }
}
