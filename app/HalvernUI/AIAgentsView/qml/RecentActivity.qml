// The AI-related timeline events, newest first: the severity's dot, the title at regular
// weight and at most two lines of detail.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Recent Activity" }
    Repeater {
        model: section.agents.recentActivity
        delegate: EventLine {
            required property string rowId
            required property var rowData
            objectName: "activity-" + rowId
            Layout.fillWidth: true
            lines: rowData
            titleWeight: Font.Normal
            detailColour: HalvernDesign.textTertiary
            detailLines: 2
        }
    }
}
