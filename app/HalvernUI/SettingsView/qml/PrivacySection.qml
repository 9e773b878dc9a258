// The privacy page: the tier the exports and support bundles read when they run.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

SettingsCard {
    id: page
    required property QtObject model
    required property QtObject settings
    property var pageStatus: null

    title: "Export privacy"
    subtitle: "Controls what leaves the machine in JSON exports and support bundles."
    status: pageStatus

    SettingsPicker {
        objectName: "privacyPicker"
        label: "Export privacy tier"
        store: page.settings
        key: "exportPrivacyTier"
        model: page.model.privacyTiers
    }
    Text {
        Layout.fillWidth: true
        text: "Redacted strips sensitive titles, paths, URLs, and commands. Operator keeps structural context while still hiding secrets. Full exports everything and is intended only for explicit troubleshooting."
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
}
