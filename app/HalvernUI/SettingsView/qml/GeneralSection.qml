// The general section: appearance, window and launch behaviour, energy figures. Every
// control shows the store's value; launch at login shows what the autostart entry holds,
// so a refused request flips the switch back and shows the store's error under it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

ColumnLayout {
    id: section
    required property QtObject settings
    // {label, tone} of the section's status.
    property var status: null

    Layout.fillWidth: true
    spacing: 20

    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
    component Heading: Text {
        textFormat: Text.PlainText
        font: HalvernDesign.headline
        color: HalvernDesign.textPrimary
    }

    SettingsCard {
        title: "Appearance"
        subtitle: "Controls the app chrome immediately."
        status: section.status
        SettingsPicker {
            objectName: "appearancePicker"
            label: "Appearance"
            store: section.settings
            key: "appearanceMode"
            model: SettingsRules.appearanceEntries()
        }
    }

    SettingsCard {
        title: "Window and launch behavior"
        subtitle: "Small controls that change how Halvern shows up on Linux."
        SettingsSwitch {
            objectName: "trayIconSwitch"
            text: "Show tray icon"
            store: section.settings
            key: "showMenuBarExtra"
        }
        SettingsSwitch {
            objectName: "operatorSafeSwitch"
            text: "Operator-safe mode for History and Timeline"
            store: section.settings
            key: "operatorSafeModeEnabled"
        }
        Caption {
            text: "Heavy History and Timeline views start from summaries first, smaller visible windows, and manual expansion for large detail lists."
        }
        SettingDivider {}
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            readonly property int placement: section.settings !== null ? section.settings.monitorMetricCardPlacement : 0
            Heading { text: "Monitor metric rings" }
            SettingsPicker {
                objectName: "placementPicker"
                label: "Metric ring placement"
                store: section.settings
                key: "monitorMetricCardPlacement"
                model: SettingsRules.placementEntries()
            }
            ComboBox {
                id: focusBox
                objectName: "focusedRingBox"
                Accessible.name: "Focused ring"
                Layout.preferredWidth: 200
                textRole: "title"
                valueRole: "value"
                model: SettingsRules.focusEntries()
                enabled: SettingsRules.supportsFocusedMetric(parent.placement)
                currentIndex: section.settings !== null ? SettingsRules.focusIndex(section.settings.monitorMetricCardFocus) : -1
                onActivated: (index) => {
                    if (section.settings !== null) section.settings.monitorMetricCardFocus = model[index].value;
                    currentIndex = Qt.binding(() => section.settings !== null
                        ? SettingsRules.focusIndex(section.settings.monitorMetricCardFocus) : -1);
                }
            }
            Caption {
                objectName: "placementCaption"
                text: SettingsRules.ringPlacementCaption(parent.placement)
            }
        }
        SettingDivider {}
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Heading { text: "UI refresh interval" }
            SettingsPicker {
                objectName: "refreshPicker"
                label: "UI refresh interval"
                store: section.settings
                key: "refreshIntervalSeconds"
                model: SettingsRules.refreshIntervalEntries()
            }
            Caption {
                text: "How often the Linux UI asks the engine for a newer snapshot. Engine collection cadence is controlled separately."
            }
        }
        SettingDivider {}
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Switch {
                id: loginSwitch
                objectName: "launchAtLoginSwitch"
                text: "Launch at login"
                checkable: false
                enabled: section.settings !== null
                checked: section.settings !== null && section.settings.launchAtLoginEnabled
                onClicked: section.settings.setLaunchAtLogin(!section.settings.launchAtLoginEnabled)
                contentItem: Text {
                    leftPadding: loginSwitch.indicator.width + loginSwitch.spacing
                    text: loginSwitch.text
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: loginSwitch.enabled ? HalvernDesign.textPrimary : HalvernDesign.textTertiary
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Text {
                objectName: "launchAtLoginError"
                Layout.fillWidth: true
                visible: text.length > 0
                // It may name a path: plain text.
                text: section.settings !== null ? section.settings.launchAtLoginError : ""
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.statusWarning
                wrapMode: Text.Wrap
            }
            Caption {
                text: "Uses an XDG autostart entry in ~/.config/autostart; the desktop starts Halvern at login."
            }
        }
    }

    SettingsCard {
        title: "Energy & sustainability"
        subtitle: "Translate per-process power into running cost and carbon."
        RowLayout {
            Layout.fillWidth: true
            Heading { text: "Currency symbol" }
            Item { Layout.fillWidth: true }
            SettingsTextField {
                objectName: "currencyField"
                Layout.preferredWidth: 60
                placeholderText: "$"
                horizontalAlignment: TextInput.AlignHCenter
                store: section.settings
                key: "energyCurrencySymbol"
            }
        }
        SettingDivider {}
        IntervalSlider {
            objectName: "priceRow"
            title: "Electricity price (per kWh)"
            store: section.settings; key: "electricityPricePerKwh"
            from: 0; to: 1; step: 0.01; decimals: 2; valueWidth: 44
            note: "Your electricity rate. Used for the $/hr cost translation."
        }
        SettingDivider {}
        IntervalSlider {
            objectName: "carbonRow"
            title: "Grid carbon intensity (gCO\u2082 per kWh)"
            store: section.settings; key: "gridCarbonIntensityGramsPerKwh"
            from: 0; to: 1000; step: 10; decimals: 0; valueWidth: 44
            note: "Carbon intensity of your local grid. Defaults to the world average (~480). France \u2248 60; US \u2248 370."
        }
    }
}
