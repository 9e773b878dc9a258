// The leading runtime groups' CPU and memory over the newest persisted snapshots, in a
// grid of columns at least 220 wide; while there is none, why, beside a spinner.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Historical Group Trends" }
    Grid {
        id: grid
        objectName: "trendGrid"
        visible: section.agents.hasTrends
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        columns: AiAgentsLayout.columns(width, 220)
        columnSpacing: 8
        rowSpacing: 8
        readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns
        Repeater {
            model: section.agents.trends
            delegate: SectionCard {
                id: trend
                required property string rowId
                required property var rowData
                objectName: "trend-" + rowId
                width: grid.cellWidth
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                        text: trend.rowData.provider
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.body.family
                        font.pointSize: HalvernDesign.body.pointSize * 0.92
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.alignment: Qt.AlignBaseline
                        text: trend.rowData.cpuText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.toneCpu
                    }
                }
                Text {
                    Layout.fillWidth: true
                    visible: trend.rowData.hasWorkspace
                    text: trend.rowData.workspace
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 2
                        Text {
                            text: "CPU"
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption2
                            color: HalvernDesign.textSecondary
                        }
                        MiniTrendStrip {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 18
                            samples: trend.rowData.cpuSamples
                            color: HalvernDesign.toneCpu
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 2
                        Text {
                            text: trend.rowData.memoryText
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption2
                            color: HalvernDesign.toneMemory
                        }
                        MiniTrendStrip {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 18
                            samples: trend.rowData.memorySamples
                            color: HalvernDesign.toneMemory
                        }
                    }
                }
            }
        }
    }
    SectionCard {
        objectName: "trendsInfo"
        visible: !section.agents.hasTrends
        Layout.fillWidth: true
        LoadingInfo {
            Layout.fillWidth: true
            message: section.agents.trendsInfoText
            pending: section.agents.trendsLoading
        }
    }
}
