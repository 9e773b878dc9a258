// One live agent: who it is, how far its data can be trusted, what it costs the machine
// and its session, what the terminal reports about it, its share of the host, its recent
// trends, its latest change, advice and run. Rows without data are left out. Read-only:
// the symbols are indicators.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import Halvern.AgentPresentation
import Halvern.AIAgentsView

SectionCard {
    id: card
    // One row of AiAgentsModel.cards.
    property var lines: ({})
    readonly property real subheadlineSize: HalvernDesign.body.pointSize * 0.92

    function tone(token) { return MonitorRows.colour(token, HalvernDesign.dark) }

    spacing: 8

    // 1. Name · provider — project, on one line.
    RowLayout {
        id: header
        objectName: "header"
        Layout.fillWidth: true
        spacing: 6
        Text {
            objectName: "name"
            text: card.lines.name ?? ""
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            visible: card.lines.hasProvider ?? false
            text: "\u00b7"
            textFormat: Text.PlainText
            font.pointSize: card.subheadlineSize
            color: HalvernDesign.textTertiary
        }
        Text {
            objectName: "provider"
            visible: card.lines.hasProvider ?? false
            text: card.lines.provider ?? ""
            textFormat: Text.PlainText
            font.family: HalvernDesign.body.family
            font.pointSize: card.subheadlineSize
            color: HalvernDesign.textSecondary
        }
        Text {
            visible: card.lines.hasProject ?? false
            text: "\u2014"
            textFormat: Text.PlainText
            font.pointSize: card.subheadlineSize
            color: HalvernDesign.textTertiary
        }
        Text {
            objectName: "project"
            // The rest of the line, so a long path is cut in its middle.
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            visible: card.lines.hasProject ?? false
            text: card.lines.project ?? ""
            textFormat: Text.PlainText
            font.family: HalvernDesign.body.family
            font.pointSize: card.subheadlineSize
            color: HalvernDesign.textSecondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        // Without a project the line ends in space, so the header hugs the leading edge.
        Item {
            Layout.fillWidth: true
            visible: !(card.lines.hasProject ?? false)
        }
    }

    // 2. The data-quality badges.
    Flow {
        objectName: "dataBadges"
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: card.lines.dataBadges ?? []
            delegate: AgentStateBadge {
                required property var modelData
                text: modelData.label
                tone: card.tone(modelData.tone)
            }
        }
    }

    // 3. The resource pills and 4. the session's cost, even when it has none to show.
    Repeater {
        model: [
            { name: "resourcePills", shown: true, pills: card.lines.resourcePills ?? [] },
            { name: "costPills", shown: card.lines.hasCost ?? false, pills: card.lines.costPills ?? [] }
        ]
        delegate: Flow {
            id: pillRow
            required property var modelData
            objectName: modelData.name
            visible: modelData.shown
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: pillRow.modelData.pills
                delegate: MetricPill {
                    required property var modelData
                    label: modelData.label
                    tone: card.tone(modelData.tone)
                }
            }
        }
    }

    // 5. What the terminal reports about the agent's session.
    ColumnLayout {
        objectName: "tarnelInsights"
        Layout.fillWidth: true
        visible: card.lines.hasTarnel ?? false
        spacing: 4
        Flow {
            Layout.fillWidth: true
            visible: (card.lines.tarnelBadges ?? []).length > 0
            spacing: 4
            Repeater {
                model: card.lines.tarnelBadges ?? []
                delegate: AgentStateBadge {
                    required property var modelData
                    text: modelData.label
                    tone: card.tone(modelData.tone)
                }
            }
        }
        Repeater {
            model: [
                { text: card.lines.tarnelDetail ?? "", colour: HalvernDesign.textSecondary },
                { text: card.lines.tarnelBuild ?? "", colour: HalvernDesign.textTertiary },
                { text: card.lines.tarnelNotes ?? "", colour: HalvernDesign.textTertiary }
            ]
            delegate: Text {
                required property var modelData
                Layout.fillWidth: true
                visible: modelData.text.length > 0
                text: modelData.text
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: modelData.colour
                wrapMode: Text.Wrap
            }
        }
    }

    // 6. The agent's share of the host's budgets.
    Flow {
        objectName: "hostBudget"
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: card.lines.budget ?? []
            delegate: Column {
                id: budget
                required property var modelData
                spacing: 2
                Text {
                    text: budget.modelData.title
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
                Text {
                    text: budget.modelData.value
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: budget.modelData.warning ? HalvernDesign.statusWarning : HalvernDesign.textSecondary
                }
            }
        }
    }

    // 7. The recent trends.
    Flow {
        objectName: "trendStrip"
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: card.lines.trends ?? []
            delegate: Column {
                id: trend
                required property var modelData
                readonly property color colour: card.tone(modelData.tone)
                spacing: 2
                Text {
                    text: trend.modelData.title
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
                Row {
                    spacing: 4
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: trend.modelData.value
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: trend.colour
                    }
                    MiniTrendStrip {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 14
                        samples: trend.modelData.samples
                        color: trend.colour
                    }
                }
            }
        }
    }

    // 8. The latest change the engine noticed.
    RowLayout {
        objectName: "recentChange"
        Layout.fillWidth: true
        visible: (card.lines.recentChange ?? "").length > 0
        spacing: 4
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "sparkle"
            size: 11
            color: HalvernDesign.statusReady
        }
        Text {
            Layout.fillWidth: true
            text: card.lines.recentChange ?? ""
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
        }
    }

    // 9. Up to two recommendations.
    Repeater {
        model: card.lines.recommendations ?? []
        delegate: RowLayout {
            id: advice
            required property var modelData
            required property int index
            objectName: "recommendation-" + index
            Layout.fillWidth: true
            spacing: 4
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: "arrow.up.right.circle.fill"
                size: 11
                color: HalvernDesign.statusWarning
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: advice.modelData.title
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textPrimary
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: advice.modelData.detail
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // 10. The latest run marker.
    RowLayout {
        id: runRow
        objectName: "latestRun"
        Layout.fillWidth: true
        visible: card.lines.hasLatestRun ?? false
        spacing: 4
        SymbolIcon {
            id: runIcon
            name: card.lines.runSymbol ?? ""
            size: 11
            color: card.tone(card.lines.runTone ?? 0)
        }
        // Cut before the time would leave the card.
        NaturalWidthText {
            text: card.lines.runLabel ?? ""
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            id: runTime
            text: card.lines.runTime ?? ""
            textFormat: Text.PlainText
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
        Item { Layout.fillWidth: true }
    }
}
