// The heading every section of the AI tab starts with.
import QtQuick
import Halvern.Design

Text {
    property string title
    text: title
    textFormat: Text.PlainText
    // The subheadline: a little below the body size, semibold.
    font.family: HalvernDesign.body.family
    font.pointSize: HalvernDesign.body.pointSize * 0.92
    font.weight: Font.DemiBold
    color: HalvernDesign.textSecondary
    elide: Text.ElideRight
}
