// A symbol by its name, drawn from the icon font; nothing for a name the table lacks.
import QtQuick
import Halvern.Design

Text {
    property string name
    property real size: 16

    text: HalvernDesign.symbolGlyph(name)
    textFormat: Text.PlainText
    font.family: HalvernDesign.symbolFamily
    font.pixelSize: size
    color: HalvernDesign.textPrimary
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
