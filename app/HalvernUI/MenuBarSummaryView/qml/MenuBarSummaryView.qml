// The tray's summary: the title, the CPU, Memory and Network cards, the host's rows, the
// AI agents row and the top friction block when the snapshot has them, a divider and the
// four actions. A column exactly 280 wide; every text comes from the summary model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface

Item {
    id: view
    required property QtObject summary

    implicitWidth: 280
    width: 280
    implicitHeight: column.implicitHeight + 28

    function cardTone(name) {
        switch (name) {
        case "cpu": return HalvernDesign.toneCpu
        case "memory": return HalvernDesign.toneMemory
        default: return HalvernDesign.toneNetwork
        }
    }

    component SummaryRow: RowLayout {
        id: row
        property string label
        default property alias value: valueSlot.data
        Layout.fillWidth: true
        spacing: 8
        Text {
            text: row.label
            textFormat: Text.PlainText
            font: HalvernDesign.body
            color: HalvernDesign.textPrimary
        }
        Item { Layout.fillWidth: true }
        Row {
            id: valueSlot
            Layout.maximumWidth: 170
            spacing: 4
        }
    }

    component SecondaryValue: Text {
        textFormat: Text.PlainText
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
        elide: Text.ElideRight
        maximumLineCount: 1
        width: Math.min(implicitWidth, 170)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        Text {
            text: "Halvern"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                // By count: a card is made once and its figures follow the list, so
                // its sparkline draws in once.
                model: view.summary.cards.length
                delegate: MetricCardSurface {
                    id: card
                    required property int index
                    readonly property var entry: view.summary.cards[index] ?? ({})
                    objectName: "summaryCard-" + (entry.title ?? "")
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    tone: view.cardTone(entry.tone)
                    samples: entry.samples ?? []
                    strokeOpacity: 0.2
                    fillOpacity: 0.12
                    sparklineOpacity: 0.85
                    contentPadding: 10
                    minHeight: 46
                    Column {
                        width: parent.width
                        spacing: 1
                        Text {
                            width: parent.width
                            elide: Text.ElideRight
                            text: card.entry.title ?? ""
                            textFormat: Text.PlainText
                            font.family: HalvernDesign.body.family
                            font.pointSize: 9
                            font.weight: Font.DemiBold
                            color: HalvernDesign.textSecondary
                        }
                        Text {
                            objectName: "summaryCardValue"
                            width: parent.width
                            // Long rates shrink to the card rather than run over it.
                            fontSizeMode: Text.HorizontalFit
                            minimumPointSize: 8
                            elide: Text.ElideRight
                            text: card.entry.value ?? ""
                            textFormat: Text.PlainText
                            font.family: HalvernDesign.body.family
                            font.pointSize: 11
                            font.weight: Font.DemiBold
                            color: card.tone
                        }
                    }
                }
            }
        }

        SummaryRow {
            label: "Host CPU"
            Text {
                objectName: "summaryHostCpu"
                text: view.summary.cpuText
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: HalvernDesign.body.pointSize
                color: HalvernDesign.dark, HalvernDesign.tokenColour(view.summary.cpuColour)
            }
        }
        SummaryRow {
            label: "Frontmost"
            SecondaryValue { objectName: "summaryFrontmost"; text: view.summary.frontmostText }
        }
        SummaryRow {
            label: "Power"
            SecondaryValue { objectName: "summaryPower"; text: view.summary.powerText }
        }
        SummaryRow {
            label: "Thermal"
            SymbolIcon {
                objectName: "summaryThermalIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: view.summary.thermalSymbol
                size: 13
                color: HalvernDesign.dark, HalvernDesign.tokenColour(view.summary.thermalColour)
            }
            SecondaryValue { objectName: "summaryThermal"; text: view.summary.thermalWord }
        }
        SummaryRow {
            label: "GPU"
            SecondaryValue { objectName: "summaryGpu"; text: view.summary.gpuText }
        }
        SummaryRow {
            objectName: "summaryAgentsRow"
            visible: view.summary.agentsShown
            label: "AI agents"
            SecondaryValue { objectName: "summaryAgents"; text: view.summary.agentsText }
        }
        ColumnLayout {
            objectName: "summaryTopFriction"
            visible: view.summary.topFrictionShown
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: "Top friction"
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            Text {
                objectName: "summaryTopName"
                Layout.fillWidth: true
                text: view.summary.topFrictionName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.body.family
                font.pointSize: 11
                font.weight: Font.Medium
                color: HalvernDesign.textPrimary
            }
            Text {
                objectName: "summaryTopReason"
                Layout.fillWidth: true
                text: view.summary.topFrictionReason
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: HalvernDesign.separator
        }

        Button {
            objectName: "summaryRefresh"
            Layout.fillWidth: true
            text: "Refresh now"
            highlighted: true
            focus: true
            onClicked: view.summary.refreshNow()
        }
        Button {
            objectName: "summaryExportSnapshot"
            Layout.fillWidth: true
            text: "Export Snapshot"
            onClicked: view.summary.exportSnapshot()
        }
        Button {
            objectName: "summaryExportCsv"
            Layout.fillWidth: true
            text: "Export Processes (CSV)"
            onClicked: view.summary.exportProcessesCsv()
        }
        Button {
            objectName: "summaryOpenSettings"
            Layout.fillWidth: true
            text: "Open Settings"
            onClicked: view.summary.openSettings()
        }
    }
}
