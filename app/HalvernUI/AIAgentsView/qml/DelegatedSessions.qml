// The agents handing work to child sessions, one card each.
import QtQuick
import QtQuick.Layouts
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Delegated Sessions" }
    Repeater {
        model: section.agents.delegations
        delegate: AttentionCard {
            required property string rowId
            required property var rowData
            objectName: "delegation-" + rowId
            Layout.fillWidth: true
            lines: rowData
        }
    }
}
