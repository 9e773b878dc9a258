// The "Energy translation" block: the entity's power in watts, money, carbon and battery
// time at the rates in Settings, or why there is none. A new rate shows at once.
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
        objectName: "energyRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: sections.energyRows.length > 0
        model: sections.energyRows
    }
    Text {
        objectName: "energyCaption"
        Layout.fillWidth: true
        Layout.topMargin: sections.energyRows.length > 0 ? 0 : 4
        text: sections.energyCaption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
