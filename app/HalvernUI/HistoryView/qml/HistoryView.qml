// The History page: what the persisted store holds for a chosen range. One ListView over
// the view model's blocks, so only the rows in sight are built: the title, the range
// picker with Reload and Clear, then the loading or unavailable face, or the host trend
// graphs, the comparison slot, the recurring entities, the change-notes slot, the
// load-more row and the store coverage. Made anew on each selection: creation appears,
// destruction disappears.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Halvern.Design
import Halvern.HorizonGraph
import Halvern.HistoryView

FocusScope {
    id: view
    property QtObject appState: null
    property QtObject settings: null
    // The comparison and change-note sections; each is given the view model.
    property Component comparisonSection: Component { HistoryComparison {} }
    property Component changesSection: Component { HistoryChangeNotes {} }
    readonly property alias model: history
    readonly property alias list: list
    readonly property alias clearDialog: clearDialog

    HistoryViewModel {
        id: history
        appState: view.appState
        settings: view.settings
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }
    Component.onCompleted: history.appear()
    Component.onDestruction: history.disappear()

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        clip: true
        leftMargin: 24
        rightMargin: 24
        topMargin: 24
        bottomMargin: 24
        spacing: 0
        reuseItems: false
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        activeFocusOnTab: false
        model: history.blocks
        ScrollIndicator.vertical: ScrollIndicator { active: list.contentHeight > list.height }
        readonly property real rowWidth: Math.max(0, width - leftMargin - rightMargin)

        delegate: DelegateChooser {
            role: "kind"
            DelegateChoice {
                roleValue: "title"
                ColumnLayout {
                    objectName: "historyTitle"
                    width: list.rowWidth
                    spacing: 8
                    Text {
                        text: "Persisted history"
                        textFormat: Text.PlainText
                        font.pointSize: 21
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 20
                        text: "This view comes from the persisted snapshot store, not just the in-memory trend buffer. Use it to see what Halvern has been observing over a wider time range."
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }
            DelegateChoice {
                roleValue: "controls"
                Item {
                    width: list.rowWidth
                    implicitHeight: controls.implicitHeight + 20
                    RowLayout {
                        id: controls
                        width: parent.width
                        spacing: 10
                        SegmentedPicker {
                            id: picker
                            objectName: "rangePicker"
                            Layout.fillWidth: true
                            Layout.maximumWidth: 320
                            label: "Range"
                            model: history.rangeOptions
                            currentValue: history.rangeSeconds
                            onActivated: (value) => history.setRange(value)
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            objectName: "reloadButton"
                            text: "Reload"
                            enabled: history.buttonsEnabled
                            onClicked: history.reload()
                        }
                        WarningButton {
                            objectName: "clearButton"
                            enabled: history.buttonsEnabled
                            text: "Clear persisted history"
                            onClicked: history.showClearHistoryConfirmation = true
                        }
                    }
                }
            }
            DelegateChoice {
                roleValue: "loading"
                // The state's progress line, the range's summary line when there is one
                // and a spinner.
                ContentUnavailable {
                    id: loadingFace
                    objectName: "loadingFace"
                    width: list.rowWidth
                    title: "Loading persisted history"
                    symbol: "clock.arrow.trianglehead.counterclockwise.rotate.90"
                    description: history.loadingDescription
                    actions: [
                        Text {
                            objectName: "loadingSummary"
                            visible: text.length > 0
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: Math.min(420, loadingFace.width - 48)
                            text: history.loadingSummaryLine
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        },
                        Spinner {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                        }
                    ]
                }
            }
            DelegateChoice {
                roleValue: "unavailable"
                ContentUnavailable {
                    objectName: "unavailableFace"
                    width: list.rowWidth
                    title: "No persisted history yet"
                    symbol: "clock.badge.questionmark"
                    description: history.unavailableDescription
                }
            }
            DelegateChoice {
                roleValue: "hostTrend"
                HistoryGroupFrame {
                    objectName: "hostTrend"
                    width: list.rowWidth
                    title: "Host trend"
                    AdaptiveGrid {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        minimumColumnWidth: 180
                        spacing: 12
                        Repeater {
                            model: history.graphs
                            HorizonGraph {
                                required property var modelData
                                objectName: "graph-" + modelData.title
                                title: modelData.title
                                subtitle: modelData.subtitle
                                samples: modelData.samples
                                timestamps: history.graphTimestamps
                                tone: (HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone))
                                format: function (value) { return history.formatGraphValue(modelData.format, value) }
                                maxPoints: 240
                            }
                        }
                    }
                }
            }
            DelegateChoice {
                roleValue: "diff"
                HistoryGroupFrame {
                    objectName: "comparisonGroup"
                    width: list.rowWidth
                    title: "Before / After across range"
                    Loader {
                        Layout.fillWidth: true
                        sourceComponent: view.comparisonSection
                        onLoaded: if (item.hasOwnProperty("historyModel")) item.historyModel = history
                    }
                }
            }
            DelegateChoice {
                roleValue: "recurring"
                HistoryGroupFrame {
                    id: recurring
                    required property var blockData
                    objectName: "recurringGroup"
                    width: list.rowWidth
                    title: "Most recurring entities"
                    last: recurring.blockData.last
                    gap: last ? 20 : 0
                    Text {
                        objectName: "recurringEmpty"
                        visible: history.recurringEntityCount === 0
                        Layout.fillWidth: true
                        text: "No entity-level history is persisted for this range yet."
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "recurringCaption"
                        visible: history.recurringEntityCount > 0 && history.safeMode
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: history.recurringCaption
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                    Disclosure {
                        objectName: "entityDisclosure"
                        visible: history.recurringEntityCount > 0 && history.safeMode
                        Layout.fillWidth: true
                        title: "Expand detailed entity history"
                        expanded: history.showEntityDetailsInSafeMode
                        onToggled: (open) => history.showEntityDetailsInSafeMode = open
                    }
                    Item { visible: !recurring.last; Layout.preferredHeight: 4 }
                }
            }
            DelegateChoice {
                roleValue: "entity"
                HistoryGroupFrame {
                    id: entityRow
                    required property var blockData
                    required property string blockId
                    objectName: "entity-" + blockId
                    width: list.rowWidth
                    first: false
                    last: entityRow.blockData.last
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.bottomMargin: entityRow.last ? 0 : 12
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                objectName: "entityName"
                                Layout.fillWidth: true
                                text: entityRow.blockData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: HalvernDesign.headline
                                color: HalvernDesign.textPrimary
                            }
                            Text {
                                text: entityRow.blockData.average
                                textFormat: Text.PlainText
                                font.family: HalvernDesign.monospacedFamily
                                font.pointSize: HalvernDesign.caption.pointSize
                                color: HalvernDesign.textSecondary
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: entityRow.blockData.detail
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
            DelegateChoice {
                roleValue: "showAll"
                HistoryGroupFrame {
                    width: list.rowWidth
                    first: false
                    Button {
                        objectName: "showAllButton"
                        text: history.showAllText
                        font: HalvernDesign.caption
                        onClicked: history.showAll()
                    }
                }
            }
            DelegateChoice {
                roleValue: "changes"
                HistoryGroupFrame {
                    objectName: "changesGroup"
                    width: list.rowWidth
                    title: "Notable changes across range"
                    Loader {
                        Layout.fillWidth: true
                        sourceComponent: view.changesSection
                        onLoaded: if (item.hasOwnProperty("historyModel")) item.historyModel = history
                    }
                }
            }
            DelegateChoice {
                roleValue: "loadMore"
                Item {
                    objectName: "loadMoreRow"
                    width: list.rowWidth
                    implicitHeight: (history.loadMoreFace === "progress" ? progress.implicitHeight : more.implicitHeight) + 20
                    ColumnLayout {
                        id: progress
                        visible: history.loadMoreFace === "progress"
                        width: parent.width
                        spacing: 4
                        Text {
                            text: "Loading older samples..."
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                        }
                        ProgressBar {
                            objectName: "loadMoreProgress"
                            Layout.fillWidth: true
                            indeterminate: true
                        }
                    }
                    Button {
                        id: more
                        objectName: "loadMoreButton"
                        visible: history.loadMoreFace === "button"
                        text: "Load more persisted samples"
                        icon.width: 0
                        leftPadding: 10
                        contentItem: RowLayout {
                            spacing: 6
                            SymbolIcon { name: "arrow.down.circle"; size: 16; color: HalvernDesign.textPrimary }
                            Text {
                                text: more.text
                                textFormat: Text.PlainText
                                font: more.font
                                color: HalvernDesign.textPrimary
                            }
                        }
                        onClicked: history.loadMore()
                    }
                }
            }
            DelegateChoice {
                roleValue: "coverage"
                HistoryGroupFrame {
                    objectName: "coverageGroup"
                    width: list.rowWidth
                    title: "Store coverage"
                    gap: 0
                    Repeater {
                        model: history.coverageRows
                        RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.topMargin: index === 0 ? 4 : 0
                            required property int index
                            Text {
                                Layout.fillWidth: true
                                text: modelData.label
                                textFormat: Text.PlainText
                                font: HalvernDesign.body
                                color: HalvernDesign.textSecondary
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "coverage-" + modelData.label
                                text: modelData.value
                                textFormat: Text.PlainText
                                font: HalvernDesign.body
                                color: HalvernDesign.textPrimary
                                horizontalAlignment: Text.AlignRight
                            }
                        }
                    }
                    Text {
                        objectName: "loadStatus"
                        visible: history.loadStatusText.length > 0
                        Layout.fillWidth: true
                        text: history.loadStatusText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Halvern now keeps persisted history on a bounded local budget by default: a shorter retention window, WAL checkpoints, and automatic hard-cap trims when the store grows too large."
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, (parent ? parent.width : 420) - 40)
        modal: true
        title: "Clear persisted history?"
        closePolicy: Popup.CloseOnEscape
        onClosed: history.showClearHistoryConfirmation = false
        onOpened: cancelButton.forceActiveFocus()
        background: Rectangle {
            radius: 10
            color: HalvernDesign.windowBackground
            border.width: 1
            border.color: HalvernDesign.separator
        }
        header: Text {
            text: clearDialog.title
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
            padding: 12
            topPadding: 14
            bottomPadding: 4
            wrapMode: Text.Wrap
        }
        contentItem: Text {
            text: "This removes persisted history and quarantine rows from local storage. Live monitoring continues."
            textFormat: Text.PlainText
            font: HalvernDesign.body
            color: HalvernDesign.textPrimary
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            background: Item {}
            Button {
                id: cancelButton
                objectName: "cancelClearButton"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            WarningButton {
                objectName: "confirmClearButton"
                text: "Clear"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    history.confirmClear()
                    clearDialog.close()
                }
            }
        }
        Connections {
            target: history
            function onFlagsChanged() {
                if (history.showClearHistoryConfirmation && !clearDialog.visible) clearDialog.open()
                else if (!history.showClearHistoryConfirmation && clearDialog.visible) clearDialog.close()
            }
        }
    }
}
