// The Monitor tab: the thermal banner over the content, which puts the overview summary
// (or its rail) beside the split view as the settings place the metric cards. The view
// state lives in its MainListViewModel. With the list focused: j or Down, k or Up, Return
// and Escape move and select; Ctrl+F or "/" focuses the search field (Return or Escape
// gives the keys back); Shift+F10 or the Menu key opens the selected row's menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

FocusScope {
    id: view
    required property QtObject appState
    property QtObject settings: null
    readonly property alias model: viewModel
    readonly property alias split: splitView
    readonly property Item searchField: splitView.ranking.toolbar.searchField
    focus: true

    MainListViewModel {
        id: viewModel
        appState: view.appState
        settings: view.settings
        onScreen: view.visible
        resting: !view.visible || view.Window.visibility === Window.Minimized
        onSearchFieldFocusedChanged: {
            if (!searchFieldFocused && view.searchField.activeFocus) keyTarget.forceActiveFocus()
        }
    }

    function focusSearch() { view.searchField.forceActiveFocus(); view.searchField.selectAll() }

    Shortcut {
        sequences: ["Ctrl+F"]
        context: Qt.WindowShortcut
        enabled: view.visible
        onActivated: view.focusSearch()
    }

    // The keys of the list, whenever the search field does not hold the focus.
    Item {
        id: keyTarget
        objectName: "listKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            let key = ""
            if (event.key === Qt.Key_J && event.modifiers === Qt.NoModifier) key = "j"
            else if (event.key === Qt.Key_K && event.modifiers === Qt.NoModifier) key = "k"
            else if (event.key === Qt.Key_Down) key = "down"
            else if (event.key === Qt.Key_Up) key = "up"
            else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) key = "return"
            else if (event.key === Qt.Key_Escape) key = "escape"
            else if (event.key === Qt.Key_Slash && event.modifiers === Qt.NoModifier) {
                view.focusSearch()
                event.accepted = true
                return
            } else if ((event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier) || event.key === Qt.Key_Menu) {
                event.accepted = splitView.ranking.openMenuForSelection() !== null
                return
            }
            event.accepted = key !== "" && viewModel.handleKey(key)
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            spacing: 16

            // The thermal forecast banner.
            Rectangle {
                objectName: "thermalForecastBanner"
                visible: viewModel.thermalBanner.visible
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                implicitHeight: bannerContent.implicitHeight + 8
                radius: 8
                color: {
                    const tone = MonitorRows.colour(viewModel.thermalBanner.tone, HalvernDesign.dark)
                    return Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                }
                RowLayout {
                    id: bannerContent
                    objectName: "thermalBannerContent"
                    readonly property color tint: MonitorRows.colour(viewModel.thermalBanner.tone, HalvernDesign.dark)
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 8
                    SymbolIcon {
                        name: "thermometer.sun.fill"
                        size: 14
                        color: bannerContent.tint
                    }
                    Text {
                        objectName: "thermalBannerText"
                        text: viewModel.thermalBanner.text
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.body.family
                        font.pointSize: 12 * HalvernDesign.body.pointSize / 13
                        font.weight: Font.DemiBold
                        color: bannerContent.tint
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        text: "Sensors tab for the temperature trend"
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textSecondary
                    }
                }
            }

            // The content layout: overview summary above, below, or as a rail beside the split view.
            // It fills an item of its own, not a cell of the column: nested in a layout at a size
            // that stays put, Qt 6.4 never lays it out again after a child's size changes within
            // its own pass, and the card grid's height follows from the width that pass gives it.
            // The overview would keep no height and its cards would cover the list. On its own
            // the layout polishes itself again.
            Item {
                objectName: "monitorContentSlot"
                Layout.fillWidth: true
                Layout.fillHeight: true

                GridLayout {
                    id: content
                    objectName: "monitorContentLayout"
                    readonly property string placement: viewModel.contentLayout
                    readonly property bool vertical: placement === "top" || placement === "bottom"
                    anchors.fill: parent
                    flow: vertical ? GridLayout.TopToBottom : GridLayout.LeftToRight
                    rows: vertical ? 2 : 1
                    columns: vertical ? 1 : 2
                    rowSpacing: 16
                    columnSpacing: 16

                    Item {
                        objectName: "monitorOverviewSummary"
                        visible: content.vertical
                        Layout.fillWidth: true
                        Layout.row: content.placement === "bottom" ? 1 : 0
                        Layout.column: 0
                        implicitHeight: overview.implicitHeight
                        MonitorOverviewSummary {
                            id: overview
                            objectName: "overviewCards"
                            model: viewModel
                            width: parent.width
                            active: content.vertical
                        }
                    }
                    ScrollView {
                        objectName: "monitorMetricRail"
                        visible: !content.vertical
                        Layout.row: 0
                        Layout.column: content.placement === "right" ? 1 : 0
                        Layout.minimumWidth: 190
                        Layout.preferredWidth: 220
                        Layout.maximumWidth: 250
                        Layout.fillHeight: true
                        contentWidth: availableWidth
                        MonitorOverviewSummary {
                            model: viewModel
                            width: parent.width
                            active: !content.vertical
                        }
                    }
                    MonitorSplitView {
                        id: splitView
                        objectName: "monitorSplitView"
                        model: viewModel
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumWidth: 0
                        Layout.preferredWidth: 100
                        Layout.preferredHeight: 100
                        Layout.row: content.vertical ? (content.placement === "bottom" ? 0 : 1) : 0
                        Layout.column: content.vertical ? 0 : (content.placement === "right" ? 0 : 1)
                    }
                }
            }
        }
    }
}
