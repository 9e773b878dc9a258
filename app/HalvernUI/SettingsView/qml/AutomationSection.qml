// The automation section: one block per rule of the editor's working copy, "Add rule"
// and "Save rules", and the note. Shown, it loads the saved rules when the working copy
// is empty. Every field writes its row in place, so a field keeps its focus while typed
// into; the threshold is read when editing finishes (Return or leaving the field).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

SettingsCard {
    id: section
    required property QtObject model
    readonly property QtObject editor: model.automationEditor
    readonly property alias rules: rulesColumn

    title: "Event automations"
    subtitle: "Run a shortcut (an executable in ~/.config/Halvern/shortcuts) or shell command when a matching timeline event appears."
    status: section.model.statuses["automation"] || null

    Component.onCompleted: editor.loadIfEmpty()
    onVisibleChanged: if (visible) editor.loadIfEmpty()

    // A checkable menu entry whose mark is the symbol font's check mark.
    component CheckMenuItem: MenuItem {
        id: checkItem
        checkable: true
        indicator: SymbolIcon {
            x: checkItem.mirrored ? checkItem.width - width - checkItem.rightPadding : checkItem.leftPadding
            y: checkItem.topPadding + (checkItem.availableHeight - height) / 2
            width: 20
            height: 20
            name: "checkmark"
            size: 16
            opacity: checkItem.checked ? 1 : 0
            color: HalvernDesign.textPrimary
        }
    }
    component Hint: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textTertiary
        wrapMode: Text.Wrap
    }
    // A menu button over choices [{value, label}] showing the label of current (a raw
    // value); a value that no entry has shows empty until one is picked.
    component ChoicePicker: SettingsButton {
        id: picker
        property string title
        property string current
        property var choices: []
        signal picked(string value)
        readonly property int currentIndex: {
            for (let i = 0; i < picker.choices.length; ++i) {
                if (picker.choices[i].value === picker.current) return i;
            }
            return -1;
        }
        text: (currentIndex >= 0 ? choices[currentIndex].label : "") + "  \u25BE"
        Accessible.name: title
        onClicked: choiceMenu.open()
        Menu {
            id: choiceMenu
            y: picker.height
            onOpened: currentIndex = Math.max(0, picker.currentIndex)
            Instantiator {
                model: picker.choices
                delegate: CheckMenuItem {
                    required property var modelData
                    required property int index
                    objectName: "choice-" + modelData.value
                    text: modelData.label
                    checked: index === picker.currentIndex
                    onTriggered: {
                        picker.picked(modelData.value);
                        checked = Qt.binding(() => index === picker.currentIndex);
                    }
                }
                onObjectAdded: (index, object) => choiceMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => choiceMenu.removeItem(object)
            }
        }
    }
    component PickerRow: RowLayout {
        property alias title: caption.text
        spacing: 6
        Text {
            id: caption
            textFormat: Text.PlainText
            font: HalvernDesign.body
            color: HalvernDesign.textPrimary
        }
    }

    Text {
        objectName: "automationEmpty"
        Layout.fillWidth: true
        visible: section.editor.count === 0
        text: "No automation rules yet. Add one to react to launches, exits, anomalies, thermal/friction shifts, or a process not from a package opening a network connection."
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        id: rulesColumn
        Layout.fillWidth: true
        spacing: 10
        visible: section.editor.count > 0

        Repeater {
            model: section.editor
            delegate: Rectangle {
                id: block
                required property var model
                required property int index
                objectName: "ruleBlock-" + index
                Layout.fillWidth: true
                implicitHeight: blockColumn.implicitHeight + 20
                radius: 8
                color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.06)

                ColumnLayout {
                    id: blockColumn
                    x: 10
                    y: 10
                    width: block.width - 20
                    spacing: 8

                    // 1. On, name, delete.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Switch {
                            objectName: "ruleEnabled"
                            // Shows only the row's value; a press asks for the other one.
                            checkable: false
                            checked: block.model.enabled
                            onClicked: block.model.enabled = !block.model.enabled
                            Accessible.name: "Enabled"
                        }
                        SettingsTextField {
                            objectName: "ruleName"
                            Layout.fillWidth: true
                            placeholderText: "Rule name"
                            store: block.model
                            key: "name"
                        }
                        ToolButton {
                            objectName: "ruleDelete"
                            flat: true
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: "Delete rule"
                            contentItem: SymbolIcon {
                                name: "trash"
                                size: 16
                                color: HalvernDesign.statusError
                            }
                            onClicked: section.editor.deleteRule(block.model.ruleId)
                        }
                    }
                    // 2. When, title filter.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PickerRow {
                            title: "When"
                            Layout.maximumWidth: 220
                            ChoicePicker {
                                objectName: "ruleEvent"
                                title: "When"
                                Layout.fillWidth: true
                                choices: section.editor.eventChoices
                                current: block.model.event
                                onPicked: (value) => block.model.event = value
                            }
                        }
                        SettingsTextField {
                            objectName: "ruleTitle"
                            Layout.fillWidth: true
                            placeholderText: "title contains (optional)"
                            store: block.model
                            key: "titleContains"
                        }
                    }
                    // 3. Action and its value.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        PickerRow {
                            title: "Action"
                            Layout.maximumWidth: 200
                            ChoicePicker {
                                objectName: "ruleAction"
                                title: "Action"
                                Layout.fillWidth: true
                                choices: section.editor.actionChoices
                                current: block.model.actionKind
                                onPicked: (value) => block.model.actionKind = value
                            }
                        }
                        SettingsTextField {
                            objectName: "ruleValue"
                            Layout.fillWidth: true
                            placeholderText: block.model.valuePlaceholder
                            store: block.model
                            key: "actionValue"
                            font.family: HalvernDesign.monospacedFamily
                            font.pixelSize: 11
                        }
                    }
                    // 4. Network connections: signing classes and remote host.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        visible: block.model.supportsConnection
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            SettingsButton {
                                id: signingButton
                                objectName: "ruleSigning"
                                Layout.maximumWidth: 220
                                text: "Signing: " + block.model.signingSummary
                                onClicked: signingMenu.open()
                                Menu {
                                    id: signingMenu
                                    objectName: "signingMenu"
                                    y: signingButton.height
                                    onOpened: if (count > 0) currentIndex = 0
                                    Instantiator {
                                        model: section.editor.signingChoices
                                        delegate: CheckMenuItem {
                                            required property var modelData
                                            objectName: "signing-" + modelData.value
                                            text: modelData.label
                                            checked: block.model.signingClasses.indexOf(modelData.value) >= 0
                                            onTriggered: {
                                                section.editor.toggleSigningClass(block.index, modelData.value);
                                                checked = Qt.binding(() => block.model.signingClasses.indexOf(modelData.value) >= 0);
                                            }
                                        }
                                        onObjectAdded: (index, object) => signingMenu.insertItem(index, object)
                                        onObjectRemoved: (index, object) => signingMenu.removeItem(object)
                                    }
                                }
                            }
                            SettingsTextField {
                                objectName: "ruleHost"
                                Layout.fillWidth: true
                                placeholderText: "remote host contains (optional)"
                                store: block.model
                                key: "remoteHostContains"
                            }
                        }
                        Hint {
                            text: "Fires when a process whose signing class matches opens a connection to a matching host. Requires the privileged helper; connections are sampled, not blocked."
                        }
                    }
                    // 5. Agent budgets: metric and threshold.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        visible: block.model.supportsBudget
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            PickerRow {
                                title: "Metric"
                                Layout.maximumWidth: 220
                                ChoicePicker {
                                    objectName: "ruleMetric"
                                    title: "Metric"
                                    Layout.fillWidth: true
                                    choices: section.editor.metricChoices
                                    current: block.model.budgetMetric
                                    onPicked: (value) => block.model.budgetMetric = value
                                }
                            }
                            TextField {
                                id: thresholdField
                                objectName: "ruleThreshold"
                                Layout.preferredWidth: 120
                                Layout.maximumWidth: 120
                                placeholderText: "threshold"
                                text: block.model.thresholdText
                                inputMethodHints: Qt.ImhFormattedNumbersOnly
                                UtilityTextInput.enabled: true
                                font: HalvernDesign.body
                                selectByMouse: true
                                onEditingFinished: {
                                    block.model.thresholdText = text;
                                    // A refused text shows the kept value again.
                                    text = Qt.binding(() => block.model.thresholdText);
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Hint {
                            text: "Fires when an AI agent's rate exceeds the threshold (the rate is derived from recent persisted history). Use the title field above to scope to an agent name (blank = any agent)."
                        }
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "addRule"
            text: "Add rule"
            icon.width: 0
            font: HalvernDesign.body
            contentItem: Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 14
                    color: HalvernDesign.textPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Add rule"
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.textPrimary
                }
            }
            onClicked: section.editor.addRule()
        }
        Item { Layout.fillWidth: true }
        SettingsButton {
            objectName: "saveRules"
            text: "Save rules"
            highlighted: true
            onClicked: section.editor.save()
        }
    }

    Hint {
        text: "Rules evaluate on each refresh while Halvern is running; background-only execution is not yet supported."
    }
}
