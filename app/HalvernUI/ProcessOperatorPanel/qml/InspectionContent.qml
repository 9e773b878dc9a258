// One inspected process: its summary cells, its command line, the app package, package
// verification, capabilities, startup unit, environment, loaded libraries and safety
// notes, each block only when the report has it. The groups start closed, stay as the
// user leaves them across new reports of the same pid and close again for another pid.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: root
    // OperatorPanelSectionsModel.inspection.
    property var content: ({})
    readonly property var bundle: root.content.bundle ?? ({})
    readonly property var signature: root.content.signature ?? ({})
    readonly property var startup: root.content.startup ?? ({})
    readonly property var environment: root.content.environment ?? ({ mode: "nothing" })
    readonly property var libraries: root.content.libraries ?? ({})
    readonly property var capabilities: root.content.capabilities ?? []
    readonly property real pid: root.content.pid ?? -1
    // The ColourToken of the "orange" tone (OperatorPanelSectionsModel.orangeToken).
    property int orangeToken: -1

    function toneColour(tone) {
        switch (tone) {
        case "warning": return HalvernDesign.statusWarning;
        case "error": return HalvernDesign.statusError;
        case "ready": return HalvernDesign.statusReady;
        case "orange":
            // Read the theme first: the binding does not see inside tokenColour(), and must
            // follow a switch of theme.
            return HalvernDesign.dark, HalvernDesign.tokenColour(root.orangeToken);
        default: return HalvernDesign.textSecondary;
        }
    }

    // Which groups are open: kept here, so a new report of the same pid leaves them.
    property bool capabilitiesOpen: false
    property bool environmentOpen: false
    property bool librariesOpen: false

    objectName: "inspectionContent"
    spacing: 8
    onPidChanged: {
        capabilitiesOpen = false;
        environmentOpen = false;
        librariesOpen = false;
    }

    // A closed group under a section header's title: the chevron, the title and its detail.
    component InspectionGroup: Disclosure {
        spacing: 4
        chevronSize: 12
        titleFont: Qt.font({ family: HalvernDesign.body.family, pointSize: HalvernDesign.body.pointSize * 0.92,
                             weight: Font.DemiBold })
    }

    // A titled block: header, grid, single metrics, status lines, a path or command.
    component MetadataBlock: ColumnLayout {
        id: block
        property var block: ({})
        spacing: 8
        visible: block.block.title !== undefined
        SectionHeader {
            Layout.fillWidth: true
            title: block.block.title ?? ""
            detail: block.block.detail ?? ""
        }
        AdaptiveGrid {
            Layout.fillWidth: true
            visible: (block.block.cells ?? []).length > 0
            minimumColumnWidth: 140
            spacing: 10
            Repeater {
                model: RowsModel { rows: block.block.cells ?? [] }
                delegate: MetricLabel {
                    required property var modelData
                    objectName: "cell-" + modelData.title
                    title: modelData.title
                    value: modelData.value
                }
            }
        }
        Repeater {
            model: RowsModel { rows: block.block.extraMetrics ?? [] }
            delegate: MetricLabel {
                required property var modelData
                objectName: "cell-" + modelData.title
                Layout.fillWidth: true
                title: modelData.title
                value: modelData.value
            }
        }
        Repeater {
            model: RowsModel { rows: block.block.lines ?? [] }
            delegate: StatusLine {
                required property var modelData
                Layout.fillWidth: true
                icon: modelData.symbol
                color: root.toneColour(modelData.tone)
                text: modelData.text
            }
        }
        MonospaceBlock {
            objectName: "blockPath"
            Layout.fillWidth: true
            visible: (block.block.monospace ?? "") !== ""
            text: block.block.monospace ?? ""
        }
    }

    SectionHeader {
        objectName: "inspectionHeader"
        Layout.fillWidth: true
        title: "Inspection"
        detail: root.content.detail ?? ""
    }
    AdaptiveGrid {
        objectName: "inspectionCells"
        Layout.fillWidth: true
        minimumColumnWidth: 140
        spacing: 10
        Repeater {
            model: RowsModel { rows: root.content.cells ?? [] }
            delegate: MetricLabel {
                required property var modelData
                objectName: "cell-" + modelData.title
                title: modelData.title
                value: modelData.value
            }
        }
    }
    MonospaceBlock {
        objectName: "commandLine"
        Layout.fillWidth: true
        visible: text !== ""
        text: root.content.commandLine ?? ""
    }
    MetadataBlock {
        objectName: "bundleBlock"
        Layout.fillWidth: true
        block: root.bundle
    }
    MetadataBlock {
        objectName: "signatureBlock"
        Layout.fillWidth: true
        block: root.signature
    }
    InspectionGroup {
        objectName: "capabilitiesGroup"
        Layout.fillWidth: true
        expanded: root.capabilitiesOpen
        onToggled: open => root.capabilitiesOpen = open
        visible: root.capabilities.length > 0
        title: "Capabilities"
        detail: String(root.capabilities.length)
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            spacing: 2
            Repeater {
                model: RowsModel { rows: root.capabilities }
                delegate: SelectableLabel {
                    required property var modelData
                    Layout.fillWidth: true
                    text: modelData
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                    color: HalvernDesign.textSecondary
                    elide: Text.ElideRight
                }
            }
        }
    }
    MetadataBlock {
        objectName: "startupBlock"
        Layout.fillWidth: true
        block: root.startup
    }
    InspectionGroup {
        objectName: "environmentGroup"
        Layout.fillWidth: true
        expanded: root.environmentOpen
        onToggled: open => root.environmentOpen = open
        visible: root.environment.mode === "group"
        title: "Environment"
        detail: root.environment.detail ?? ""
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            spacing: 3
            Repeater {
                model: RowsModel { rows: root.environment.variables ?? [] }
                delegate: RowLayout {
                    required property var modelData
                    objectName: "environmentRow-" + modelData.key
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        objectName: "environmentKey"
                        Layout.maximumWidth: 160
                        text: modelData.key
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.family: HalvernDesign.monospacedFamily
                        font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                        font.weight: Font.Medium
                        color: HalvernDesign.textPrimary
                    }
                    SelectableLabel {
                        objectName: "environmentValue"
                        Layout.fillWidth: true
                        text: modelData.value
                        font.family: HalvernDesign.monospacedFamily
                        font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                        color: HalvernDesign.textSecondary
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
    StatusLine {
        objectName: "environmentNote"
        Layout.fillWidth: true
        visible: root.environment.mode === "note"
        icon: "lock.shield"
        color: HalvernDesign.textSecondary
        text: root.environment.note ? (root.environment.note.text ?? "") : ""
    }
    InspectionGroup {
        objectName: "librariesGroup"
        Layout.fillWidth: true
        expanded: root.librariesOpen
        onToggled: open => root.librariesOpen = open
        visible: root.libraries.rows !== undefined
        title: "Loaded libraries"
        detail: root.libraries.detail ?? ""
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            spacing: 3
            Repeater {
                model: RowsModel { rows: root.libraries.rows ?? [] }
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "libraryRow-" + index
                    Layout.fillWidth: true
                    spacing: 8
                    SymbolIcon {
                        objectName: "librarySymbol"
                        Layout.preferredWidth: 16
                        name: modelData.symbol
                        size: 10
                        color: root.toneColour(modelData.tone)
                    }
                    Text {
                        objectName: "libraryName"
                        text: modelData.name
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.maximumWidth: 160
                        font.family: HalvernDesign.body.family
                        font.pointSize: 11 * HalvernDesign.body.pointSize / 13
                        font.weight: modelData.injected ? Font.DemiBold : Font.Normal
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        objectName: "libraryInjected"
                        visible: modelData.injected
                        text: "INJECTED"
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.body.family
                        font.pointSize: 8 * HalvernDesign.body.pointSize / 13
                        font.bold: true
                        color: HalvernDesign.statusWarning
                    }
                    SelectableLabel {
                        objectName: "libraryPath"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 220
                        Layout.alignment: Qt.AlignRight
                        text: modelData.path
                        font.family: HalvernDesign.monospacedFamily
                        font.pointSize: 9 * HalvernDesign.body.pointSize / 13
                        color: HalvernDesign.textTertiary
                        elide: Text.ElideLeft
                        horizontalAlignment: Text.AlignRight
                    }
                }
            }
        }
    }
    Repeater {
        model: RowsModel { rows: root.content.safetyNotes ?? [] }
        delegate: StatusLine {
            required property var modelData
            objectName: "safetyNote"
            Layout.fillWidth: true
            icon: modelData.symbol
            color: root.toneColour(modelData.tone)
            text: modelData.text
        }
    }
}
