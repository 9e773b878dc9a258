// The "What changed and why" block: the engine's explanation of the entity's unusual
// behaviour under its analysis strip; while it loads, a progress line; else its error or
// a note that there is none.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntityAnalysisSectionsModel analysis: block.pane.analysis
    readonly property string shown: block.analysis.anomalyState

    spacing: 10

    AnalysisMetadataStrip {
        objectName: "anomalyStrip"
        Layout.fillWidth: true
        Layout.topMargin: 4
        descriptor: block.analysis.anomalyDescriptor
        updatedAt: block.analysis.anomalyUpdatedAt
    }
    RowLayout {
        objectName: "anomalyLoading"
        visible: block.shown === "loading"
        spacing: 8
        Spinner {
            implicitWidth: 18
            implicitHeight: 18
        }
        Text {
            text: block.analysis.anomalyLoadingText
            textFormat: Text.PlainText
            font: HalvernDesign.body
            color: HalvernDesign.textSecondary
        }
    }
    ColumnLayout {
        objectName: "anomalyReport"
        Layout.fillWidth: true
        visible: block.shown === "report"
        spacing: 10
        Text {
            objectName: "anomalySummary"
            Layout.fillWidth: true
            text: block.analysis.anomalySummary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: HalvernDesign.body.family
            font.pointSize: HalvernDesign.body.pointSize * 0.92
            color: HalvernDesign.textPrimary
        }
        Text {
            visible: block.analysis.anomalyDrivers.length > 0
            text: "Driver metrics"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        Repeater {
            model: RowsModel { rows: block.analysis.anomalyDrivers }
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "driver-" + index
                Layout.fillWidth: true
                implicitHeight: driverColumn.implicitHeight + 20
                radius: 12
                color: HalvernDesign.dark, HalvernDesign.tokenColour(block.analysis.secondaryColour, 0.05)
                ColumnLayout {
                    id: driverColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 10
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "driverName"
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: HalvernDesign.body.family
                            font.pointSize: HalvernDesign.body.pointSize * 0.92
                            font.weight: Font.DemiBold
                            color: HalvernDesign.textPrimary
                        }
                        Text {
                            objectName: "driverDelta"
                            text: modelData.delta
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                        }
                    }
                    Text {
                        objectName: "driverSummary"
                        Layout.fillWidth: true
                        text: modelData.summary
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                    }
                }
            }
        }
        Text {
            visible: block.analysis.anomalyEvents.length > 0
            text: "Supporting events"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        Repeater {
            model: RowsModel { rows: block.analysis.anomalyEvents }
            delegate: ColumnLayout {
                required property var modelData
                required property int index
                objectName: "event-" + index
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        objectName: "eventTitle"
                        Layout.fillWidth: true
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: HalvernDesign.caption.family
                        font.pointSize: HalvernDesign.caption.pointSize
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        objectName: "eventTime"
                        text: modelData.time
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                    }
                }
                Text {
                    objectName: "eventDetail"
                    Layout.fillWidth: true
                    text: modelData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
            }
        }
    }
    Text {
        objectName: "anomalyError"
        Layout.fillWidth: true
        visible: block.shown === "error"
        text: block.analysis.anomalyError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Text {
        objectName: "anomalyEmpty"
        Layout.fillWidth: true
        visible: block.shown === "none"
        text: block.analysis.anomalyEmptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
    }
}
