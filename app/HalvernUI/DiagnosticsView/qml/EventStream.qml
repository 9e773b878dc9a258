// The event stream section: the filter controls (severity, subsystem, Live, Persisted,
// the search field, the load error and status) and the folded events, built lazily as
// they scroll into view. Every outside text is plain; field values are read-only edits.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: stream
    required property QtObject model
    // The list's own height; it scrolls inside it.
    property real listHeight: 420
    readonly property alias searchField: searchField
    readonly property alias list: list
    spacing: 20

    DiagnosticsGroup {
        objectName: "eventStreamFilters"
        Layout.fillWidth: true
        title: "Event stream filters"

        ColumnLayout {
            width: parent.width
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 12
                SegmentedPicker {
                    id: severity
                    objectName: "severityPicker"
                    label: "Severity"
                    Layout.maximumWidth: 260
                    model: stream.model.levelFilters
                    currentValue: stream.model.levelFilter
                    onActivated: (value) => stream.model.levelFilter = value
                }
                Button {
                    id: subsystemButton
                    objectName: "subsystemMenuButton"
                    flat: true
                    Accessible.name: "Subsystem"
                    onClicked: subsystemMenu.open()
                    background: Rectangle {
                        radius: height / 2
                        color: HalvernDesign.surfaceBadge
                        border.width: subsystemButton.activeFocus ? 2 : 0
                        border.color: HalvernDesign.accent
                    }
                    contentItem: RowLayout {
                        spacing: 6
                        Text {
                            text: stream.model.subsystemFilterTitle
                            textFormat: Text.PlainText
                            font: HalvernDesign.body
                            color: HalvernDesign.textPrimary
                        }
                        SymbolIcon { name: "chevron.down"; size: 12; color: HalvernDesign.textSecondary }
                    }
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    bottomPadding: 6

                    Menu {
                        id: subsystemMenu
                        objectName: "subsystemMenu"
                        y: subsystemButton.height
                        MenuItem {
                            objectName: "subsystem-all"
                            text: "All subsystems"
                            onTriggered: stream.model.subsystemFilter = ""
                        }
                        Instantiator {
                            model: stream.model.subsystemChoices
                            delegate: MenuItem {
                                required property string modelData
                                objectName: "subsystem-" + modelData
                                text: modelData
                                onTriggered: stream.model.subsystemFilter = modelData
                            }
                            onObjectAdded: (index, object) => subsystemMenu.insertItem(index + 1, object)
                            onObjectRemoved: (index, object) => subsystemMenu.removeItem(object)
                        }
                    }
                }
                Switch {
                    objectName: "liveSwitch"
                    text: "Live"
                    checked: stream.model.isLive
                    onToggled: stream.model.isLive = checked
                }
                Switch {
                    objectName: "persistedSwitch"
                    text: "Persisted"
                    checked: stream.model.includePersisted
                    onToggled: stream.model.includePersisted = checked
                }
                Item { Layout.fillWidth: true }
            }

            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                UtilityTextInput.enabled: true
                placeholderText: "Search messages, fields, entity ids, adapters, or capabilities"
                text: stream.model.searchText
                onTextEdited: stream.model.searchText = text
                onActiveFocusChanged: stream.model.searchFieldFocused = activeFocus
                // The text reaches the query through the debounce; Return only lets go.
                onAccepted: focus = false
                Keys.onEscapePressed: focus = false
                Connections {
                    target: stream.model
                    function onSearchFieldFocusedChanged() {
                        if (!stream.model.searchFieldFocused && searchField.activeFocus) searchField.focus = false
                    }
                }
            }

            Text {
                objectName: "loadError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: stream.model.diagnosticsLoadError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.statusWarning
            }
            Text {
                objectName: "loadStatus"
                Layout.fillWidth: true
                text: stream.model.diagnosticsLoadStatus
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }

    DiagnosticsGroup {
        objectName: "eventStreamGroup"
        Layout.fillWidth: true
        title: "Event stream"

        Item {
            width: parent.width
            implicitHeight: list.count === 0 ? placeholder.implicitHeight : stream.listHeight

            ContentUnavailable {
                id: placeholder
                objectName: "noEvents"
                visible: list.count === 0
                width: parent.width
                title: "No diagnostics match this filter"
                symbol: "waveform.path.ecg.rectangle"
                description: "Try a broader filter or wait for more runtime activity."
            }

            ListView {
                id: list
                objectName: "eventList"
                visible: count > 0
                anchors.fill: parent
                clip: true
                model: stream.model.clusters
                spacing: 10
                topMargin: 4
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: false
                ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                header: Text {
                    objectName: "streamSummary"
                    width: list.width
                    bottomPadding: 10
                    text: stream.model.summaryText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
                delegate: EventClusterRow {
                    width: list.width - 14
                    isLast: index === list.count - 1
                }
            }
        }
    }

    component EventClusterRow: ColumnLayout {
        id: row
        required property int index
        required property string clusterId
        required property string message
        required property string subsystem
        required property string countText
        required property string sequenceText
        required property string metadata
        required property string entityText
        required property string fieldsTitle
        required property var fields
        required property int levelColour
        property bool isLast: false
        property bool fieldsOpen: false
        objectName: "cluster-" + clusterId
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8
            Rectangle {
                objectName: "levelDot"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 6
                width: 8
                height: 8
                radius: 4
                color: (HalvernDesign.dark, HalvernDesign.tokenColour(row.levelColour))
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextMetrics { id: messageMetrics; font: HalvernDesign.headline; text: row.message }
                    Text {
                        objectName: "clusterMessage"
                        Layout.fillWidth: true
                        // Its natural width, measured apart from the layout.
                        Layout.maximumWidth: Math.ceil(messageMetrics.advanceWidth) + 2
                        text: row.message
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: HalvernDesign.headline
                        color: HalvernDesign.textPrimary
                    }
                    Capsule { text: row.subsystem; fill: 0.08 }
                    Capsule { objectName: "countCapsule"; visible: row.countText.length > 0; text: row.countText; fill: 0.06 }
                    Text {
                        objectName: "sequenceText"
                        visible: text.length > 0
                        text: row.sequenceText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                    }
                }
                Text {
                    objectName: "clusterMetadata"
                    Layout.fillWidth: true
                    text: row.metadata
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
                Text {
                    objectName: "clusterEntity"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: row.entityText
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: HalvernDesign.caption2.pointSize
                    color: HalvernDesign.textTertiary
                }
                Disclosure {
                    objectName: "fieldsDisclosure"
                    header.objectName: "fieldsToggle"
                    Layout.fillWidth: true
                    visible: row.fields.length > 0
                    spacing: 4
                    title: row.fieldsTitle
                    titleFont: HalvernDesign.caption
                    titleColour: HalvernDesign.textSecondary
                    chevronSize: 12
                    expanded: row.fieldsOpen
                    onToggled: open => row.fieldsOpen = open
                    AdaptiveGrid {
                        objectName: "fieldTiles"
                        Layout.fillWidth: true
                        minimumColumnWidth: 180
                        spacing: 8
                        Repeater {
                            model: RowsModel { rows: row.fieldsOpen ? row.fields : [] }
                            delegate: Rectangle {
                                required property var modelData
                                implicitHeight: tile.implicitHeight + 16
                                radius: 10
                                color: HalvernDesign.surfaceCard
                                ColumnLayout {
                                    id: tile
                                    x: 8
                                    y: 8
                                    width: parent.width - 16
                                    spacing: 2
                                    Text {
                                        Layout.fillWidth: true
                                        text: modelData.key
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.family: HalvernDesign.caption2.family
                                        font.pointSize: HalvernDesign.caption2.pointSize
                                        font.weight: Font.Medium
                                        color: HalvernDesign.textTertiary
                                    }
                                    TextEdit {
                                        objectName: "fieldValue"
                                        Layout.fillWidth: true
                                        text: modelData.value
                                        textFormat: TextEdit.PlainText
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: TextEdit.WrapAnywhere
                                        font.family: HalvernDesign.monospacedFamily
                                        font.pointSize: HalvernDesign.caption.pointSize
                                        color: HalvernDesign.textSecondary
                                        selectionColor: HalvernDesign.accent
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            objectName: "rowDivider"
            visible: !row.isLast
            Layout.fillWidth: true
            height: 1
            color: HalvernDesign.separator
        }
    }

    component Capsule: Rectangle {
        property alias text: label.text
        property real fill: 0.08
        implicitWidth: label.implicitWidth + 16
        implicitHeight: label.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, fill)
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.family: HalvernDesign.monospacedFamily
            font.pointSize: HalvernDesign.caption.pointSize
            color: HalvernDesign.textSecondary
        }
    }
}
