// The MCP section: whether AI clients reach the local MCP server and which are
// registered, then how the bridge processes they start behave. It only reads.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.DiagnosticsView

ColumnLayout {
    id: section
    property QtObject appState
    // The window's model; its label ticks move the relative times.
    property QtObject diagnostics
    readonly property alias services: services
    spacing: 12

    DiagnosticsServiceModel { id: services; sectionKey: "mcp"; appState: section.appState }
    Connections {
        target: section.diagnostics
        ignoreUnknownSignals: true
        function onLabelsChanged() { services.refresh() }
    }

    DiagnosticsGroup {
        objectName: "mcpServerBox"
        Layout.fillWidth: true
        title: "Local MCP server"
        ColumnLayout {
            width: parent.width
            spacing: 12
            AdaptiveGrid {
                Layout.topMargin: 4
                objectName: "mcpServerCards"
                Layout.fillWidth: true
                minimumColumnWidth: 160
                spacing: 12
                Repeater {
                    model: RowsModel { rows: services.mcpServerCards }
                    delegate: DiagnosticsMetric {
                        required property var modelData
                        objectName: "mcpCard-" + modelData.title
                        title: modelData.title
                        value: modelData.value
                        subtitle: modelData.subtitle
                        valueColor: modelData.valueColour < 0 ? undefined : (HalvernDesign.dark, HalvernDesign.tokenColour(modelData.valueColour))
                    }
                }
            }
            TextEdit {
                objectName: "mcpStartError"
                Layout.fillWidth: true
                visible: services.mcpStartError.length > 0
                text: services.mcpStartError
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: HalvernDesign.caption
                color: (HalvernDesign.dark, HalvernDesign.tokenColour(services.warningTextColour))
            }
            ColumnLayout {
                objectName: "mcpClients"
                Layout.fillWidth: true
                visible: services.mcpClientRows.length > 0
                spacing: 8
                Text {
                    text: "Client registration state"
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textSecondary
                }
                Repeater {
                    model: RowsModel { rows: services.mcpClientRows; keyRole: "id" }
                    delegate: RowLayout {
                        required property var modelData
                        objectName: "mcpClient-" + modelData.id
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            Layout.preferredWidth: 110
                            Layout.alignment: Qt.AlignTop
                            text: modelData.displayName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: HalvernDesign.caption.family
                            font.pointSize: HalvernDesign.caption.pointSize
                            font.weight: Font.Medium
                            color: HalvernDesign.textPrimary
                        }
                        Text {
                            objectName: "clientState"
                            Layout.preferredWidth: 150
                            Layout.alignment: Qt.AlignTop
                            text: modelData.stateLabel
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: HalvernDesign.monospacedFamily
                            font.pointSize: HalvernDesign.caption.pointSize
                            color: modelData.registered ? (HalvernDesign.dark, HalvernDesign.tokenColour(services.registeredColour))
                                                        : HalvernDesign.textSecondary
                        }
                        Text {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            text: modelData.detail
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                        }
                    }
                }
            }
        }
    }

    DiagnosticsGroup {
        objectName: "mcpLifecycleBox"
        Layout.fillWidth: true
        title: "MCP helper lifecycle"
        ColumnLayout {
            width: parent.width
            spacing: 12
            AdaptiveGrid {
                Layout.topMargin: 4
                objectName: "mcpLifecycleCards"
                Layout.fillWidth: true
                minimumColumnWidth: 160
                spacing: 12
                Repeater {
                    model: RowsModel { rows: services.mcpLifecycleCards }
                    delegate: DiagnosticsMetric {
                        required property var modelData
                        objectName: "mcpCard-" + modelData.title
                        title: modelData.title
                        value: modelData.value
                        subtitle: modelData.subtitle
                        valueColor: modelData.valueColour < 0 ? undefined : (HalvernDesign.dark, HalvernDesign.tokenColour(modelData.valueColour))
                    }
                }
            }
            Text {
                objectName: "mcpGuidance"
                Layout.fillWidth: true
                text: services.mcpGuidance
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }
}
