// The collection section: the four presets, then the advanced cadence controls behind a
// disclosure the window's model keeps open or closed. Every control writes the store; the
// shell's observers hand the changes to the engine.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

ColumnLayout {
    id: section
    required property QtObject model
    required property QtObject settings

    Layout.fillWidth: true
    spacing: 12

    Text {
        text: "Collection presets"
        textFormat: Text.PlainText
        font: HalvernDesign.headline
        color: HalvernDesign.textPrimary
    }
    AdaptiveGrid {
        objectName: "presetGrid"
        Layout.fillWidth: true
        minimumColumnWidth: 238
        spacing: 12
        Repeater {
            model: SettingsRules.presets()
            delegate: PresetCard {
                required property var modelData
                preset: modelData
                onClicked: SettingsRules.applyPreset(section.settings, modelData.rawValue)
            }
        }
    }
    Text {
        Layout.fillWidth: true
        text: "Presets update the running engine through the existing live collection settings path."
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }

    SettingDivider {}

    Disclosure {
        Layout.fillWidth: true
        header.objectName: "advancedCadenceToggle"
        body.objectName: "advancedCadenceControls"
        body.spacing: 16
        spacing: 12
        title: "Advanced cadence controls"
        chevronSize: 14
        expanded: section.model !== null && section.model.showAdvancedCollectionControls
        onToggled: open => { if (section.model !== null) section.model.showAdvancedCollectionControls = open }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Collection mode"
                textFormat: Text.PlainText
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            SettingsPicker {
                objectName: "collectionModePicker"
                label: "Collection mode"
                store: section.settings
                key: "collectionProfile"
                model: [{value: 0, title: "Balanced"}, {value: 1, title: "Full detail"}]
            }
            Text {
                Layout.fillWidth: true
                text: "Balanced lowers CPU and battery cost by sampling expensive per-process signals less often. Full detail is intended for short diagnostic sessions."
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
            }
        }
        SettingsSwitch {
            objectName: "adaptiveCadenceSwitch"
            text: "Adaptive engine cadence"
            store: section.settings
            key: "adaptiveCadenceEnabled"
        }
        Text {
            Layout.fillWidth: true
            text: "When enabled, Halvern stays active during hotspots and slows down when the machine is quiet or on battery."
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
        }
        IntervalSlider {
            objectName: "activeIntervalRow"
            title: "Engine active interval"
            store: section.settings; key: "engineActiveIntervalSeconds"
            from: 1; to: 5; step: 0.5; decimals: 1; suffix: "s"; valueWidth: 44
        }
        IntervalSlider {
            objectName: "idleIntervalRow"
            title: "Engine idle interval"
            store: section.settings; key: "engineIdleIntervalSeconds"
            from: 2; to: 30; step: 1; decimals: 0; suffix: "s"; valueWidth: 44
            note: "Used when adaptive cadence is on and the machine is quiet."
        }
        IntervalSlider {
            objectName: "lowPowerIntervalRow"
            title: "Engine low-power interval"
            store: section.settings; key: "engineLowPowerIntervalSeconds"
            from: 3; to: 45; step: 1; decimals: 0; suffix: "s"; valueWidth: 44
            // The power-saver profile is power-profiles-daemon's.
            note: "Used on battery or in power-saver mode."
        }
        IntervalSlider {
            objectName: "gpuIntervalRow"
            title: "GPU sample interval"
            store: section.settings; key: "gpuSampleIntervalSeconds"
            from: 5; to: 120; step: 5; decimals: 0; suffix: "s"; valueWidth: 44
        }
        IntervalSlider {
            objectName: "gpuLowPowerIntervalRow"
            title: "GPU sample interval on battery"
            store: section.settings; key: "gpuSampleLowPowerIntervalSeconds"
            from: 10; to: 180; step: 5; decimals: 0; suffix: "s"; valueWidth: 44
            note: "Longer GPU intervals reduce system-service activity and save power."
        }
    }
}
