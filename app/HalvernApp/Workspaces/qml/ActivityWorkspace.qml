// The Activity tab: events, persisted history and the health of its store, in four
// modules.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.Workspaces
import Halvern.HistoryView
import Halvern.TimelineView

FocusScope {
    id: workspace
    required property QtObject appState
    property QtObject settings: null
    readonly property alias model: activity
    readonly property alias frame: frame

    ActivityWorkspaceModel {
        id: activity
        appState: workspace.appState
        settings: workspace.settings
        resting: !workspace.visible || workspace.Window.visibility === Window.Minimized
    }

    WorkspaceFrame {
        id: frame
        anchors.fill: parent
        focus: true
        title: "Activity"
        subtitle: "History and timeline in one place: what changed, when it changed, and how much persisted data backs the story."
        pills: activity.statusPills
        railModel: activity.rail
        groupSpacing: 7
        selectedKey: activity.selectedTab
        onSelected: (key) => activity.selectedTab = key
        content: {
            switch (activity.selectedTab) {
            case "history": return historyView
            case "timeline": return timelineView
            case "storage": return storageView
            }
            return overviewView
        }
    }

    Component {
        id: historyView
        HistoryView {
            objectName: "historyView"
            appState: workspace.appState
            settings: workspace.settings
        }
    }
    Component {
        id: timelineView
        TimelineView {
            objectName: "timelineView"
            appState: workspace.appState
            settings: workspace.settings
        }
    }

    Component {
        id: overviewView
        WorkspaceScroll {
            objectName: "overview"
            ColumnLayout {
                width: parent.width
                spacing: 5
                Text {
                    text: "Activity overview"
                    textFormat: Text.PlainText
                    font.pointSize: 21
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: "Summary-first view of current events, persisted coverage, and the cost of loading time-based data."
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            MetricGrid {
                width: parent.width
                metrics: activity.overviewTiles
            }
            GroupBox {
                objectName: "recentTimeline"
                width: parent.width
                title: "Recent timeline"
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    ContentUnavailable {
                        visible: activity.recentEvents.length === 0
                        Layout.fillWidth: true
                        title: "No timeline events yet"
                        symbol: "timeline.selection"
                        description: "Halvern will show spikes, anomalies, and state changes here as they arrive."
                    }
                    Repeater {
                        model: RowsModel { rows: activity.recentEvents; keyRole: "id" }
                        delegate: RowLayout {
                            id: eventRow
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 10
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 6
                                implicitWidth: 9
                                implicitHeight: 9
                                radius: 4.5
                                color: eventRow.modelData.severity === "critical" ? HalvernDesign.statusError
                                     : eventRow.modelData.severity === "warning" ? HalvernDesign.statusWarning
                                     : HalvernDesign.statusReady
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3
                                RowLayout {
                                    spacing: 7
                                    Text {
                                        objectName: "eventTitle"
                                        text: eventRow.modelData.title
                                        textFormat: Text.PlainText
                                        font: HalvernDesign.headline
                                        color: HalvernDesign.textPrimary
                                    }
                                    Rectangle {
                                        implicitWidth: chip.implicitWidth + 14
                                        implicitHeight: chip.implicitHeight + 6
                                        radius: height / 2
                                        color: Qt.alpha(HalvernDesign.textSecondary, 0.08)
                                        Text {
                                            id: chip
                                            anchors.centerIn: parent
                                            text: eventRow.modelData.category
                                            textFormat: Text.PlainText
                                            font: HalvernDesign.caption2
                                            color: HalvernDesign.textSecondary
                                        }
                                    }
                                }
                                Text {
                                    visible: eventRow.modelData.detail.length > 0
                                    Layout.fillWidth: true
                                    text: eventRow.modelData.detail
                                    textFormat: Text.PlainText
                                    font: HalvernDesign.caption
                                    color: HalvernDesign.textSecondary
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    text: eventRow.modelData.time
                                    textFormat: Text.PlainText
                                    font: HalvernDesign.caption2
                                    color: HalvernDesign.textTertiary
                                }
                            }
                        }
                    }
                }
            }
            HistoryStatusPanel { width: parent.width; model: activity }
        }
    }

    Component {
        id: storageView
        WorkspaceScroll {
            objectName: "storage"
            ColumnLayout {
                width: parent.width
                spacing: 5
                Text {
                    text: "Activity storage"
                    textFormat: Text.PlainText
                    font.pointSize: 21
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: "Storage health for persisted snapshots, retention coverage, quarantine, and the last maintenance pass."
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            MetricGrid {
                width: parent.width
                minimumColumnWidth: 180
                metrics: activity.storageCards
            }
            HistoryStatusPanel { width: parent.width; model: activity }
            GroupBox {
                objectName: "maintenancePanel"
                visible: activity.maintenanceLines.length > 0
                width: parent.width
                title: "Last maintenance pass"
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: RowsModel { rows: activity.maintenanceLines }
                        delegate: ActivityDetailLine {
                            required property var modelData
                            Layout.fillWidth: true
                            title: modelData.title
                            value: modelData.value
                        }
                    }
                }
            }
        }
    }
}
