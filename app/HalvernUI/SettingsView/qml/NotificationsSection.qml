// The notifications section: the master switch, the authorization the desktop's
// notification server gave, the threshold, the five categories (usable while
// notifications are off; the state takes them over at the next apply), the snoozes still
// running with a button to clear each, and a re-check that applies the settings again.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

SettingsCard {
    id: section
    required property QtObject settings
    required property QtObject appState

    title: "Friction alerts"
    subtitle: "Notify when a process group crosses your attention threshold."

    NotificationAuthorization {
        id: authorization
        appState: section.appState
        settings: section.settings
    }
    ActiveSnoozeList {
        id: snoozes
        appState: section.appState
    }

    SettingsSwitch {
        objectName: "notificationsSwitch"
        text: "Enable notifications"
        store: section.settings
        key: "notificationsEnabled"
    }
    Text {
        objectName: "authorizationLine"
        Layout.fillWidth: true
        text: "Authorization: " + authorization.status
        textFormat: Text.PlainText
        font.family: HalvernDesign.monospacedFamily
        font.pointSize: HalvernDesign.caption.pointSize
        color: HalvernDesign.textSecondary
    }
    IntervalSlider {
        objectName: "thresholdRow"
        title: "Friction notification threshold"
        store: section.settings; key: "frictionNotificationThreshold"
        from: 10; to: 100; step: 5; decimals: 0; valueWidth: 34
        note: "Notify when an app's friction score exceeds this threshold."
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            text: "Alert categories"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        SettingsSwitch { objectName: "notifyThermal"; text: "Thermal & throttle"; store: section.settings; key: "notifyThermal" }
        SettingsSwitch { objectName: "notifyRegression"; text: "Regressions"; store: section.settings; key: "notifyRegression" }
        SettingsSwitch { objectName: "notifyRestartLoop"; text: "Restart loops"; store: section.settings; key: "notifyRestartLoop" }
        SettingsSwitch { objectName: "notifyNetwork"; text: "New network connections"; store: section.settings; key: "notifyNetwork" }
        SettingsSwitch { objectName: "notifyAgentBudget"; text: "AI agent budgets"; store: section.settings; key: "notifyAgentBudget" }
    }
    Text {
        Layout.fillWidth: true
        text: "Categories require notifications to be enabled above. Each app is rate-limited; use \"Snooze alerts\" in an app's detail view to mute it temporarily."
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        objectName: "snoozedApps"
        Layout.fillWidth: true
        visible: snoozes.count > 0
        spacing: 8
        Text {
            text: "Snoozed apps"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        Repeater {
            model: snoozes
            delegate: RowLayout {
                required property string bundleId
                required property string name
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: parent.name
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                Button {
                    objectName: "clearSnooze-" + parent.bundleId
                    text: "Clear"
                    flat: true
                    onClicked: snoozes.clear(parent.bundleId)
                }
            }
        }
    }
    Button {
        objectName: "recheckPermission"
        text: "Re-check notification permission"
        onClicked: authorization.recheck()
    }
}
