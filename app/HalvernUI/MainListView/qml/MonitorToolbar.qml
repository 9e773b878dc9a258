// The list's toolbar: the mode picker, the sort and origin menus, the search field, the
// advanced filter's place and the grouping indicator. `model` is the MainListViewModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

RowLayout {
    id: toolbar
    required property MainListViewModel model
    property alias searchField: search
    spacing: 6

    // One look for both menu labels and the search field.
    component Chip: Rectangle {
        radius: 8
        color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.06)
        border.width: activeFocusShown ? 1 : 0
        border.color: HalvernDesign.accent
        property bool activeFocusShown: false
    }

    // A choice rebuilds the items (their checkmarks follow the model), which takes the
    // triggered item out before the menu sees it: so the menu closes itself first.
    component ChoiceMenu: Menu {
        id: choiceMenu
        property var choices: []
        signal chosen(string identifier)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Instantiator {
            model: choiceMenu.choices
            delegate: MenuItem {
                required property var modelData
                objectName: "choice-" + modelData.identifier
                text: modelData.title
                checkable: true
                checked: modelData.checked
                onTriggered: {
                    choiceMenu.close();
                    choiceMenu.chosen(modelData.identifier);
                }
            }
            onObjectAdded: (index, object) => choiceMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => choiceMenu.removeItem(object)
        }
    }

    // 1. Grouped or flat, by symbol only: the one control of the grouping, and the grouping is
    // all it changes. Its symbols say so, a tree and a list; a grid would promise a layout.
    Row {
        id: modePicker
        objectName: "modePicker"
        Layout.preferredWidth: 80
        Repeater {
            model: [{mode: "grouped", symbol: "list.bullet.indent", help: "Grouped"}, {mode: "flat", symbol: "list.bullet", help: "Flat"}]
            delegate: AbstractButton {
                id: segment
                required property var modelData
                objectName: "mode-" + modelData.mode
                width: 40
                height: 22
                focusPolicy: Qt.StrongFocus
                checkable: true
                checked: toolbar.model.listMode === modelData.mode
                Accessible.name: modelData.help
                onClicked: toolbar.model.listMode = modelData.mode
                background: Rectangle {
                    radius: 6
                    color: segment.checked ? Qt.rgba(HalvernDesign.accent.r, HalvernDesign.accent.g, HalvernDesign.accent.b, 0.18)
                                           : Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.06)
                    border.width: segment.visualFocus ? 1 : 0
                    border.color: HalvernDesign.accent
                }
                contentItem: SymbolIcon {
                    name: segment.modelData.symbol
                    size: 14
                    color: segment.checked ? HalvernDesign.accent : HalvernDesign.textSecondary
                }
                PlainToolTip { text: segment.modelData.help; shown: segment.hovered }
            }
        }
    }

    // 2. The sort menu.
    AbstractButton {
        id: sortButton
        objectName: "sortMenuButton"
        focusPolicy: Qt.StrongFocus
        implicitWidth: sortLabel.implicitWidth + 16
        implicitHeight: sortLabel.implicitHeight + 8
        Accessible.name: "Sort: " + toolbar.model.sortTitle
        onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
        background: Chip { activeFocusShown: sortButton.visualFocus }
        contentItem: Item {
            Row {
                id: sortLabel
                anchors.centerIn: parent
                spacing: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: toolbar.model.sortTitle
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textSecondary
                }
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "chevron.down"; size: 11; color: HalvernDesign.textSecondary }
            }
        }
        ChoiceMenu {
            id: sortMenu
            objectName: "sortMenu"
            choices: toolbar.model.sortMenu
            onChosen: identifier => toolbar.model.sortKey = identifier
        }
    }

    // 3. The origin menu, in the accent colour while it narrows the list.
    AbstractButton {
        id: originButton
        objectName: "originMenuButton"
        readonly property color tint: toolbar.model.originFilter === "all" ? HalvernDesign.textSecondary : HalvernDesign.accent
        focusPolicy: Qt.StrongFocus
        implicitWidth: originLabel.implicitWidth + 16
        implicitHeight: originLabel.implicitHeight + 8
        Accessible.name: toolbar.model.originMenuLabel
        onClicked: originMenu.popup(originButton, 0, originButton.height)
        background: Chip { activeFocusShown: originButton.visualFocus }
        contentItem: Item {
            Row {
                id: originLabel
                anchors.centerIn: parent
                spacing: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "point.3.connected.trianglepath.dotted"; size: 12; color: originButton.tint }
                Text {
                    objectName: "originMenuLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: toolbar.model.originMenuLabel
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.Medium
                    color: originButton.tint
                }
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "chevron.down"; size: 11; color: originButton.tint }
            }
        }
        ChoiceMenu {
            id: originMenu
            objectName: "originMenu"
            choices: toolbar.model.originMenu
            onChosen: identifier => toolbar.model.chooseOriginFilter(identifier)
        }
    }

    // 4. The search field, at most 190 wide; Return or Escape hands the keys back. A query
    // that cannot be read marks it; the section says why below.
    Chip {
        objectName: "searchChip"
        readonly property bool invalid: toolbar.model.searchError.length > 0
        Layout.maximumWidth: 190
        Layout.preferredWidth: 190
        implicitHeight: search.implicitHeight + 8
        activeFocusShown: search.activeFocus
        border.width: invalid || activeFocusShown ? 1 : 0
        border.color: invalid ? HalvernDesign.statusError : HalvernDesign.accent
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 4
            SymbolIcon { name: "magnifyingglass"; size: 12; color: HalvernDesign.textTertiary }
            TextField {
                id: search
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "Search\u2026  origin:cli  cpu>50  path:/usr/bin"
                placeholderTextColor: HalvernDesign.textTertiary
                color: HalvernDesign.textPrimary
                font: HalvernDesign.caption
                selectByMouse: true
                padding: 0
                background: null
                text: toolbar.model.searchText
                onTextEdited: toolbar.model.searchText = text
                onActiveFocusChanged: toolbar.model.searchFieldFocused = activeFocus
                Keys.onReturnPressed: toolbar.model.searchFieldFocused = false
                Keys.onEnterPressed: toolbar.model.searchFieldFocused = false
                Keys.onEscapePressed: toolbar.model.searchFieldFocused = false
                UtilityTextInput.enabled: true
                Accessible.description: toolbar.model.searchError
            }
        }
    }

    // 5. The advanced filter.
    Item {
        objectName: "advancedFilterSlot"
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        AdvancedFilterButton { filterModel: toolbar.model.advancedFilter }
    }

    // 6. While a grouping runs. Each refresh regroups in a moment; an indicator that came
    // and went for those would draw its fades on every refresh, so it shows only for a
    // grouping still running after the model's pause.
    readonly property bool groupingShown: model.listMode === "grouped" && model.isGroupingLong
    Row {
        objectName: "groupingIndicator"
        spacing: 5
        visible: opacity > 0
        opacity: toolbar.groupingShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: HalvernDesign.motionQuick } }
        Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Grouping\u2026"
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textTertiary
        }
    }

    Item { Layout.fillWidth: true }
}
