// The "Memory semantics" block: resident memory and the footprint, with a caption that
// compares them.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel sections: block.pane.summary

    spacing: 8

    DetailLabelledRows {
        objectName: "memoryRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        model: block.sections.memoryRows
    }
    Text {
        objectName: "memoryCaption"
        Layout.fillWidth: true
        text: block.sections.memoryCaption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
