// What changed lately about the agents, newest first, one dotted line each.
import QtQuick
import QtQuick.Layouts
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Recent Changes" }
    Repeater {
        model: section.agents.recentChanges
        delegate: EventLine {
            required property string rowId
            required property var rowData
            objectName: "change-" + rowId
            Layout.fillWidth: true
            lines: rowData
        }
    }
}
