// The list pane: the header's place, the toolbar, the column headers and the ranked rows
// (burden leaders, then all processes) in one lazily built ListView, or the empty state.
// Each row opens its context menu on a right click, Shift+F10 or the Menu key.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import "rowHover.js" as RowHover

ColumnLayout {
    id: pane
    required property MainListViewModel model
    property alias toolbar: toolbarRow
    property alias list: rows
    spacing: 0

    // A section title and a hairline over the rest of the width.
    component ListSectionHeader: Item {
        id: header
        property string title
        implicitHeight: line.implicitHeight + 12
        RowLayout {
            id: line
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            spacing: 8
            SectionEyebrow { text: header.title }
            Rectangle {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: 1
                color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.12)
            }
        }
    }

    // Opens the row menu of a row id at a point of an item. The menu acts on the row as it
    // was pressed; the rows keep their place until it closes.
    function openMenu(rowId, isGroup, item, x, y) {
        const items = pane.model.openMenu(rowId, isGroup)
        if (items.length === 0) {
            pane.model.menuClosed()
            return null
        }
        const menu = rowMenu.createObject(pane, {rowId: rowId, isGroup: isGroup})
        menu.fill(menu, items)
        menu.popup(item, x, y)
        return menu
    }
    // Shift+F10 or the Menu key: the key press is the press that captures the row.
    function openMenuForSelection() {
        const index = pane.model.selectedRowIndex()
        if (index < 0) return null
        rows.positionViewAtIndex(index, ListView.Contain)
        const row = rows.itemAtIndex(index)
        if (!row) return null
        pane.model.pressRow(row.rowId, row.kind === "group")
        const menu = openMenu(row.rowId, row.kind === "group", row, 24, row.height)
        pane.model.releaseRow()
        return menu
    }

    Component {
        id: rowMenu
        Menu {
            id: menu
            objectName: "rowMenu"
            property string rowId
            property bool isGroup
            property string menuTitle
            // As wide as its widest entry, up to half the window: the style's menu keeps its
            // background's width and cut a name that fits beside its pid. A longer name gives
            // way in the middle.
            width: {
                let widest = implicitWidth
                for (let i = 0; i < count; ++i) {
                    const entry = itemAt(i)
                    if (entry) widest = Math.max(widest, Math.ceil(entry.implicitWidth) + leftPadding + rightPadding)
                }
                const window = pane.Window.window
                return window ? Math.min(widest, Math.max(implicitWidth, window.width / 2)) : widest
            }
            onClosed: {
                pane.model.menuClosed()
                for (let i = 0; i < held.length; ++i) held[i].destroy()
                menu.destroy()
            }
            // The entries have no parent item until added; held here, the collector keeps
            // them while the menu is open, and they go with it.
            property var held: []
            function make(component, properties) {
                const entry = component.createObject(null, properties)
                held.push(entry)
                return entry
            }
            function fill(target, items) {
                for (let i = 0; i < items.length; ++i) {
                    const entry = items[i]
                    if (entry.kind === "title") {
                        menu.menuTitle = entry.text
                        target.addItem(menu.make(titleItem, {text: entry.text}))
                    } else if (entry.kind === "separator") {
                        target.addItem(menu.make(separatorItem, {}))
                    } else if (entry.kind === "submenu") {
                        const sub = subMenu.createObject(target, {title: entry.text})
                        fill(sub, entry.children)
                        target.addMenu(sub)
                    } else {
                        target.addItem(menu.make(actionItem, {text: entry.text, menuAction: entry.action,
                                                             destructive: entry.destructive, ownerMenu: menu}))
                    }
                }
            }
        }
    }
    // The menu's head: the name and PID the menu acts on.
    Component {
        id: titleItem
        MenuItem {
            id: head
            objectName: "rowMenuTitle"
            enabled: false
            contentItem: Text {
                text: head.text
                textFormat: Text.PlainText
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textSecondary
                // A long name gives way in the middle: the pid stays.
                elide: Text.ElideMiddle
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    Component { id: separatorItem; MenuSeparator {} }
    Component { id: subMenu; Menu {} }
    Component {
        id: actionItem
        MenuItem {
            id: entry
            property string menuAction
            property bool destructive
            property var ownerMenu
            objectName: "menu-" + menuAction
            onTriggered: pane.model.triggerMenuAction(ownerMenu.rowId, ownerMenu.isGroup, menuAction)
            contentItem: Text {
                leftPadding: entry.checkable && entry.indicator ? entry.indicator.width + entry.spacing : 0
                text: entry.text
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: entry.destructive ? HalvernDesign.statusError : HalvernDesign.textPrimary
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    // 1. The monitor header's place.
    Item {
        objectName: "monitorHeaderSlot"
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.topMargin: 4
        implicitHeight: monitorHeader.implicitHeight
        MonitorHeader {
            id: monitorHeader
            model: pane.model
            width: parent.width
        }
    }

    // 2. The toolbar.
    MonitorToolbar {
        id: toolbarRow
        objectName: "monitorToolbar"
        model: pane.model
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.bottomMargin: 2
    }

    // A search that cannot be read says what and where, under its field; the rows stay those
    // of the last search that could.
    RowLayout {
        objectName: "searchError"
        visible: pane.model.searchError.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 2
        spacing: 4
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle.fill"
            size: 12
            color: HalvernDesign.statusError
        }
        Text {
            objectName: "searchErrorText"
            Layout.fillWidth: true
            text: pane.model.searchError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.statusError
        }
    }

    // A row action that was not sent says why.
    Text {
        objectName: "rowActionOutcome"
        visible: pane.model.actionOutcome.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: pane.model.actionOutcome
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.statusWarning
    }

    // 3. The column headers.
    RowLayout {
        objectName: "columnHeaders"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        spacing: 6
        Item { Layout.preferredWidth: 16 }
        Repeater {
            model: MonitorRows.headerColumns()
            MonitorHeaderButton {
                required property var modelData
                readonly property var state: MonitorRows.headerState(modelData.column, pane.model.sortKey)
                objectName: "header-" + modelData.column
                column: modelData.column
                isActive: state.active
                indicatorSymbol: state.indicator
                font.family: HalvernDesign.caption.family
                font.pointSize: 9
                font.weight: Font.DemiBold
                onClicked: pane.model.sortKey = state.next
            }
        }
        Item { Layout.preferredWidth: 16 }
    }

    // 4. The rows, or why there are none.
    ContentUnavailable {
        objectName: "emptyState"
        visible: pane.model.listEmpty
        Layout.fillWidth: true
        Layout.fillHeight: true
        title: "No apps match this filter"
        symbol: "magnifyingglass"
        description: "Try a broader query."
    }
    ListView {
        id: rows
        objectName: "rankedList"
        visible: !pane.model.listEmpty
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 2
        reuseItems: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: pane.model.rows
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        // Each showing of the rows (the window's, the tab's, the list's after an empty one)
        // may put one under a pointer at rest: no row has seen the pointer since.
        Component.onCompleted: RowHover.pointer = null
        onVisibleChanged: if (visible) RowHover.pointer = null
        // "All processes" stands even with no row under it.
        footer: ListSectionHeader {
            width: ListView.view.width - 16
            x: 8
            visible: pane.model.allProcessesEmpty
            height: visible ? implicitHeight : 0
            title: "All processes"
        }
        displaced: Transition {
            enabled: pane.model.rows.animated
            NumberAnimation { properties: "y"; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing }
        }
        move: Transition {
            enabled: pane.model.rows.animated
            NumberAnimation { properties: "y"; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing }
        }
        // The first row of a section carries the section's title above it. The view's own
        // section headers, with the transitions above, left a kept row that came to open its
        // section (new leaders above it, the row before it gone) a header's height below its
        // place, drawn over the next row until the list changed again.
        delegate: Item {
            id: rowItem
            required property int index
            required property string kind
            required property string rowId
            required property string section
            required property bool opensSection
            required property var rowData
            required property bool selected
            objectName: "row-" + rowId
            width: ListView.view.width - 16
            x: 8
            implicitHeight: rowPart.y + loader.implicitHeight
            height: implicitHeight
            ListSectionHeader {
                id: sectionTitle
                visible: rowItem.opensSection
                width: parent.width
                height: rowItem.opensSection ? implicitHeight : 0
                title: rowItem.section
            }
            // The row itself, below its section's title.
            Item {
                id: rowPart
                y: sectionTitle.height
                width: parent.width
                height: loader.implicitHeight
                Loader {
                    id: loader
                    width: parent.width
                    sourceComponent: rowItem.kind === "group" ? groupRow : entityRow
                }
                // A press captures the row and holds the rows in place until the release (and
                // the menu it opens has closed).
                TapHandler {
                    acceptedButtons: Qt.LeftButton
                    onPressedChanged: pressed ? pane.model.pressRow(rowItem.rowId, rowItem.kind === "group")
                                              : pane.model.releaseRow()
                    onTapped: pane.model.selectEntity(rowItem.rowId)
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onPressedChanged: pressed ? pane.model.pressRow(rowItem.rowId, rowItem.kind === "group")
                                              : pane.model.releaseRow()
                    onTapped: (point) => pane.openMenu(rowItem.rowId, rowItem.kind === "group", rowPart,
                                                         point.position.x, point.position.y)
                }
            }
            Component {
                id: entityRow
                EntityRow {
                    entity: rowItem.rowData
                    isSelected: rowItem.selected
                    anomalyPulsedBefore: pane.model.rows.anomalyPulsed(rowItem.rowId)
                    onAnomalyPulseEnded: pane.model.rows.setAnomalyPulsed(rowItem.rowId)
                }
            }
            Component {
                id: groupRow
                GroupedEntityRow { group: rowItem.rowData; isSelected: rowItem.selected }
            }
        }
        Connections {
            target: pane.model
            function onScrollToRowRequested(row) { if (row >= 0) rows.positionViewAtIndex(row, ListView.Contain) }
            // The rows take their new places now, not in the next frame's layout: the window
            // finds which row is under a resting pointer at the start of a frame, before its
            // layout, and a refresh's order lands at once (no transition). Laid out later, the
            // row moved away kept the hover and its tip, and the row moved under the pointer
            // took neither, until some other change drew a frame.
            function onRowsChanged() { rows.forceLayout() }
        }
    }
}
