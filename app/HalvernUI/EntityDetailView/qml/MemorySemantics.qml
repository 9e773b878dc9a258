// The "Memory semantics" block: resident memory and the footprint, with a caption that
// compares them.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane

    spacing: 8
    EntitySummarySectionsModel { id: sections; pane: block.pane }

    DetailLabelledRows {
        objectName: "memoryRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        model: sections.memoryRows
    }
    Text {
        objectName: "memoryCaption"
        Layout.fillWidth: true
        text: sections.memoryCaption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
