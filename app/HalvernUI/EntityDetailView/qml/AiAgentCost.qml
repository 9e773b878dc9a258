// The "AI Agent Cost" block: the agent's tokens, estimated cost and runs.
import QtQuick
import QtQuick.Layouts
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane

    spacing: 8
    EntitySummarySectionsModel { id: sections; pane: block.pane }

    DetailLabelledRows {
        objectName: "costRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        model: sections.costRows
    }
}
