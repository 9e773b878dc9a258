// The Tarnel entity at a glance: the provenance strip with the adapter's health, then
// six metric cards in columns of at least 180.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    required property QtObject model

    spacing: 12

    AnalysisMetadataStrip {
        objectName: "runtimeStrip"
        Layout.fillWidth: true
        descriptor: ({label: "Live Tarnel state", confidence: "Measured", overhead: "Low overhead",
                      detail: "Derived from the current Tarnel app entity, linked session entities, and adapter health."})
        trailing: section.model.summaryTrailing
    }
    AdaptiveGrid {
        objectName: "runtimeCards"
        Layout.fillWidth: true
        minimumColumnWidth: 180
        spacing: 12
        Repeater {
            model: section.model.summaryCards
            delegate: TarnelMetricCard {
                required property var rowData
                objectName: "runtimeCard-" + rowData.title
                title: rowData.title
                value: rowData.value
                subtitle: rowData.subtitle
                samples: rowData.samples
                tone: HalvernDesign.dark, HalvernDesign.tokenColour(rowData.tone)
            }
        }
    }
}
