// The advanced filter's button and its popover: an expression the engine evaluates per
// process, Apply (also Return; Shift+Return breaks the line) and Clear; Escape closes.
// The popover stays open after Apply and Clear, and shows the expression, summary or
// error of the last evaluation when opened again.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

SidePanelButton {
    id: button
    // The AdvancedFilterModel.
    property var filterModel
    readonly property alias popup: popover

    objectName: "advancedFilterButton"
    symbol: filterModel ? filterModel.symbol : "line.3.horizontal.decrease.circle"
    symbolSize: 16
    tint: filterModel && filterModel.active ? HalvernDesign.accent : HalvernDesign.textSecondary
    helpText: filterModel ? filterModel.helpText : ""
    onClicked: filterModel.toggle()

    Connections {
        target: button.filterModel ? button.filterModel : null
        ignoreUnknownSignals: true
        function onShowAdvancedFilterChanged() {
            if (button.filterModel.showAdvancedFilter) popover.open(); else popover.close();
        }
    }

    Popup {
        id: popover
        objectName: "advancedFilterPopover"
        y: button.height + 4
        x: Math.min(0, button.width - width)
        width: 320
        padding: 14
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onOpened: expression.forceActiveFocus()
        onClosed: if (button.filterModel) button.filterModel.showAdvancedFilter = false
        background: Rectangle {
            color: HalvernDesign.windowBackground
            border.color: HalvernDesign.separator
            radius: 8
        }

        contentItem: ColumnLayout {
            spacing: 10
            Text {
                text: "Advanced filter"
                textFormat: Text.PlainText
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Boolean expression evaluated per process. Fields: name, path, cmd, user, cwd, entity, application, badges, pid, cpu, mem, mem_mb, threads, energy, friction."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            TextArea {
                id: expression
                objectName: "advancedFilterExpression"
                readonly property real lineHeight: fontMetrics.lineSpacing
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(contentHeight, 2 * lineHeight), 4 * lineHeight)
                                        + topPadding + bottomPadding
                placeholderText: 'cpu > 20 && name.contains("Helper")'
                text: button.filterModel ? button.filterModel.advancedFilterText : ""
                onTextChanged: if (button.filterModel && button.filterModel.advancedFilterText !== text) button.filterModel.advancedFilterText = text
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                // Nothing the input method learns from an expression.
                inputMethodHints: Qt.ImhSensitiveData
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: 11
                color: HalvernDesign.textPrimary
                placeholderTextColor: HalvernDesign.textTertiary
                // An expression the engine could not read or evaluate marks the field.
                readonly property bool invalid: button.filterModel ? button.filterModel.errorText.length > 0 : false
                Accessible.description: button.filterModel ? button.filterModel.errorText : ""
                background: Rectangle {
                    objectName: "advancedFilterFrame"
                    color: "transparent"
                    radius: 4
                    border.width: 1
                    border.color: expression.invalid ? HalvernDesign.statusError
                                                     : expression.activeFocus ? HalvernDesign.accent : HalvernDesign.separator
                }
                FontMetrics { id: fontMetrics; font: expression.font }
                UtilityTextInput.enabled: true
                Keys.onReturnPressed: (event) => {
                    if (event.modifiers === Qt.NoModifier) {
                        button.filterModel.apply();
                        event.accepted = true;
                    } else {
                        event.accepted = false;
                    }
                }
                Keys.onEnterPressed: (event) => {
                    if (event.modifiers === Qt.KeypadModifier) {
                        button.filterModel.apply();
                        event.accepted = true;
                    } else {
                        event.accepted = false;
                    }
                }
                Keys.onEscapePressed: popover.close()
            }
            RowLayout {
                objectName: "advancedFilterError"
                Layout.fillWidth: true
                visible: button.filterModel ? button.filterModel.errorText.length > 0 : false
                spacing: 4
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    size: 12
                    color: HalvernDesign.toneFriction
                }
                Text {
                    Layout.fillWidth: true
                    text: button.filterModel ? button.filterModel.errorText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption
                    color: HalvernDesign.toneFriction
                }
            }
            Text {
                objectName: "advancedFilterSummary"
                visible: button.filterModel ? button.filterModel.errorText.length === 0
                                              && button.filterModel.summary.length > 0 : false
                text: button.filterModel ? button.filterModel.summary : ""
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            RowLayout {
                spacing: 8
                SidePanelButton {
                    objectName: "advancedFilterApply"
                    text: "Apply"
                    onClicked: button.filterModel.apply()
                }
                SidePanelButton {
                    objectName: "advancedFilterClear"
                    text: "Clear"
                    tint: HalvernDesign.textSecondary
                    enabled: button.filterModel ? button.filterModel.canClear : false
                    onClicked: button.filterModel.clear()
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
