// The advanced section: a row per capability the engine reports (state and health,
// detail, what is lost and what to do, the request or refresh button and the time of the
// last check), and the two resets. Details are the engine's text and show literally.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

ColumnLayout {
    id: section
    required property QtObject model

    Layout.fillWidth: true
    spacing: 24

    function colourOf(token) { return HalvernDesign.dark, HalvernDesign.tokenColour(token) }

    component Line: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }

    SettingsCard {
        objectName: "capabilitiesCard"
        title: "Capabilities"
        subtitle: "Richer integrations stay behind explicit capability gates."
        status: section.model.statuses["advanced"] || null

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Repeater {
                model: RowsModel { rows: section.model.capabilityRows }
                delegate: SettingsRowCard {
                    id: row
                    required property var modelData
                    objectName: "capability-" + modelData.kind
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            font: HalvernDesign.headline
                            color: HalvernDesign.textPrimary
                            elide: Text.ElideRight
                        }
                        SettingsBadge {
                            objectName: "capabilityState"
                            label: row.modelData.stateLabel
                            color: section.colourOf(row.modelData.stateTone)
                        }
                        SettingsBadge {
                            objectName: "capabilityHealth"
                            label: row.modelData.healthLabel
                            color: section.colourOf(row.modelData.healthTone)
                        }
                    }
                    Line {
                        objectName: "capabilityDetail"
                        text: row.modelData.detail
                    }
                    Line {
                        text: row.modelData.consequence
                        color: HalvernDesign.textPrimary
                    }
                    Line {
                        text: row.modelData.remediation
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                    }
                    RowLayout {
                        spacing: 10
                        SettingsButton {
                            objectName: "capabilityAction"
                            text: row.modelData.buttonTitle
                            highlighted: true
                            onClicked: section.model.performCapabilityRowAction(row.modelData.kind)
                        }
                        Text {
                            text: row.modelData.updatedAt
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption2
                            color: HalvernDesign.textTertiary
                        }
                    }
                }
            }
        }
    }

    SettingsCard {
        objectName: "resetCard"
        title: "Reset"
        subtitle: "Restore defaults or clear local Halvern data."

        Line {
            text: "Restores defaults immediately, stops launch-at-login, disables automatic AI-client registration, and applies runtime, integration, notification, and telemetry defaults."
        }
        WarningButton {
            objectName: "resetToDefaults"
            text: "Reset to defaults"
            font: HalvernDesign.body
            onClicked: section.model.resetToDefaults()
        }
        SettingDivider { Layout.fillWidth: true }
        Line {
            text: "Use this before sharing a support machine or after a heavy preview run. It clears persisted history and diagnostics, resets settings, and leaves exported files and third-party MCP client configuration untouched."
        }
        WarningButton {
            objectName: "resetLocalData"
            text: "Reset Halvern local data"
            highlighted: true
            font: HalvernDesign.body
            onClicked: section.model.showResetLocalDataConfirmation = true
        }
        Line {
            objectName: "resetConfirmation"
            visible: section.model.applyConfirmation.length > 0
            text: section.model.applyConfirmation
            color: section.colourOf(section.model.applyConfirmationTone)
        }
    }
}
