// The integrations page: where the engine finds its sources, the metrics export and the
// reputation lookups with their key. Fields write the store at once; the engine gets
// them on "Apply integration settings". The key is only ever drawn masked.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

SettingsCard {
    id: page
    required property QtObject model
    required property QtObject settings
    // {label, tone}: the page's status in the window.
    property var pageStatus: null

    title: "Integration endpoints"
    subtitle: "Endpoint fields are staged until you apply them."
    status: pageStatus

    readonly property bool pending: model.integrationsPending
    readonly property bool blocked: model.hasBlockingIntegrationValidationIssues

    // Each time the page shows, an empty draft takes the stored key.
    Component.onCompleted: model.loadStoredKeyIfEmpty()
    onVisibleChanged: if (visible) model.loadStoredKeyIfEmpty()

    // A text field over one setting that reports its focus as the window's focused field
    // and gives the focus up when that is cleared.
    component FocusedField: SettingsTextField {
        id: field
        property string fieldName
        objectName: "field-" + fieldName
        Layout.fillWidth: true
        store: page.settings
        UtilityTextInput.enabled: true
        onActiveFocusChanged: if (activeFocus) page.model.focusedField = fieldName
        Connections {
            target: page.model
            function onFocusedFieldChanged() {
                if (page.model.focusedField !== field.fieldName && field.activeFocus) field.focus = false;
            }
        }
    }
    component Help: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }

    SettingsNotice {
        objectName: "pendingNotice"
        visible: page.pending
        title: "Integration changes are pending"
        detail: "Apply these staged endpoint and telemetry changes before trusting capability status."
        color: HalvernDesign.statusWarning
    }
    SettingsNotice {
        objectName: "blockingNotice"
        visible: page.blocked
        title: "Some integration settings need attention"
        detail: "Fix the highlighted values before applying this page."
        color: HalvernDesign.statusError
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12

        SettingsSetupCard {
            title: "Browser tabs"
            subtitle: "Adds Chrome, Edge, or Chromium tab attribution when remote debugging is enabled."
            systemImage: "globe"
            badge: "Optional"
            color: HalvernDesign.statusReady
            FocusedField {
                fieldName: "chromiumEndpoint"
                key: "chromiumEndpoint"
                placeholderText: "http://127.0.0.1:9222/json/list"
                Accessible.name: "Browser debug endpoint"
            }
            Help { text: "Use a local /json or /json/list endpoint. Leave blank to disable browser attribution." }
            SettingsValidationList { issues: page.model.integrationIssues["chromiumEndpoint"] || [] }
        }
        SettingsSetupCard {
            title: "Docker"
            subtitle: "Lets Halvern group container activity with host processes."
            systemImage: "shippingbox"
            badge: "Optional"
            color: HalvernDesign.statusReady
            FocusedField {
                fieldName: "dockerSocketPath"
                key: "dockerSocketPath"
                placeholderText: "/var/run/docker.sock"
                Accessible.name: "Docker socket"
            }
            Help { text: "Leave blank to use the default Docker socket path." }
            SettingsValidationList { issues: page.model.integrationIssues["dockerSocketPath"] || [] }
        }
        SettingsSetupCard {
            title: "Verified helper"
            subtitle: "Enterprise-only access for capabilities that require a separately installed helper."
            systemImage: "lock.shield"
            badge: "Advanced"
            color: HalvernDesign.statusWarning
            SettingsSwitch {
                objectName: "helperSwitch"
                text: "Enable verified helper"
                store: page.settings
                key: "privilegedHelperEnabled"
            }
            FocusedField {
                fieldName: "privilegedHelperPath"
                key: "privilegedHelperPath"
                Accessible.name: "Verified helper path"
            }
            Help { text: "Enable only after installing the helper outside Halvern, owned by root and writable only by root." }
            SettingsValidationList { issues: page.model.integrationIssues["privilegedHelperPath"] || [] }
        }
        SettingsSetupCard {
            title: "Tarnel"
            subtitle: "Adds terminal tabs, repositories, branches, sessions, and AI-agent context."
            systemImage: "terminal"
            badge: "Recommended"
            color: HalvernDesign.statusSuccess
            FocusedField {
                fieldName: "tarnelEndpoint"
                key: "tarnelEndpoint"
                placeholderText: "Leave blank for auto-detect"
                Accessible.name: "Tarnel session socket"
            }
            Help { text: "Leave blank for the default local Tarnel socket. If set manually, use an absolute path." }
            SettingsValidationList { issues: page.model.integrationIssues["tarnelEndpoint"] || [] }
        }
        SettingsSetupCard {
            title: "Observability export"
            subtitle: "Sends Halvern host and process metrics to a local or enterprise collector."
            systemImage: "arrow.up.forward.circle"
            badge: "OTLP/HTTP"
            color: HalvernDesign.statusReady
            SettingsSwitch {
                objectName: "telemetrySwitch"
                text: "Enable observability export"
                store: page.settings
                key: "telemetryEnabled"
            }
            FocusedField {
                fieldName: "telemetryEndpoint"
                key: "telemetryEndpoint"
                placeholderText: "http://127.0.0.1:4318/v1/metrics"
                Accessible.name: "Metrics collector endpoint"
            }
            SettingsValidationList { issues: page.model.integrationIssues["telemetryEndpoint"] || [] }
            IntervalSlider {
                title: "Metrics export interval"
                store: page.settings
                key: "telemetryExportIntervalSeconds"
                from: 5
                to: 120
                step: 5
                decimals: 0; suffix: "s"
                valueWidth: 44
                note: "Exports host and entity gauges to an OTLP/HTTP metrics collector."
            }
        }
        SettingsSetupCard {
            title: "Binary reputation"
            subtitle: "Checks applications not from a package with network activity against VirusTotal."
            systemImage: "checkmark.shield"
            badge: "VirusTotal"
            color: HalvernDesign.statusWarning
            SettingsSwitch {
                objectName: "reputationSwitch"
                text: "Enable VirusTotal reputation"
                store: page.settings
                key: "binaryReputationEnabled"
            }
            TextField {
                id: keyField
                objectName: "reputationKeyField"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                UtilityTextInput.enabled: true
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                placeholderText: "Paste your VirusTotal API key"
                Accessible.name: "VirusTotal API key"
                font: HalvernDesign.body
                selectByMouse: true
                enabled: page.settings !== null && page.settings.binaryReputationEnabled
                text: page.model.virusTotalKeyDraft
                onTextEdited: page.model.virusTotalKeyDraft = text
            }
            Text {
                objectName: "keyringError"
                Layout.fillWidth: true
                visible: page.model.keyringError.length > 0
                text: page.model.keyringError
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.statusError
                wrapMode: Text.Wrap
            }
            Help { text: "Only the file's SHA-256 is sent — never the file, its path, or any host context. Files from Debian packages are never checked. The key is stored in your login keyring." }
            AbstractButton {
                id: signUp
                objectName: "reputationSignUpLink"
                text: "Get a free VirusTotal API key"
                Accessible.role: Accessible.Link
                onClicked: page.model.openReputationSignUp()
                contentItem: Text {
                    text: signUp.text
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.underline: signUp.hovered || signUp.activeFocus
                    color: HalvernDesign.accent
                }
            }
        }
    }

    RowLayout {
        spacing: 8
        Button {
            objectName: "applyIntegrations"
            text: "Apply integration settings"
            highlighted: true
            enabled: !page.blocked
            onClicked: {
                page.model.focusedField = "";
                page.model.applyIntegrationAndTelemetrySettings();
            }
        }
        Button {
            objectName: "sendTestMetrics"
            text: "Send test metrics"
            enabled: !page.blocked
            onClicked: page.model.sendTestMetrics()
        }
    }
    Text {
        objectName: "applyConfirmation"
        Layout.fillWidth: true
        visible: page.model.applyConfirmation.length > 0
        text: page.model.applyConfirmation
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: (HalvernDesign.dark, HalvernDesign.tokenColour(page.model.applyConfirmationTone))
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "verificationLine"
        Layout.fillWidth: true
        visible: page.model.telemetryVerificationLine.length > 0
        text: page.model.telemetryVerificationLine
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: page.model.telemetryVerificationFailed ? HalvernDesign.statusWarning : HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
}
