// One sampled call stack: its queue or thread, how often it was seen, its verdict and
// its innermost frames. No padding or background: the caller's card frames it.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: body
    // agents::SampledStackLines: title, sampleText, classification, frames, hasFrames.
    property var lines: ({})

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "stackTitle"
            Layout.fillWidth: true
            text: body.lines.title ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            // The subheadline style: a little below body size.
            font.family: HalvernDesign.body.family
            font.pointSize: HalvernDesign.body.pointSize * 0.92
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
        }
        Text {
            objectName: "stackSamples"
            text: body.lines.sampleText ?? ""
            textFormat: Text.PlainText
            font.family: HalvernDesign.caption.family
            font.pointSize: HalvernDesign.caption.pointSize
            color: HalvernDesign.textSecondary
        }
    }
    Text {
        objectName: "stackClassification"
        Layout.fillWidth: true
        text: body.lines.classification ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.Medium
        color: HalvernDesign.textTertiary
    }
    Text {
        objectName: "stackFrames"
        Layout.fillWidth: true
        visible: body.lines.hasFrames ?? false
        text: body.lines.frames ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        font.family: HalvernDesign.monospacedFamily
        font.pointSize: HalvernDesign.caption2.pointSize
        color: HalvernDesign.textSecondary
    }
}
