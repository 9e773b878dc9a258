// The heavy tabs' cost: the history view's decode and derive times, the timeline's
// filter time and visible window, and whether operator-safe mode bounds them.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.DiagnosticsView

DiagnosticsGroup {
    id: section
    property QtObject appState
    readonly property alias services: services
    title: "Heavy-tab payloads"

    DiagnosticsServiceModel { id: services; sectionKey: "payloads"; appState: section.appState }

    ColumnLayout {
        width: parent.width
        spacing: 12
        AdaptiveGrid {
            Layout.topMargin: 4
            objectName: "uiPayloadCards"
            Layout.fillWidth: true
            minimumColumnWidth: 160
            spacing: 12
            Repeater {
                model: RowsModel { rows: services.uiPayloadCards }
                delegate: DiagnosticsMetric {
                    required property var modelData
                    objectName: "payloadCard-" + modelData.title
                    title: modelData.title
                    value: modelData.value
                    subtitle: modelData.subtitle
                }
            }
        }
        Text {
            objectName: "uiPayloadGuidance"
            Layout.fillWidth: true
            text: services.uiPayloadGuidance
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }
}
