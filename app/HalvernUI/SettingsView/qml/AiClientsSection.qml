// The AI clients page: automatic registration at launch, registration and refresh, the
// outcome of the last one, and a row per supported client with its state, its details
// and the buttons that apply to it. Everything a client reports is shown as plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

SettingsCard {
    id: page
    required property QtObject model
    required property QtObject settings
    property var pageStatus: null

    title: "Local AI client MCP access"
    subtitle: "Halvern can register its bundled MCP proxy for supported local agents."
    status: pageStatus

    SettingsSwitch {
        objectName: "autoRegisterSwitch"
        text: "Auto-register supported AI clients on launch"
        store: page.settings
        key: "autoRegisterLocalMcpClientsEnabled"
    }
    Text {
        Layout.fillWidth: true
        text: "Off by default. Manual registration is safer for shared machines."
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
    RowLayout {
        spacing: 8
        Button {
            objectName: "registerClients"
            text: "Register supported clients"
            highlighted: true
            onClicked: page.model.registerSupportedClients()
        }
        Button {
            objectName: "refreshClients"
            text: "Refresh client status"
            onClicked: page.model.refreshClientStatuses()
        }
    }
    Text {
        objectName: "registrationMessage"
        Layout.fillWidth: true
        visible: page.model.registrationMessage.length > 0
        text: page.model.registrationMessage
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: (HalvernDesign.dark, HalvernDesign.tokenColour(page.model.registrationMessageTone))
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: RowsModel { rows: page.model.clientRows }
            delegate: SettingsRowCard {
                id: clientRow
                required property var modelData
                objectName: "client-" + modelData.id
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        objectName: "clientName"
                        text: clientRow.modelData.displayName
                        textFormat: Text.PlainText
                        font: HalvernDesign.headline
                        color: HalvernDesign.textPrimary
                        elide: Text.ElideRight
                        Layout.maximumWidth: clientRow.width - clientBadge.implicitWidth - 8
                    }
                    SettingsBadge {
                        id: clientBadge
                        objectName: "clientBadge"
                        label: clientRow.modelData.badge
                        color: (HalvernDesign.dark, HalvernDesign.tokenColour(clientRow.modelData.badgeTone))
                    }
                    Item { Layout.fillWidth: true }
                }
                Text {
                    objectName: "clientDetail"
                    Layout.fillWidth: true
                    text: clientRow.modelData.detail
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    wrapMode: Text.Wrap
                }
                TextEdit {
                    objectName: "clientConfigPath"
                    Layout.fillWidth: true
                    visible: clientRow.modelData.configPath.length > 0
                    text: clientRow.modelData.configPath
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnPress: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: HalvernDesign.caption.pointSize
                    color: HalvernDesign.textTertiary
                    selectionColor: HalvernDesign.accent
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "clientRegister"
                        visible: clientRow.modelData.showsRegister
                        text: "Register"
                        onClicked: page.model.registerSupportedClients()
                    }
                    Button {
                        objectName: "clientCopy"
                        visible: clientRow.modelData.showsCopy
                        text: "Copy MCP snippet"
                        onClicked: page.model.copyClientSnippet(clientRow.modelData.id)
                    }
                }
            }
        }
    }
}
