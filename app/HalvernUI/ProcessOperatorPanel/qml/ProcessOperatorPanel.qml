// The process operator panel of the detail pane: the entity's processes to pick from, and
// for the picked one the read-only analyses, the actions (each previewed by a dry run
// first) and the places of their reports. Every text and rule comes from the panel model;
// this document only lays them out. A row's menu opens on a right click, Shift+F10 or the
// Menu key.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

GroupBox {
    id: panel
    // The ProcessOperatorPanelModel.
    property QtObject model: null
    readonly property var rows: model ? model.processes : []
    readonly property bool hasProcesses: rows.length > 0
    readonly property bool showsActions: hasProcesses && model && model.hasSelection
    readonly property var card: model ? model.previewCard : ({ shape: "nothing" })
    readonly property QtObject sections: model ? model.sections : null

    objectName: "processOperatorPanel"
    title: "Process operator"
    padding: 12
    topPadding: titleLabel.implicitHeight + 18
    label: Text {
        id: titleLabel
        x: 12
        y: 8
        text: panel.title
        textFormat: Text.PlainText
        font: HalvernDesign.headline
        color: HalvernDesign.textPrimary
    }
    background: Rectangle {
        radius: 8
        color: HalvernDesign.surfaceCard
        border.width: 1
        border.color: HalvernDesign.separator
    }

    // Asks the pane that scrolls this panel to keep item in view while it takes shape.
    signal revealRequested(Item item)
    Connections {
        target: panel.model
        function onQuickRequestApplied(place) {
            const item = ({ preview: previewPlace, inspection: inspectionPlace, openResources: openResourcesPlace,
                            sample: samplePlace })[place];
            if (item) panel.revealRequested(item);
        }
    }

    // Opens the menu of pid's row at a point of item.
    function openMenu(pid, item, x, y) {
        const items = panel.model.openMenu(pid);
        if (items.length === 0) {
            panel.model.menuClosed();
            return null;
        }
        const menu = rowMenu.createObject(panel, { pid: pid });
        menu.fill(menu, items);
        menu.popup(item, x, y);
        return menu;
    }

    Component {
        id: rowMenu
        Menu {
            id: menu
            objectName: "processRowMenu"
            property real pid
            onClosed: {
                panel.model.menuClosed();
                menu.destroy();
            }
            // The entries have no parent item until added; held here, the collector keeps them.
            property var held: []
            function make(component, properties) {
                const entry = component.createObject(null, properties);
                held.push(entry);
                return entry;
            }
            function fill(target, items) {
                for (let i = 0; i < items.length; ++i) {
                    const entry = items[i];
                    if (entry.role === "title") {
                        target.addItem(menu.make(titleItem, { text: entry.text }));
                    } else if (entry.role === "divider") {
                        target.addItem(menu.make(separatorItem, {}));
                    } else if (entry.role === "submenu") {
                        const sub = menu.make(subMenu, { title: entry.text });
                        fill(sub, entry.children);
                        target.addMenu(sub);
                    } else {
                        target.addItem(menu.make(menuItem, {
                            label: entry.text, command: entry.command, menuAction: entry.action,
                            destructive: entry.role === "destructive", ownerMenu: menu }));
                    }
                }
            }
        }
    }
    Component { id: separatorItem; MenuSeparator {} }
    Component { id: subMenu; Menu { objectName: "processActionsMenu" } }
    // The menu's head: the process it acts on.
    Component {
        id: titleItem
        MenuItem {
            id: head
            objectName: "processMenuTitle"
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
    Component {
        id: menuItem
        MenuItem {
            id: entry
            property string command
            property string label
            property string menuAction
            property bool destructive
            // The label shows as it is; "&" would otherwise mark a mnemonic.
            text: label.replace(/&/g, "&&")
            property var ownerMenu
            objectName: "menu-" + command + (menuAction !== "" ? "-" + menuAction : "")
            onTriggered: panel.model.triggerMenuItem(ownerMenu.pid, command, menuAction)
            // Qt has no destructive role: the text carries the warning colour.
            contentItem: Text {
                text: entry.label
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: entry.destructive ? HalvernDesign.statusError : HalvernDesign.textPrimary
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    // A progress line: a small spinner and its label.
    component ProgressLine: RowLayout {
        property string text
        spacing: 6
        Spinner {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        Text {
            objectName: "progressText"
            Layout.fillWidth: true
            text: parent.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }
    // A report place: the progress line while its analysis runs and no report is there;
    // the report's view (filled by its own section) once there is one.
    component ReportPlace: ColumnLayout {
        id: place
        property var report: ({ shape: "nothing" })
        // The report's view; kept while the place shows a report, so its open groups stay.
        property Component content: null
        spacing: 4
        ProgressLine {
            objectName: "reportProgress"
            Layout.fillWidth: true
            visible: place.report.shape === "progress"
            text: place.report.progressText ?? ""
        }
        Loader {
            objectName: "reportContent"
            Layout.fillWidth: true
            active: place.content !== null && place.report.shape === "report"
            sourceComponent: place.content
            visible: place.report.shape === "report" && status === Loader.Ready
            // The layout's width, which a loader does not hand on by itself.
            onLoaded: item.width = Qt.binding(() => width)
        }
    }
    // A button of the action grids: the kind's symbol and label.
    component ActionButton: Button {
        id: actionButton
        property var kind: ({})
        property real pid: -1
        objectName: "action-" + kind.action
        focusPolicy: Qt.StrongFocus
        text: kind.label
        Accessible.name: text
        enabled: panel.model ? !panel.model.actionRunning : false
        // The warning colour reads on the window's colour, not on the lighter face Fusion
        // draws from the button colour in the dark scheme.
        palette.button: kind.destructive ? HalvernDesign.windowBackground : panel.palette.button
        // Room between the face's edges and the symbol and title.
        horizontalPadding: 10
        contentItem: RowLayout {
            spacing: 6
            SymbolIcon {
                name: actionButton.kind.symbol
                size: 14
                opacity: actionButton.enabled ? 1 : 0.45
                color: actionButton.kind.destructive ? HalvernDesign.statusError : HalvernDesign.textSecondary
            }
            Text {
                Layout.fillWidth: true
                text: actionButton.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: HalvernDesign.body
                opacity: actionButton.enabled ? 1 : 0.45
                // Qt has no destructive role: the text carries the warning colour.
                color: actionButton.kind.destructive ? HalvernDesign.statusError : HalvernDesign.textPrimary
            }
        }
        onClicked: panel.model.previewAction(kind.action, pid)
    }

    ColumnLayout {
        id: content
        // The box's width, never the content's: long titles elide instead of widening it.
        width: panel.availableWidth
        spacing: 14

        // 1. The header.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                SymbolIcon {
                    name: "cpu"
                    size: 16
                    color: HalvernDesign.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: "Inspect and operate on concrete PIDs"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                }
                Text {
                    objectName: "processCount"
                    text: panel.model ? panel.model.processCountText : ""
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Read-only actions are safe. Signals require explicit confirmation and are recorded in diagnostics history."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }

        // 2, 3. The entity's network connections and its executable's reputation, filled
        // by their own sections.
        Loader {
            objectName: "networkConnectionsPlace"
            Layout.fillWidth: true
            active: panel.sections !== null && panel.sections.networkConnections.shown
            visible: active
            sourceComponent: Component {
                NetworkConnectionsSection { view: panel.sections.networkConnections }
            }
            onLoaded: item.width = Qt.binding(() => width)
        }
        Loader {
            objectName: "reputationPlace"
            Layout.fillWidth: true
            active: panel.sections !== null && panel.sections.reputation.shown
            visible: active
            sourceComponent: Component {
                ReputationSection {
                    view: panel.sections.reputation
                    onOpenRequested: url => panel.sections.openReputationLink(url)
                }
            }
            onLoaded: item.width = Qt.binding(() => width)
        }

        // 4. Nothing to act on.
        ContentUnavailable {
            objectName: "noProcesses"
            Layout.fillWidth: true
            visible: !panel.hasProcesses
            title: "No live process controls"
            symbol: "slider.horizontal.3"
            description: "Halvern has no concrete PID for this entity yet."
        }

        // 5. The picker.
        ColumnLayout {
            objectName: "processPicker"
            Layout.fillWidth: true
            visible: panel.hasProcesses
            spacing: 8
            Text {
                text: "Select process"
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            // By index: the rows' data changes with every selection, and rows remade on
            // each change would lose the keyboard focus.
            Repeater {
                model: panel.rows.length
                delegate: Button {
                    id: row
                    required property int index
                    readonly property var modelData: panel.rows[index] ?? ({ pid: -1, title: "", metadata: "", selected: false })
                    // The pid the row showed when the pointer went down: what its click and
                    // menu act on, wherever the rows stand by then.
                    property real pressedPid: -1
                    // Either button: the row's process is captured and the rows keep their place.
                    readonly property bool held: pressed || rightTap.pressed
                    objectName: "processRow-" + modelData.pid
                    Layout.fillWidth: true
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    text: modelData.title
                    Accessible.name: modelData.title + ", PID " + modelData.pid
                    padding: 4
                    background: Rectangle {
                        radius: 6
                        color: row.down ? HalvernDesign.surfaceBadge : row.hovered ? HalvernDesign.surfaceRowIdle : "transparent"
                        border.width: row.visualFocus ? 2 : 0
                        border.color: HalvernDesign.accent
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        SymbolIcon {
                            objectName: "rowMark"
                            name: row.modelData.selected ? "largecircle.fill.circle" : "circle"
                            size: 16
                            color: row.modelData.selected ? HalvernDesign.accent : HalvernDesign.textSecondary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "rowTitle"
                                Layout.fillWidth: true
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.family: HalvernDesign.body.family
                                font.pointSize: 12 * HalvernDesign.body.pointSize / 13
                                font.weight: Font.Medium
                                color: HalvernDesign.textPrimary
                            }
                            Text {
                                objectName: "rowMetadata"
                                Layout.fillWidth: true
                                text: row.modelData.metadata
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font: HalvernDesign.caption2
                                color: HalvernDesign.textSecondary
                            }
                        }
                        Text {
                            text: "PID " + row.modelData.pid
                            textFormat: Text.PlainText
                            font.family: HalvernDesign.monospacedFamily
                            font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                            color: HalvernDesign.textTertiary
                        }
                    }
                    onHeldChanged: {
                        if (held) {
                            pressedPid = modelData.pid;
                            panel.model.pressRow(pressedPid);
                        } else {
                            panel.model.releaseRow();
                        }
                    }
                    onClicked: panel.model.selectProcessForNavigation(pressedPid >= 0 ? pressedPid : modelData.pid)
                    Keys.onPressed: event => {
                        if ((event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier) || event.key === Qt.Key_Menu) {
                            event.accepted = panel.openMenu(modelData.pid, row, 24, row.height) !== null;
                        }
                    }
                    TapHandler {
                        id: rightTap
                        acceptedButtons: Qt.RightButton
                        onTapped: point => panel.openMenu(row.pressedPid, row, point.position.x, point.position.y)
                    }
                }
            }
        }

        // 6. The action area of the selected pid.
        ColumnLayout {
            objectName: "operatorActions"
            Layout.fillWidth: true
            visible: panel.showsActions
            spacing: 10

            // A row that wraps: the three never fit the side panel's narrowest width.
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Button {
                    objectName: "inspectButton"
                    text: "Inspect"
                    focusPolicy: Qt.StrongFocus
                    enabled: panel.model ? !panel.model.inspectRunning : false
                    onClicked: panel.model.inspect(panel.model.selectedPid)
                }
                Button {
                    objectName: "openResourcesButton"
                    // "&&": a single "&" would mark a mnemonic.
                    text: "Open files && sockets"
                    focusPolicy: Qt.StrongFocus
                    enabled: panel.model ? !panel.model.resourcesRunning : false
                    onClicked: panel.model.openResources(panel.model.selectedPid)
                }
                Button {
                    objectName: "sampleButton"
                    text: "Run 3s sample"
                    focusPolicy: Qt.StrongFocus
                    enabled: panel.model ? !panel.model.sampleRunning : false
                    onClicked: panel.model.sample(panel.model.selectedPid)
                }
            }

            Repeater {
                model: RowsModel { rows: panel.model ? panel.model.actionGroups : [] }
                delegate: ColumnLayout {
                    id: group
                    required property var modelData
                    objectName: "actionGroup-" + modelData.name
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: group.modelData.name
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                    }
                    AdaptiveGrid {
                        Layout.fillWidth: true
                        minimumColumnWidth: 144
                        spacing: 8
                        Repeater {
                            model: RowsModel { rows: group.modelData.actions }
                            delegate: ActionButton {
                                required property var modelData
                                kind: modelData
                                pid: panel.model ? panel.model.selectedPid : -1
                            }
                        }
                    }
                }
            }

            TextField {
                objectName: "reasonField"
                Layout.fillWidth: true
                placeholderText: "Optional reason for action history"
                font: HalvernDesign.caption
                UtilityTextInput.enabled: true
                text: panel.model ? panel.model.actionReason : ""
                onTextEdited: panel.model.actionReason = text
            }

            // The pending preview: its progress line while the dry run runs, then its card.
            ColumnLayout {
                id: previewPlace
                objectName: "previewPlace"
                Layout.fillWidth: true
                visible: panel.card.shape !== "nothing"
                spacing: 0
                ProgressLine {
                    objectName: "previewProgress"
                    Layout.fillWidth: true
                    visible: panel.card.shape === "progress"
                    text: panel.card.progressText ?? ""
                }
                ActionPreviewCard {
                    objectName: "actionPreviewCard"
                    Layout.fillWidth: true
                    visible: panel.card.shape === "card"
                    preview: panel.card
                    noteColour: panel.sections ? panel.sections.orangeToken : -1
                    onExecuteRequested: panel.model.execute()
                    onCancelRequested: panel.model.cancelPreview()
                }
            }
            StatusLine {
                objectName: "submissionLine"
                Layout.fillWidth: true
                visible: text !== ""
                icon: "paperplane.fill"
                color: HalvernDesign.statusReady
                text: panel.model ? panel.model.submissionText : ""
            }
            // The result of the pid's last execution.
            Loader {
                id: resultPlace
                objectName: "actionResultPlace"
                Layout.fillWidth: true
                readonly property var result: panel.model ? panel.model.actionResult : ({ shown: false })
                active: result.shown === true
                visible: active && status === Loader.Ready
                sourceComponent: ActionResultCard {
                    result: resultPlace.result
                    busy: panel.model ? panel.model.actionRunning : false
                    onRestoreRequested: panel.model.restorePriority()
                }
            }
            StatusLine {
                objectName: "actionErrorLine"
                Layout.fillWidth: true
                visible: text !== ""
                icon: "exclamationmark.triangle.fill"
                color: HalvernDesign.statusError
                text: panel.model ? panel.model.actionError : ""
            }
        }

        // 7-9. The selected pid's reports.
        ReportPlace {
            id: inspectionPlace
            objectName: "inspectionPlace"
            content: Component {
                InspectionContent {
                    content: panel.sections.inspection
                    orangeToken: panel.sections.orangeToken
                }
            }
            Layout.fillWidth: true
            visible: panel.showsActions && report.shape !== "nothing"
            report: panel.model ? panel.model.inspectionPlace : ({ shape: "nothing" })
        }
        ReportPlace {
            id: openResourcesPlace
            objectName: "openResourcesPlace"
            content: Component {
                OpenResourcesContent {
                    content: panel.sections.openResources
                    holders: panel.sections.holders
                    panelModel: panel.model
                    sections: panel.sections
                }
            }
            Layout.fillWidth: true
            visible: panel.showsActions && report.shape !== "nothing"
            report: panel.model ? panel.model.openResourcesPlace : ({ shape: "nothing" })
        }
        ReportPlace {
            id: samplePlace
            objectName: "samplePlace"
            content: Component { SampleContent { content: panel.sections.sample } }
            Layout.fillWidth: true
            visible: panel.showsActions && report.shape !== "nothing"
            report: panel.model ? panel.model.samplePlace : ({ shape: "nothing" })
        }
        // 10. The action history of the whole machine.
        Loader {
            objectName: "actionHistoryPlace"
            Layout.fillWidth: true
            active: panel.model !== null && panel.model.hasSelection
            visible: active && status === Loader.Ready
            sourceComponent: ActionHistory {
                history: panel.model ? panel.model.actionHistory : ({ rows: [] })
            }
        }
    }
}
