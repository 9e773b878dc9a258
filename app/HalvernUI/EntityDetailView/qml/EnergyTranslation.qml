// The "Energy translation" block: the entity's power in watts, money, carbon and battery
// time at the rates in Settings, or why there is none. A new rate shows at once.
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
        objectName: "energyRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: block.sections.energyRows.length > 0
        model: block.sections.energyRows
    }
    Text {
        objectName: "energyCaption"
        Layout.fillWidth: true
        Layout.topMargin: block.sections.energyRows.length > 0 ? 0 : 4
        text: block.sections.energyCaption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
