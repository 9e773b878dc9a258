// The Timeline page: what changed recently, newest first. One ListView, so only the event
// rows in sight are built: its header holds the title, "Recently finished", the filters
// and the timeline's count row; its footer the preparing and empty faces, "Load older
// timeline events" and the collapsed form. Made anew on each selection: creation appears,
// destruction disappears. PageUp and PageDown scroll.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.HistoryView
import Halvern.TimelineView

FocusScope {
    id: view
    property QtObject appState: null
    property QtObject settings: null
    readonly property alias model: timeline
    readonly property alias list: list
    readonly property alias categoryMenu: categoryMenu

    TimelineViewModel {
        id: timeline
        appState: view.appState
        settings: view.settings
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }
    Component.onCompleted: timeline.appear()
    Component.onDestruction: timeline.disappear()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
            const page = Math.max(40, list.height - 40) * (event.key === Qt.Key_PageDown ? 1 : -1);
            const top = -list.topMargin;
            const bottom = Math.max(top, list.contentHeight + list.bottomMargin - list.height + list.originY);
            list.contentY = Math.max(top, Math.min(bottom, list.contentY + page));
            event.accepted = true;
        }
    }

    Menu {
        id: categoryMenu
        objectName: "categoryMenu"
        MenuItem {
            text: "All categories"
            onTriggered: timeline.categoryFilter = ""
        }
        Instantiator {
            model: timeline.categoryOptions
            delegate: MenuItem {
                required property string modelData
                text: modelData
                onTriggered: timeline.categoryFilter = modelData
            }
            onObjectAdded: (index, object) => categoryMenu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => categoryMenu.removeItem(object)
        }
    }

    ListView {
        id: list
        objectName: "timelineList"
        anchors.fill: parent
        clip: true
        leftMargin: 24
        rightMargin: 24
        topMargin: 24
        bottomMargin: 24
        spacing: 0
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        activeFocusOnTab: false
        focus: true
        model: timeline.events
        ScrollIndicator.vertical: ScrollIndicator { active: list.contentHeight > list.height }
        readonly property real rowWidth: Math.max(0, width - leftMargin - rightMargin)

        header: ColumnLayout {
            width: list.rowWidth
            spacing: 20

            ColumnLayout {
                objectName: "timelineTitle"
                Layout.fillWidth: true
                spacing: 4
                Text {
                    text: "What changed recently"
                    textFormat: Text.PlainText
                    font.pointSize: 21
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: "The timeline records shifts that help explain why the ranking changed: spikes, new activity, and state transitions that matter to perceived system health."
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.textSecondary
                    wrapMode: Text.Wrap
                }
            }

            HistoryGroupFrame {
                objectName: "recentlyFinished"
                visible: timeline.recentlyFinished.length > 0
                Layout.fillWidth: true
                gap: 0
                title: "Recently finished"
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 6
                    Repeater {
                        model: RowsModel { rows: timeline.recentlyFinished }
                        delegate: RowLayout {
                            id: finished
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 8
                            SymbolIcon {
                                name: "moon.zzz"
                                size: 14
                                color: HalvernDesign.textSecondary
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "finishedName"
                                    Layout.fillWidth: true
                                    text: finished.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: HalvernDesign.body.family
                                    font.pointSize: 9
                                    font.weight: Font.Medium
                                    color: HalvernDesign.textPrimary
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: finished.modelData.line
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: HalvernDesign.caption2
                                    color: HalvernDesign.textSecondary
                                }
                            }
                            Text {
                                text: finished.modelData.figures
                                textFormat: Text.PlainText
                                font.family: HalvernDesign.monospacedFamily
                                font.pointSize: 7.5
                                color: HalvernDesign.textSecondary
                            }
                        }
                    }
                }
            }

            HistoryGroupFrame {
                objectName: "filters"
                Layout.fillWidth: true
                gap: 0
                title: "Filters"
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 12
                    SegmentedPicker {
                        objectName: "severityPicker"
                        Layout.maximumWidth: 280
                        label: "Severity"
                        model: timeline.severityOptions
                        currentValue: timeline.severityFilter
                        onActivated: (value) => timeline.severityFilter = value
                    }
                    Button {
                        id: categoryButton
                        objectName: "categoryButton"
                        flat: true
                        focusPolicy: Qt.StrongFocus
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        Accessible.name: "Category: " + timeline.categoryButtonText
                        background: Rectangle {
                            radius: height / 2
                            color: HalvernDesign.surfaceBadge
                            border.width: categoryButton.visualFocus ? 2 : 0
                            border.color: HalvernDesign.accent
                        }
                        contentItem: RowLayout {
                            spacing: 4
                            Text {
                                objectName: "categoryLabel"
                                text: timeline.categoryButtonText
                                textFormat: Text.PlainText
                                font: HalvernDesign.caption
                                color: HalvernDesign.textPrimary
                            }
                            SymbolIcon {
                                name: "chevron.down"
                                size: 11
                                color: HalvernDesign.textSecondary
                            }
                        }
                        function openMenu() {
                            categoryMenu.popup(categoryButton, 0, categoryButton.height + 2);
                            categoryMenu.currentIndex = 0;
                            categoryMenu.forceActiveFocus();
                        }
                        onClicked: openMenu()
                        Keys.onReturnPressed: openMenu()
                        Keys.onEnterPressed: openMenu()
                    }
                    TextField {
                        objectName: "searchField"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 180
                        Layout.minimumWidth: 90
                        placeholderText: "Search..."
                        font: HalvernDesign.caption
                        selectByMouse: true
                        text: timeline.searchText
                        onTextEdited: timeline.searchText = text
                        UtilityTextInput.enabled: true
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "eventCount"
                        text: timeline.eventCountText
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.monospacedFamily
                        font.pointSize: HalvernDesign.caption.pointSize
                        color: HalvernDesign.textSecondary
                    }
                }
                Text {
                    visible: timeline.safeMode
                    Layout.fillWidth: true
                    text: "Operator-safe mode keeps large timeline lists collapsed by default and starts from a smaller visible window."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
            }

            HistoryGroupFrame {
                objectName: "recentTimeline"
                Layout.fillWidth: true
                title: "Recent timeline"
                last: false
                gap: 0
                RowLayout {
                    visible: timeline.face === "events"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 4
                    Text {
                        objectName: "visibleCount"
                        text: timeline.visibleCountText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                    }
                    Item { Layout.fillWidth: true }
                    Spinner {
                        visible: timeline.isFiltering
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                }
            }
        }

        delegate: HistoryGroupFrame {
            id: eventFrame
            required property var blockData
            width: list.rowWidth
            first: false
            last: false
            gap: 0
            EventRow {
                objectName: "eventRow"
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                event: eventFrame.blockData
            }
        }

        footer: HistoryGroupFrame {
            width: list.rowWidth
            first: false
            gap: 0
            ColumnLayout {
                objectName: "preparingFace"
                visible: timeline.face === "preparing"
                Layout.fillWidth: true
                spacing: 0
                ContentUnavailable {
                    Layout.fillWidth: true
                    title: "Preparing timeline"
                    symbol: "timeline.selection"
                    description: ""
                }
                Spinner {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 12
                    implicitWidth: 48
                    implicitHeight: 48
                }
            }
            ContentUnavailable {
                objectName: "emptyFace"
                visible: timeline.face === "empty"
                Layout.fillWidth: true
                title: "No timeline events match this filter"
                symbol: "clock.arrow.trianglehead.counterclockwise.rotate.90"
                description: "Try a broader filter or wait for more runtime changes."
            }
            Button {
                id: loadOlder
                objectName: "loadOlderButton"
                visible: timeline.canLoadOlder
                Layout.topMargin: 6
                text: "Load older timeline events"
                icon.width: 0
                leftPadding: 10
                contentItem: RowLayout {
                    spacing: 6
                    SymbolIcon { name: "arrow.down.circle"; size: 16; color: HalvernDesign.textPrimary }
                    Text {
                        text: loadOlder.text
                        textFormat: Text.PlainText
                        font: loadOlder.font
                        color: HalvernDesign.textPrimary
                    }
                }
                onClicked: timeline.loadOlder()
            }
            ColumnLayout {
                objectName: "collapsedRows"
                visible: timeline.rowsCollapsed
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: "Detailed timeline rows stay collapsed until you explicitly expand them."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
                Button {
                    id: expandRows
                    objectName: "expandRowsButton"
                    text: "Expand timeline rows"
                    icon.width: 0
                    leftPadding: 10
                    contentItem: RowLayout {
                        spacing: 6
                        SymbolIcon { name: "arrow.down.circle"; size: 16; color: HalvernDesign.textPrimary }
                        Text {
                            text: expandRows.text
                            textFormat: Text.PlainText
                            font: expandRows.font
                            color: HalvernDesign.textPrimary
                        }
                    }
                    onClicked: timeline.expandRows()
                }
            }
        }
    }
}
