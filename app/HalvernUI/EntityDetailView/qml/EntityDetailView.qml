// The selected entity's detail: a header bar with the snooze menu, then a scrolling stack
// of the alert rows, the hero, the process operator panel, the section picker and the
// selected section's blocks. One pane lives as long as the side panel; its model's
// inputs change with each selection, so the section and the pane's own request survive.
//
// Each place shows the view document that blockDocuments names for its block; a block
// without one is left out. A block document's root declares `required property var pane`
// (this pane's EntityDetailViewModel, never null), through which it reads the entity, the
// state and the pane's own sections models (`pane.summary`, `pane.analysis`); one whose
// `empty` is true has nothing to show, and its box is left out.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: view
    // The EntityDetailViewModel.
    property QtObject pane: null
    // The one table of block views: a DetailBlock's name ("hero", "operatorPanel",
    // "processTree", ...) → its view document, relative to this file or absolute. A view
    // joins the pane by an entry here; until then its block is left out.
    property var blockDocuments: ({
        "hero": "DetailHero.qml",
        "memorySemantics": "MemorySemantics.qml",
        "energyTranslation": "EnergyTranslation.qml",
        "aiCostSummary": "AiAgentCost.qml",
        "aiAgentSession": "AiAgentSession.qml",
        "whyItMatters": "WhyItMatters.qml",
        "recommendedNextActions": "RecommendedNextActions.qml",
        "attributionCaveats": "AttributionCaveats.qml",
        "operatorPanel": "qrc:/qt/qml/Halvern/ProcessOperatorPanel/OperatorPanelBlock.qml",
        "whatHalvernSees": "WhatHalvernSees.qml",
        "anomalyExplanation": "AnomalyExplanation.qml",
        "processTree": "ProcessTreeSection.qml",
        "deepAnalysis": "DeepAnalysis.qml",
        "components": "ComponentsSection.qml"
    })
    // The blocks of the selected section that have a document, in order.
    readonly property var shownBlocks: pane ? pane.sectionBlocks.filter(block => documentOf(block.name) !== "") : []

    function documentOf(name) {
        const document = blockDocuments[name];
        return document ? Qt.resolvedUrl(document).toString() : "";
    }
    // Scrolls just far enough that item shows whole (as much of it as fits, from its top).
    function reveal(item) {
        const flick = scroll.contentItem;
        const top = item.mapToItem(content, 0, 0).y + content.y;
        const bottom = top + item.height;
        if (top < flick.contentY) flick.contentY = Math.max(0, top - 16);
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height + 16, top - 16);
    }
    // An item a block asked to see (the operator panel's preview card, staged from the
    // monitor's row menu), kept in view while it takes shape, until the person scrolls.
    property Item followed: null
    function follow(item) {
        followed = item;
        Qt.callLater(revealFollowed);
    }
    function revealFollowed() {
        if (followed && followed.visible && followed.height > 0) reveal(followed);
    }
    Connections {
        target: view.followed
        function onVisibleChanged() { Qt.callLater(view.revealFollowed) }
        function onHeightChanged() { Qt.callLater(view.revealFollowed) }
    }
    Connections {
        target: view.followed ? content : null
        function onImplicitHeightChanged() { Qt.callLater(view.revealFollowed) }
    }
    Connections {
        target: view.followed ? scroll.contentItem : null
        function onMovementStarted() { view.followed = null }
    }
    Connections {
        target: view.followed ? scroll.ScrollBar.vertical : null
        function onPressedChanged() { view.followed = null }
    }
    // The alert rows' model changes row by row, so rows come and go with their transitions.
    function syncAlertRows() {
        const rows = alertRowsData;
        for (let i = alertModel.count - 1; i >= 0; --i) {
            const symbol = alertModel.get(i).symbol;
            if (!rows.some(row => row.symbol === symbol)) alertModel.remove(i);
        }
        for (let i = 0; i < rows.length; ++i) {
            if (i < alertModel.count && alertModel.get(i).symbol === rows[i].symbol) {
                if (alertModel.get(i).text !== rows[i].text) alertModel.set(i, rows[i]);
            } else {
                alertModel.insert(i, rows[i]);
            }
        }
    }

    readonly property var alertRowsData: pane ? pane.alertRows : []

    spacing: 0
    Component.onCompleted: syncAlertRows()
    onAlertRowsDataChanged: syncAlertRows()

    // A place of the pane: the view document of one block, given the pane; empty without
    // a pane, so a block may take it as given.
    component BlockPlace: Loader {
        id: place
        property var pane
        property string document
        function load() {
            if (document === "" || !pane) source = "";
            else setSource(document, { pane: place.pane });
        }
        visible: status === Loader.Ready
        onDocumentChanged: load()
        Connections {
            target: place.item
            ignoreUnknownSignals: true
            function onRevealRequested(item) { view.follow(item) }
        }
        // A block gets the pane once, when made: one made before the pane was set is made again.
        onPaneChanged: load()
        Component.onCompleted: load()
    }

    // The header bar: the snooze menu at the trailing edge, when the entity's application
    // can be matched.
    Rectangle {
        objectName: "detailHeaderBar"
        Layout.fillWidth: true
        visible: view.pane ? view.pane.hasSnoozeMenu : false
        implicitHeight: headerRow.implicitHeight + 8
        color: "transparent"
        RowLayout {
            id: headerRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Item { Layout.fillWidth: true }
            ToolButton {
                id: snoozeButton
                objectName: "snoozeButton"
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                text: "Snooze alerts"
                Accessible.name: text
                Accessible.description: toolTip.text
                background: Rectangle {
                    radius: 5
                    color: snoozeButton.down || snoozeMenu.visible ? HalvernDesign.surfaceBadge
                                                                  : snoozeButton.hovered ? HalvernDesign.surfaceRowIdle : "transparent"
                    border.width: snoozeButton.visualFocus ? 2 : 0
                    border.color: HalvernDesign.accent
                }
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon {
                        name: "bell.slash"
                        size: 16
                        color: HalvernDesign.textSecondary
                    }
                    SymbolIcon {
                        name: "chevron.down"
                        size: 12
                        color: HalvernDesign.textTertiary
                    }
                }
                onClicked: snoozeMenu.opened ? snoozeMenu.close() : snoozeMenu.open()
                PlainToolTip {
                    id: toolTip
                    shown: snoozeButton.hovered && !snoozeMenu.visible
                    text: "Mute notifications for this app temporarily."
                }
                Menu {
                    id: snoozeMenu
                    objectName: "snoozeMenu"
                    y: snoozeButton.height
                    x: snoozeButton.width - width
                    // The keys go back to the button, however the menu closes.
                    onClosed: snoozeButton.forceActiveFocus(Qt.PopupFocusReason)
                    MenuItem { objectName: "snooze-1"; text: "Snooze 1 hour"; onTriggered: view.pane.snooze(1) }
                    MenuItem { objectName: "snooze-4"; text: "Snooze 4 hours"; onTriggered: view.pane.snooze(4) }
                    MenuItem { objectName: "snooze-24"; text: "Snooze 24 hours"; onTriggered: view.pane.snooze(24) }
                }
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: HalvernDesign.separator
        }
    }

    ScrollView {
        id: scroll
        objectName: "detailScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        // The pane takes the size it is given: its size never follows its content (whose
        // width is the pane's own and whose texts wrap), which would lay the host out
        // again and again.
        implicitWidth: 320
        implicitHeight: 240
        clip: true
        contentWidth: availableWidth
        contentHeight: content.implicitHeight + 32
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        // Always shown, as a slim handle that stays out of the content's way.
        ScrollBar.vertical: ScrollBar {
            parent: scroll
            x: scroll.width - width
            height: scroll.availableHeight
            policy: ScrollBar.AlwaysOn
            padding: 2
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: HalvernDesign.textTertiary
                opacity: parent.pressed ? 0.9 : 0.5
            }
            background: Item { implicitWidth: 10 }
        }

        ColumnLayout {
            id: content
            objectName: "detailContent"
            x: 16
            y: 16
            // Clear of the bar, which is always shown.
            width: scroll.availableWidth - 32 - scroll.ScrollBar.vertical.width
            spacing: 14

            ListView {
                id: alertRows
                objectName: "alertRows"
                Layout.fillWidth: true
                implicitHeight: contentHeight
                visible: count > 0
                interactive: false
                spacing: 8
                model: ListModel { id: alertModel }
                add: Transition {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing }
                    NumberAnimation { property: "y"; from: -24; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing }
                }
                remove: Transition {
                    NumberAnimation { property: "opacity"; to: 0; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing }
                    NumberAnimation { property: "y"; to: -24; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing }
                }
                displaced: Transition {
                    NumberAnimation { property: "y"; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing }
                }
                delegate: Rectangle {
                    id: alertRow
                    required property string symbol
                    required property int symbolColour
                    required property string text
                    required property int backgroundColour
                    required property real backgroundOpacity
                    objectName: "alert-" + symbol
                    width: ListView.view.width
                    implicitHeight: rowLayout.implicitHeight + 16
                    height: implicitHeight
                    radius: 8
                    color: HalvernDesign.dark, HalvernDesign.tokenColour(backgroundColour, backgroundOpacity)
                    RowLayout {
                        id: rowLayout
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.margins: 8
                        spacing: 8
                        SymbolIcon {
                            name: alertRow.symbol
                            size: 16
                            color: HalvernDesign.dark, HalvernDesign.tokenColour(alertRow.symbolColour)
                        }
                        Text {
                            objectName: "alertText"
                            Layout.fillWidth: true
                            text: alertRow.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: HalvernDesign.body
                            color: HalvernDesign.textPrimary
                        }
                    }
                }
            }

            BlockPlace {
                objectName: "heroPlace"
                Layout.fillWidth: true
                pane: view.pane
                document: view.documentOf("hero")
            }
            BlockPlace {
                objectName: "operatorPanelPlace"
                Layout.fillWidth: true
                pane: view.pane
                document: view.documentOf("operatorPanel")
            }

            SegmentedPicker {
                id: picker
                objectName: "sectionPicker"
                Layout.fillWidth: true
                label: "Detail section"
                model: view.pane ? view.pane.sections : []
                currentValue: view.pane ? view.pane.selectedSectionRaw : ""
                onActivated: value => view.pane.selectSection(value)
                onActiveFocusChanged: if (activeFocus) view.reveal(picker)
            }

            Repeater {
                model: view.shownBlocks
                delegate: GroupBox {
                    id: box
                    required property var modelData
                    readonly property bool titled: modelData.title !== ""
                    objectName: "block-" + modelData.name
                    Layout.fillWidth: true
                    visible: !(blockPlace.item && blockPlace.item.empty === true)
                    // Tab stops at each block, and the pane scrolls it into view.
                    focusPolicy: Qt.TabFocus
                    onActiveFocusChanged: if (activeFocus) view.reveal(box)
                    title: modelData.title
                    padding: titled ? 12 : 0
                    topPadding: titled ? (label.implicitHeight + 18) : 0
                    // An untitled block names itself (it carries its own titled group).
                    Accessible.name: title
                    label: Text {
                        x: 12
                        y: 8
                        visible: box.titled
                        text: box.title
                        textFormat: Text.PlainText
                        font: HalvernDesign.headline
                        color: HalvernDesign.textPrimary
                    }
                    background: Rectangle {
                        visible: box.titled || box.visualFocus
                        radius: 8
                        color: box.titled ? HalvernDesign.surfaceCard : "transparent"
                        border.width: box.visualFocus ? 2 : 1
                        border.color: box.visualFocus ? HalvernDesign.accent : HalvernDesign.separator
                    }
                    BlockPlace {
                        id: blockPlace
                        width: parent.width
                        pane: view.pane
                        document: view.documentOf(box.modelData.name)
                    }
                }
            }
        }
    }
}
