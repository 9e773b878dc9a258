// The pid's open files and sockets: the report's counts, a text and a type filter, the
// lookup of every process holding a port or file, and the first forty matching rows,
// each with a button that looks up the holders of its port or file.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: root
    // OperatorPanelSectionsModel.openResources and .holders.
    property var content: ({})
    property var holders: ({ shape: "nothing" })
    // The panel model (its filters and holder query) and its sections model.
    property QtObject panelModel: null
    property QtObject sections: null

    objectName: "openResourcesContent"
    spacing: 8

    SectionHeader {
        objectName: "openResourcesHeader"
        Layout.fillWidth: true
        title: "Open files & sockets"
        detail: root.content.header ?? ""
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        TextField {
            objectName: "openResourceFilterField"
            Layout.fillWidth: true
            // Fills what the picker leaves; never wider than the panel.
            Layout.preferredWidth: 60
            placeholderText: "Filter files & sockets"
            font: HalvernDesign.caption
            UtilityTextInput.enabled: true
            text: root.panelModel ? root.panelModel.openResourceFilter : ""
            onTextEdited: root.panelModel.openResourceFilter = text
        }
        SegmentedPicker {
            objectName: "openResourceTypePicker"
            Layout.preferredWidth: 170
            label: "Open resource type"
            model: [{ value: 0, title: "All" }, { value: 1, title: "Files" }, { value: 2, title: "Sockets" }]
            currentValue: root.panelModel ? root.panelModel.openResourceTypeFilter : 0
            onActivated: value => root.panelModel.openResourceTypeFilter = value
        }
    }

    // The holder lookup, on a card.
    Rectangle {
        objectName: "holderLookup"
        Layout.fillWidth: true
        implicitHeight: lookup.implicitHeight + 16
        radius: 8
        color: HalvernDesign.surfaceCard
        border.width: 1
        border.color: HalvernDesign.separator
        ColumnLayout {
            id: lookup
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                SegmentedPicker {
                    objectName: "holderModePicker"
                    Layout.preferredWidth: 120
                    label: "Look up by"
                    model: [{ value: true, title: "Port" }, { value: false, title: "File" }]
                    currentValue: root.panelModel ? root.panelModel.holderQueryIsPort : true
                    onActivated: value => root.panelModel.holderQueryIsPort = value
                }
                TextField {
                    id: holderQueryField
                    objectName: "holderQueryField"
                    readonly property bool invalid: root.sections ? root.sections.holderQueryError.length > 0 : false
                    Layout.fillWidth: true
                    Layout.preferredWidth: 60
                    Accessible.description: root.sections ? root.sections.holderQueryError : ""
                    placeholderText: root.panelModel && !root.panelModel.holderQueryIsPort ? "File path" : "Port e.g. 443"
                    font: HalvernDesign.caption
                    UtilityTextInput.enabled: true
                    text: root.panelModel ? root.panelModel.holderQuery : ""
                    onTextEdited: root.panelModel.holderQuery = text
                    onAccepted: root.sections.runHolderLookup()
                    // A port text that cannot be read marks the field; the line below says why.
                    Rectangle {
                        objectName: "holderQueryMark"
                        anchors.fill: parent
                        visible: holderQueryField.invalid
                        color: "transparent"
                        radius: 4
                        border.width: 1
                        border.color: HalvernDesign.statusError
                    }
                }
            }
            // What of the port text cannot be read, and where; the last lookup's result stays.
            StatusLine {
                objectName: "holderQueryError"
                Layout.fillWidth: true
                visible: holderQueryField.invalid
                icon: "exclamationmark.triangle.fill"
                color: HalvernDesign.statusError
                text: root.sections ? root.sections.holderQueryError : ""
            }
            Button {
                objectName: "findHoldersButton"
                text: "Find holders"
                font: HalvernDesign.caption
                focusPolicy: Qt.StrongFocus
                onClicked: root.sections.runHolderLookup()
            }
            Spinner {
                objectName: "holdersLoading"
                visible: root.holders.shape === "loading"
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            StatusLine {
                objectName: "holdersError"
                Layout.fillWidth: true
                visible: root.holders.shape === "error"
                icon: "exclamationmark.triangle"
                color: HalvernDesign.statusWarning
                text: root.holders.error ?? ""
            }
            Text {
                objectName: "holdersSummary"
                Layout.fillWidth: true
                visible: root.holders.shape === "report"
                text: root.holders.summary ?? ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideMiddle
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
            }
            Repeater {
                model: RowsModel { rows: root.holders.shape === "report" ? root.holders.rows : [] }
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "holderRow-" + index
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        objectName: "holderCommand"
                        text: modelData.command
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.maximumWidth: 120
                        font: HalvernDesign.caption
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        objectName: "holderPid"
                        text: modelData.pid
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.monospacedFamily
                        font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                        color: HalvernDesign.textSecondary
                    }
                    Text {
                        objectName: "holderUser"
                        text: modelData.user
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                    }
                    Text {
                        objectName: "holderName"
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideMiddle
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textSecondary
                    }
                }
            }
        }
    }

    Repeater {
        model: RowsModel { rows: root.content.rows ?? [] }
        delegate: RowLayout {
            id: resourceRow
            required property var modelData
            required property int index
            objectName: "resourceRow-" + index
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "resourceFd"
                Layout.preferredWidth: 42
                text: modelData.fd
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                color: HalvernDesign.textSecondary
            }
            Text {
                objectName: "resourceType"
                Layout.preferredWidth: 54
                text: modelData.type
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: HalvernDesign.caption2
                color: modelData.isSocket ? (HalvernDesign.dark, HalvernDesign.tokenColour(root.sections ? root.sections.socketToken : -1)) : HalvernDesign.textSecondary
            }
            Text {
                objectName: "resourceName"
                Layout.fillWidth: true
                text: modelData.name
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideMiddle
                font: HalvernDesign.caption
                color: HalvernDesign.textPrimary
            }
            ToolButton {
                id: pivot
                objectName: "pivotButton"
                focusPolicy: Qt.StrongFocus
                flat: true
                padding: 2
                Accessible.name: resourceRow.modelData.help
                contentItem: SymbolIcon {
                    name: "arrow.up.right.circle"
                    size: 11
                    color: HalvernDesign.accent
                }
                background: Item {}
                PlainToolTip {
                    shown: pivot.hovered
                    text: resourceRow.modelData.help
                }
                onClicked: root.sections.pivotToHolders(resourceRow.modelData.name, resourceRow.modelData.resourceType,
                                                           resourceRow.modelData.isSocket)
            }
        }
    }
}
