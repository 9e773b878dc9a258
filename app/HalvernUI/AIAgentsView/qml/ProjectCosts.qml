// What the agents' runs cost per repository: the name over its providers, then the runs,
// the tokens and, above nothing, the money. No card behind the rows.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Project Costs" }
    Repeater {
        model: section.agents.projectCosts
        delegate: RowLayout {
            id: repo
            required property string rowId
            required property var rowData
            objectName: "repo-" + rowId
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: repo.rowData.name
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.body.family
                    font.pointSize: HalvernDesign.body.pointSize * 0.92
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    objectName: "providers"
                    Layout.fillWidth: true
                    visible: repo.rowData.hasProviders
                    text: repo.rowData.providers
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textTertiary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Text {
                text: repo.rowData.runsText
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            Text {
                text: repo.rowData.tokensText
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
            }
            Text {
                objectName: "cost"
                visible: repo.rowData.hasCost
                text: repo.rowData.costText
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.Medium
                color: HalvernDesign.statusNeutral
            }
        }
    }
}
