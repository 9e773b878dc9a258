// Every provider and workspace group with its totals: one card per group, stacked.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import Halvern.AgentPresentation

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Runtime Groups" }
    Repeater {
        model: section.agents.groups
        delegate: SectionCard {
            id: group
            required property string rowId
            required property var rowData
            objectName: "group-" + rowId
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    Layout.alignment: Qt.AlignBaseline
                    text: group.rowData.provider
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.body.family
                    font.pointSize: HalvernDesign.body.pointSize * 0.92
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
                Text {
                    Layout.alignment: Qt.AlignBaseline
                    visible: group.rowData.hasWorkspace
                    text: "\u2014"
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textTertiary
                }
                Text {
                    Layout.alignment: Qt.AlignBaseline
                    Layout.fillWidth: true
                    text: group.rowData.hasWorkspace ? group.rowData.workspace : ""
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    Layout.alignment: Qt.AlignBaseline
                    text: group.rowData.countText
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: group.rowData.pills
                    delegate: MetricPill {
                        required property var modelData
                        label: modelData.label
                        tone: MonitorRows.colour(modelData.tone, HalvernDesign.dark)
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                visible: group.rowData.badges.length > 0
                spacing: 4
                Repeater {
                    model: group.rowData.badges
                    delegate: AgentStateBadge {
                        required property var modelData
                        text: modelData.label
                        tone: MonitorRows.colour(modelData.tone, HalvernDesign.dark)
                    }
                }
            }
        }
    }
}
