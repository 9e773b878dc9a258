// The main window: five tabs under a menu bar. Made anew for every open, so it always
// starts on "Monitor"; closing it destroys it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import Halvern.SettingsView
import Halvern.Workspaces

ApplicationWindow {
    id: window
    required property QtObject app

    title: "Halvern"
    minimumWidth: 1180
    minimumHeight: 760
    width: 1180
    height: 760
    color: HalvernDesign.windowBackground

    readonly property var tabs: [
        {label: "Monitor", symbol: "gauge.with.needle"},
        {label: "Activity", symbol: "timeline.selection"},
        {label: "Agents", symbol: "cpu"},
        {label: "System", symbol: "wrench.and.screwdriver"},
        {label: "Settings", symbol: "slider.horizontal.3"}
    ]
    property alias currentTab: tabBar.currentIndex

    function selectTab(index) {
        tabBar.currentIndex = (index + tabs.length) % tabs.length
    }

    // The bar's frame is Qt's, its titles are this window's own: Qt's MenuBar keeps its
    // current title and its open-on-hover mode when a menu closes with the pointer on that
    // title (Escape), so the next click "closes" the closed menu; and a title its hover
    // opened while another menu was open takes the click as a close. Here the open menu is
    // the one that shows, and a click on a title opens its menu unless that title's own
    // click had opened it.
    menuBar: MenuBar {
        id: menuBar
        // The title whose menu shows; a hover only switches menus while one does.
        property MenuBarItem openTitle: null
        // The open menu came on by hovering its title, not by a click on it.
        property bool openedByHover: false

        function openFrom(title, byHover) {
            if (openTitle !== null && openTitle !== title) openTitle.menu.close()
            openTitle = title
            openedByHover = byHover
            if (!title.menu.visible) title.menu.open()
        }

        component BarTitle: MenuBarItem {
            id: barItem
            required property MenuBar owner
            readonly property bool lit: down || hovered || (menu !== null && menu.visible)
            text: menu !== null ? menu.title : ""
            contentItem: Text {
                text: barItem.text
                textFormat: Text.PlainText
                font: barItem.font
                color: barItem.lit ? barItem.palette.highlightedText : barItem.palette.text
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 20
                implicitHeight: 20
                color: barItem.palette.highlight
                visible: barItem.lit
            }
            onClicked: {
                if (menu.visible && owner.openTitle === barItem && !owner.openedByHover) menu.close()
                else owner.openFrom(barItem, false)
            }
            onHoveredChanged: {
                if (hovered && enabled && owner.openTitle !== null && owner.openTitle !== barItem)
                    owner.openFrom(barItem, true)
            }
            Connections {
                target: barItem.menu
                function onAboutToHide() {
                    if (barItem.owner.openTitle === barItem) barItem.owner.openTitle = null
                }
            }
        }

        contentItem: Row {
            spacing: menuBar.spacing
            BarTitle {
                id: viewTitle
                owner: menuBar
                menu: Menu {
                    // A press on its own title is that title's click (which closes it),
                    // not a press outside.
                    parent: viewTitle
                    y: viewTitle.height
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    title: "View"
                    Action {
                        text: "Toggle Compact HUD"
                        shortcut: "Ctrl+Shift+H"
                        onTriggered: window.app.toggleCompactHud()
                    }
                }
            }
            BarTitle {
                id: updatesTitle
                owner: menuBar
                menu: Menu {
                    parent: updatesTitle
                    y: updatesTitle.height
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    title: "Updates"
                    Action {
                        text: "Check for Updates\u2026"
                        enabled: window.app.updatesConfigured
                        onTriggered: window.app.checkForUpdates()
                    }
                }
            }
        }
    }

    Shortcut { sequence: "Ctrl+Q"; context: Qt.ApplicationShortcut; onActivated: window.app.quit() }
    Shortcut { sequence: "Ctrl+W"; onActivated: window.close() }
    Shortcut { sequence: "Ctrl+PgDown"; onActivated: window.selectTab(tabBar.currentIndex + 1) }
    Shortcut { sequence: "Ctrl+PgUp"; onActivated: window.selectTab(tabBar.currentIndex - 1) }
    Repeater {
        model: window.tabs.length
        delegate: Item {
            id: tabKey
            required property int index
            Shortcut { sequence: "Alt+" + (tabKey.index + 1); onActivated: window.selectTab(tabKey.index) }
        }
    }

    header: TabBar {
        id: tabBar
        Repeater {
            model: window.tabs
            delegate: TabButton {
                id: tabButton
                required property var modelData
                required property int index
                text: modelData.label
                width: Math.max(120, implicitWidth)
                contentItem: Row {
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: tabButton.modelData.symbol
                        size: 18
                        color: tabButton.checked ? HalvernDesign.accent : HalvernDesign.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: tabButton.text
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: tabButton.checked ? HalvernDesign.textPrimary : HalvernDesign.textSecondary
                    }
                }
            }
        }
    }

    StackLayout {
        id: stack
        anchors.fill: parent
        currentIndex: tabBar.currentIndex

        MainListView {
            objectName: "monitorTab"
            appState: window.app.state
            settings: window.app.settings
        }
        ActivityWorkspace {
            objectName: "activityTab"
            appState: window.app.state
            settings: window.app.settings
        }
        AgentsWorkspace {
            objectName: "agentsTab"
            appState: window.app.state
        }
        SystemWorkspace {
            objectName: "systemTab"
            appState: window.app.state
            settings: window.app.settings
        }
        SettingsView {
            objectName: "settingsTab"
            appState: window.app.state
            settings: window.app.settings
            updater: window.app.updater
        }
    }
}
