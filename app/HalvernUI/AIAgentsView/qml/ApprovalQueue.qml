// The agents waiting for an approval before they can go on, one card each.
import QtQuick
import QtQuick.Layouts
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Approval Queue" }
    Repeater {
        model: section.agents.approvals
        delegate: AttentionCard {
            required property string rowId
            required property var rowData
            objectName: "approval-" + rowId
            Layout.fillWidth: true
            lines: rowData
        }
    }
}
