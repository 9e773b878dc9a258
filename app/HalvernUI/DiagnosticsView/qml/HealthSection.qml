// The diagnostics window's health section: the session health words, the recommended
// next actions and the overview of the diagnostics store, the tick pipeline and the
// history store. Every text is plain text.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.DiagnosticsView

ColumnLayout {
    id: section
    property QtObject appState
    // The window's model: its label ticks move the ages here too.
    property QtObject diagnostics
    readonly property alias health: health
    spacing: 16

    HealthSectionModel {
        id: health
        appState: section.appState
    }
    Connections {
        target: section.diagnostics
        function onLabelsChanged() { health.refresh() }
    }

    function colourOf(token) {
        return token < 0 ? undefined : (HalvernDesign.dark, HalvernDesign.tokenColour(token))
    }

    DiagnosticsGroup {
        objectName: "sessionHealthGroup"
        Layout.fillWidth: true
        title: "Session health"
        ColumnLayout {
            width: parent.width
            AdaptiveGrid {
                objectName: "sessionHealthCards"
                Layout.fillWidth: true
                Layout.topMargin: 4
                minimumColumnWidth: 160
                spacing: 12
                Repeater {
                    model: RowsModel { rows: health.sessionCards }
                    DiagnosticsMetric {
                        required property var modelData
                        title: modelData.title
                        value: modelData.value
                        subtitle: modelData.subtitle
                        valueColor: section.colourOf(modelData.colour)
                    }
                }
            }
        }
    }

    DiagnosticsGroup {
        objectName: "recommendationsGroup"
        Layout.fillWidth: true
        title: "Recommended next actions"
        ColumnLayout {
            width: parent.width
            AdaptiveGrid {
                objectName: "recommendationCards"
                visible: health.recommendations.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 4
                minimumColumnWidth: 160
                spacing: 12
                Repeater {
                    model: RowsModel { rows: health.recommendations }
                    RecommendationCard {
                        required property var modelData
                        title: modelData.title
                        detail: modelData.detail
                        action: modelData.action
                        severityLabel: modelData.severityLabel
                        severityColor: (HalvernDesign.dark, HalvernDesign.tokenColour(modelData.severityColour))
                    }
                }
            }
            Text {
                objectName: "noRecommendations"
                visible: health.recommendations.length === 0
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: "No immediate operator actions are currently recommended."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }

    DiagnosticsGroup {
        objectName: "overviewGroup"
        Layout.fillWidth: true
        title: "Overview"
        ColumnLayout {
            width: parent.width
            spacing: 0
            AdaptiveGrid {
                objectName: "overviewCards"
                Layout.fillWidth: true
                Layout.topMargin: 4
                minimumColumnWidth: 160
                spacing: 12
                Repeater {
                    model: RowsModel { rows: health.overviewCards }
                    DiagnosticsMetric {
                        required property var modelData
                        title: modelData.title
                        value: modelData.value
                        subtitle: modelData.subtitle
                    }
                }
            }
            ColumnLayout {
                objectName: "persistenceRows"
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 6
                Repeater {
                    model: RowsModel { rows: health.persistenceRows }
                    PersistenceDetail {
                        required property var modelData
                        Layout.fillWidth: true
                        label: modelData.label
                        value: modelData.value
                    }
                }
            }
            Text {
                objectName: "persistenceError"
                visible: health.persistenceError.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: health.persistenceError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: (HalvernDesign.dark, HalvernDesign.tokenColour(health.orangeColour))
            }
        }
    }
}
