// Halvern's own diagnostics window, a tab of the System workspace: the header, the action
// row with the load status, the section switcher and the selected section's body (each
// section's body is one entry of sectionBody's switch). Once focused, PageUp and PageDown
// scroll.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.DiagnosticsView

Flickable {
    id: view
    property QtObject appState
    property QtObject settings
    readonly property alias model: diagnostics
    readonly property alias clearDialog: clearDialog

    DiagnosticsViewModel {
        id: diagnostics
        appState: view.appState
        settings: view.settings
        // A minimised window is still `visible`; it shows nothing, so the view stops.
        windowVisible: view.Window.window !== null && view.Window.window.visible
                       && view.Window.visibility !== Window.Minimized
        itemVisible: view.visible
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }

    // The relative times keep moving while the window shows.
    Timer {
        interval: 1000
        repeat: true
        running: diagnostics.isVisible
        onTriggered: diagnostics.refreshLabels()
    }

    clip: true
    focus: true
    activeFocusOnTab: true
    contentWidth: width
    contentHeight: page.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "diagnosticsScrollBar"
        policy: view.height > 0 && view.contentHeight > view.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    Keys.onPressed: (event) => {
        const bottom = Math.max(0, contentHeight - height)
        let y = contentY
        if (event.key === Qt.Key_PageDown) y += height * 0.9
        else if (event.key === Qt.Key_PageUp) y -= height * 0.9
        else return
        contentY = Math.max(0, Math.min(bottom, y))
        event.accepted = true
    }

    ColumnLayout {
        id: page
        x: 24
        y: 24
        width: Math.max(0, view.width - 48)
        spacing: 20

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Diagnostics"
                textFormat: Text.PlainText
                font.family: HalvernDesign.title.family
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Bounded runtime diagnostics from the engine, adapters, persistence, telemetry, and the bridge. Use this to understand what Halvern is doing, not just what it is observing."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
            }
        }

        RowLayout {
            objectName: "diagnosticsActions"
            Layout.fillWidth: true
            spacing: 8
            Button { objectName: "reloadButton"; text: "Reload events"; onClicked: diagnostics.reload() }
            Button { objectName: "exportJsonButton"; text: "Export JSON"; highlighted: true; onClicked: diagnostics.exportJson() }
            Button { objectName: "supportBundleButton"; text: "Export support bundle"; onClicked: diagnostics.exportSupportBundle() }
            WarningButton {
                objectName: "clearButton"
                text: "Clear diagnostics"
                onClicked: diagnostics.requestClear()
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "actionLoadStatus"
                Layout.maximumWidth: Math.max(120, page.width * 0.4)
                text: diagnostics.diagnosticsLoadStatus
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }

        AdaptiveGrid {
            objectName: "sectionSwitcher"
            Layout.fillWidth: true
            minimumColumnWidth: 170
            spacing: 8
            Repeater {
                model: RowsModel { rows: diagnostics.sections }
                delegate: DiagnosticsSectionButton {
                    required property var modelData
                    objectName: "section-" + modelData.key
                    title: modelData.title
                    symbol: modelData.symbol
                    subtitle: modelData.subtitle
                    signalText: modelData.signal
                    signalColor: modelData.signalColour < 0 ? HalvernDesign.textSecondary
                                                           : (HalvernDesign.dark, HalvernDesign.tokenColour(modelData.signalColour))
                    selected: diagnostics.selectedSection === modelData.key
                    onClicked: diagnostics.selectedSection = modelData.key
                }
            }
        }

        Loader {
            id: sectionBody
            objectName: "sectionBody"
            Layout.fillWidth: true
            sourceComponent: {
                switch (diagnostics.selectedSection) {
                case "eventStream": return eventStreamBody
                case "mcp": return mcpBody
                case "uiPayloads": return uiPayloadsBody
                case "memory": return memoryBody
                }
                return healthBody
            }
        }
    }

    Component {
        id: eventStreamBody
        EventStream {
            objectName: "eventStream"
            model: diagnostics
            listHeight: Math.max(360, view.height - 120)
        }
    }
    Component {
        id: healthBody
        HealthSection {
            objectName: "healthBody"
            appState: view.appState
            diagnostics: view.model
        }
    }
    Component {
        id: mcpBody
        McpSection {
            objectName: "mcpBody"
            appState: view.appState
            diagnostics: view.model
        }
    }
    Component {
        id: uiPayloadsBody
        UiPayloadSection {
            objectName: "uiPayloadsBody"
            appState: view.appState
        }
    }
    Component {
        id: memoryBody
        SelfMemorySection {
            objectName: "memoryBody"
            appState: view.appState
            diagnostics: view.model
        }
    }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        parent: Overlay.overlay
        x: Math.round((parent ? parent.width - width : 0) / 2)
        y: Math.round((parent ? parent.height - height : 0) / 2)
        modal: true
        width: Math.min(420, view.width - 48)
        padding: 20
        onRejected: diagnostics.cancelClear()
        onClosed: if (diagnostics.showClearDiagnosticsConfirmation) diagnostics.cancelClear()
        Connections {
            target: diagnostics
            function onShowClearDiagnosticsConfirmationChanged() {
                if (diagnostics.showClearDiagnosticsConfirmation) clearDialog.open()
                else clearDialog.close()
            }
        }

        ColumnLayout {
            width: clearDialog.availableWidth
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: "Clear diagnostics?"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "This removes in-memory and persisted diagnostics events from local storage."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "cancelClearButton"
                    text: "Cancel"
                    focus: true
                    onClicked: diagnostics.cancelClear()
                }
                WarningButton {
                    objectName: "confirmClearButton"
                    text: "Clear"
                    onClicked: diagnostics.confirmClear()
                }
            }
        }
    }
}
