// The updates page: whether this build checks for signed releases, and a check on
// demand. Nothing here downloads or runs anything itself.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

SettingsCard {
    id: page
    property QtObject updater
    property var pageStatus: null
    readonly property bool configured: updater !== null && updater.isConfigured

    title: "Direct-download updates"
    subtitle: "Verified release checks for direct-download builds; Debian packages update through the package manager."
    status: pageStatus

    Text {
        objectName: "updateStatusMessage"
        Layout.fillWidth: true
        visible: text.length > 0
        text: page.updater !== null ? page.updater.statusMessage : ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
    Button {
        objectName: "checkForUpdates"
        text: "Check for Updates"
        enabled: page.configured
        onClicked: page.updater.checkForUpdates()
    }
    Text {
        Layout.fillWidth: true
        text: "Development and Debian builds keep update checks off; a release build turns them on when it carries the update feed address and public key."
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
}
