// One card per live AI agent, in the tab's agent order.
import QtQuick
import QtQuick.Layouts
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "AI Runtimes" }
    Repeater {
        model: section.agents.cards
        delegate: AgentCard {
            required property string rowId
            required property var rowData
            objectName: "card-" + rowId
            Layout.fillWidth: true
            lines: rowData
        }
    }
}
