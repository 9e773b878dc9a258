// The agents that carry the most of each burden: one card per leader in a grid of
// columns at least 168 wide.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import Halvern.AIAgentsView

ColumnLayout {
    id: section
    required property QtObject agents
    spacing: 8

    SectionHeader { title: "Burden Leaders" }
    Grid {
        id: grid
        objectName: "burdenLeaderGrid"
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        columns: AiAgentsLayout.columns(width, 168)
        columnSpacing: 8
        rowSpacing: 8
        readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns
        Repeater {
            model: section.agents.leaders
            delegate: SectionCard {
                id: leader
                required property string rowId
                required property var rowData
                readonly property color tone: MonitorRows.colour(rowData.tone, HalvernDesign.dark)
                objectName: "leader-" + rowId
                width: grid.cellWidth
                Text {
                    Layout.fillWidth: true
                    text: leader.rowData.title
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: leader.rowData.entityName
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.body.family
                    font.pointSize: HalvernDesign.body.pointSize * 0.92
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBottom
                        text: leader.rowData.valueLabel
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: leader.tone
                        elide: Text.ElideRight
                    }
                    MiniTrendStrip {
                        Layout.preferredWidth: 54
                        Layout.preferredHeight: 18
                        Layout.alignment: Qt.AlignBottom
                        samples: leader.rowData.trend
                        color: leader.tone
                    }
                }
            }
        }
    }
}
