// A titled group of the diagnostics window; the title is plain text, the content below it.
import QtQuick
import QtQuick.Controls
import Halvern.Design

GroupBox {
    id: box
    spacing: 4
    label: Text {
        x: box.leftPadding
        width: box.availableWidth
        text: box.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: HalvernDesign.headline
        color: HalvernDesign.textPrimary
    }
}
