// The newest Tarnel-related timeline events, at most ten, each with its severity dot.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    required property QtObject model

    spacing: 12

    Text {
        text: "Recent changes"
        textFormat: Text.PlainText
        font.family: HalvernDesign.title.family
        font.pointSize: HalvernDesign.body.pointSize * 1.2
        font.weight: Font.DemiBold
        color: HalvernDesign.textPrimary
    }
    AnalysisMetadataStrip {
        objectName: "recentChangesStrip"
        Layout.fillWidth: true
        descriptor: ({label: "Timeline correlation", confidence: "Inferred", overhead: "Low overhead",
                      detail: "Correlates Tarnel-related timeline, anomaly, and friction events from the current snapshot."})
    }
    SectionPlaceholder {
        objectName: "noChangesPlaceholder"
        visible: changes.count === 0
        Layout.fillWidth: true
        text: "No Tarnel-specific timeline events are present in the current snapshot."
    }
    Repeater {
        id: changes
        model: section.model.recentChanges
        delegate: RowLayout {
            required property var rowData
            objectName: "changeRow-" + rowData.id
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                objectName: "severityDot"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: HalvernDesign.dark, HalvernDesign.tokenColour(rowData.tone)
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: rowData.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    visible: rowData.hasDetail
                    text: rowData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                objectName: "changeTime"
                Layout.alignment: Qt.AlignTop
                text: rowData.time
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
        }
    }
}
