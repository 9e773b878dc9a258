// A label over its value, for a disk's counters.
import QtQuick
import Halvern.Design

Column {
    id: pair
    property string label
    property string value
    spacing: 1
    Text {
        text: pair.label
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textTertiary
    }
    Text {
        text: pair.value
        textFormat: Text.PlainText
        font.family: HalvernDesign.monospacedFamily
        font.pixelSize: 11
        color: HalvernDesign.textSecondary
    }
}
