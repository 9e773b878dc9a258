// The empty state of a section: its text, 12 in, across the full width on the card
// surface.
import QtQuick
import Halvern.Design

Rectangle {
    id: placeholder
    property string text

    implicitHeight: label.implicitHeight + 24
    radius: 12
    color: HalvernDesign.surfaceCard

    Text {
        id: label
        x: 12
        y: 12
        width: placeholder.width - 24
        text: placeholder.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
