// A startup item's small label: bold caption-2 text in its colour on a capsule of that
// colour at 14 %.
import QtQuick
import Halvern.Design

Rectangle {
    id: chip
    property string text
    // A ColourToken.
    property int colour: 0
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: (HalvernDesign.dark, HalvernDesign.tokenColour(chip.colour, 0.14))

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.Bold
        color: (HalvernDesign.dark, HalvernDesign.tokenColour(chip.colour))
    }
}
