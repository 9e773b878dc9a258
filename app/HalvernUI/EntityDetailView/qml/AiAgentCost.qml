// The "AI Agent Cost" block: the agent's tokens, estimated cost and runs.
import QtQuick
import QtQuick.Layouts
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel sections: block.pane.summary

    spacing: 8

    DetailLabelledRows {
        objectName: "costRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        model: block.sections.costRows
    }
}
