// Halvern's own memory: the live or captured figures, and on demand a point-in-time
// breakdown of its regions from smaps. The button is the only thing that starts work.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.DiagnosticsView

DiagnosticsGroup {
    id: section
    property QtObject appState
    property QtObject diagnostics
    readonly property alias services: services
    title: "Self memory attribution"

    DiagnosticsServiceModel { id: services; sectionKey: "memory"; appState: section.appState }
    Connections {
        target: section.diagnostics
        ignoreUnknownSignals: true
        function onLabelsChanged() { services.refresh() }
    }

    ColumnLayout {
        width: parent.width
        spacing: 12
        RowLayout {
            Layout.topMargin: 4
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: "Point-in-time smaps attribution for the Halvern app process or its attributed self entity."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            Button {
                objectName: "captureSelfMemoryButton"
                text: "Capture smaps attribution"
                enabled: services.captureEnabled
                font: HalvernDesign.caption
                onClicked: services.captureSelfMemory()
            }
        }
        AdaptiveGrid {
            objectName: "selfMemoryCards"
            Layout.fillWidth: true
            minimumColumnWidth: 160
            spacing: 12
            Repeater {
                model: RowsModel { rows: services.selfMemoryCards }
                delegate: DiagnosticsMetric {
                    required property var modelData
                    objectName: "memoryCard-" + modelData.title
                    title: modelData.title
                    value: modelData.value
                    subtitle: modelData.subtitle
                }
            }
        }
        RowLayout {
            objectName: "selfMemoryCapturing"
            visible: services.captureArea === "capturing"
            spacing: 8
            Spinner {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Text {
                text: "Capturing Halvern self smaps breakdown\u2026"
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
        Text {
            objectName: "selfMemoryError"
            Layout.fillWidth: true
            visible: services.captureArea === "failed"
            text: services.selfMemoryError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: (HalvernDesign.dark, HalvernDesign.tokenColour(services.warningTextColour))
        }
        Text {
            objectName: "selfMemoryHint"
            Layout.fillWidth: true
            visible: services.captureArea === "empty"
            text: "Use the capture button to collect a current smaps-style region breakdown for Halvern itself."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        ColumnLayout {
            objectName: "selfMemoryCaptured"
            Layout.fillWidth: true
            visible: services.captureArea === "captured"
            spacing: 12
            Text {
                objectName: "selfMemoryNote"
                Layout.fillWidth: true
                text: services.selfMemoryNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            Repeater {
                model: RowsModel { rows: services.selfMemoryRegions }
                delegate: RowLayout {
                    required property var modelData
                    objectName: "region-" + modelData.regionType
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: modelData.regionType
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: HalvernDesign.body.family
                        font.pointSize: HalvernDesign.body.pointSize
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        text: modelData.resident
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.monospacedFamily
                        font.pointSize: HalvernDesign.caption.pointSize
                        color: HalvernDesign.textSecondary
                    }
                }
            }
            Text {
                objectName: "selfMemoryCaveats"
                Layout.fillWidth: true
                visible: text.length > 0
                text: services.selfMemoryCaveats
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
        }
    }
}
