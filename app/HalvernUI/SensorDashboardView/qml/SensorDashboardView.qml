// The hardware page of the System workspace: the header, then the at-a-glance strip and
// the sections the snapshot supports, or the placeholder when the host reports no sensor
// family. Read-only: once focused, PageUp, PageDown, Home and End scroll it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.HorizonGraph
import Halvern.SensorDashboardView

Flickable {
    id: view
    property QtObject appState
    property QtObject settings
    readonly property alias model: dashboard

    SensorDashboardViewModel {
        id: dashboard
        appState: view.appState
        settings: view.settings
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }

    clip: true
    focus: true
    activeFocusOnTab: true
    contentWidth: width
    contentHeight: page.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    // The indicator stays on screen whenever there is more than the view shows.
    ScrollBar.vertical: ScrollBar {
        objectName: "sensorScrollBar"
        policy: view.height > 0 && view.contentHeight > view.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    Keys.onPressed: (event) => {
        const bottom = Math.max(0, contentHeight - height)
        let y = contentY
        if (event.key === Qt.Key_PageDown) y += height * 0.9
        else if (event.key === Qt.Key_PageUp) y -= height * 0.9
        else if (event.key === Qt.Key_Home) y = 0
        else if (event.key === Qt.Key_End) y = bottom
        else return
        contentY = Math.max(0, Math.min(bottom, y))
        event.accepted = true
    }

    ColumnLayout {
        id: page
        x: 24
        y: 24
        width: Math.max(0, Math.min(920, view.width - 48))
        spacing: 20

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Text {
                text: "Sensors"
                textFormat: Text.PlainText
                font.family: HalvernDesign.title.family
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Live hardware telemetry \u2014 fans, temperatures, power, storage health, and batteries."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
            }
        }

        ContentUnavailable {
            objectName: "noSensorData"
            visible: !dashboard.hasAnySensor
            Layout.fillWidth: true
            title: "No sensor data"
            symbol: "sensor"
            description: "This machine is not reporting sensor readings, or collection has not sampled them yet."
        }

        AdaptiveGrid {
            id: strip
            objectName: "glanceStrip"
            visible: dashboard.hasAnySensor
            Layout.fillWidth: true
            minimumColumnWidth: 142
            spacing: 8
            Repeater {
                model: RowsModel { rows: dashboard.glanceCards }
                delegate: GlanceCard {
                    required property var modelData
                    objectName: "glance-" + modelData.title
                    title: modelData.title
                    value: modelData.value
                    detail: modelData.detail
                    symbol: modelData.symbol
                    tone: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone)
                }
            }
        }

        Repeater {
            model: RowsModel { rows: dashboard.sections }
            delegate: SensorSection {
                required property var modelData
                objectName: "section-" + modelData.kind
                Layout.fillWidth: true
                title: modelData.title
                Loader {
                    width: parent.width
                    sourceComponent: view.contentOf(modelData.kind)
                }
            }
        }
    }

    function contentOf(kind) {
        switch (kind) {
        case "thermalForecast": return forecastContent
        case "energyCost": return energyContent
        case "cores": return coresContent
        case "fans": return fansContent
        case "temperatures": return temperatureContent
        case "power": return powerContent
        case "storage": return storageContent
        case "battery": return batteryContent
        case "bluetooth": return bluetoothContent
        }
        return null
    }

    Component {
        id: forecastContent
        ColumnLayout {
            id: forecastColumn
            readonly property var forecast: dashboard.forecast
            readonly property color tone: HalvernDesign.dark, HalvernDesign.tokenColour(forecastColumn.forecast.tone)
            spacing: 8
            RowLayout {
                spacing: 8
                SymbolIcon { name: "thermometer.sun.fill"; size: 16; color: forecastColumn.tone }
                Text {
                    objectName: "forecastHeadline"
                    text: forecastColumn.forecast.headline
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: forecastColumn.tone
                }
            }
            Text {
                objectName: "forecastContributor"
                visible: forecastColumn.forecast.hasContributor
                Layout.fillWidth: true
                text: forecastColumn.forecast.contributorLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            Loader {
                objectName: "cpuTemperatureGraph"
                active: forecastColumn.forecast.showsGraph
                visible: active
                Layout.fillWidth: true
                sourceComponent: HorizonGraph {
                    title: "CPU temperature"
                    subtitle: forecastColumn.forecast.graphSubtitle
                    samples: forecastColumn.forecast.graphSamples
                    timestamps: []
                    tone: HalvernDesign.toneEnergy
                    format: function (value) { return dashboard.formatCelsius(value) }
                    maxPoints: 240
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Heuristic estimate from the recent temperature slope \u2014 not a hardware throttle reading."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
        }
    }

    Component {
        id: energyContent
        ColumnLayout {
            spacing: 8
            SensorTileGrid { Layout.fillWidth: true; tiles: dashboard.energyTiles }
            Text {
                Layout.fillWidth: true
                text: dashboard.energyNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
            }
        }
    }

    Component {
        id: coresContent
        ColumnLayout {
            spacing: 5
            Repeater {
                model: RowsModel { rows: dashboard.cores }
                delegate: RowLayout {
                    id: core
                    required property var modelData
                    readonly property color tint: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone)
                    objectName: "core-" + modelData.index
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        Layout.preferredWidth: 16
                        text: core.modelData.letter
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.monospacedFamily
                        font.pixelSize: 10
                        font.bold: true
                        color: core.tint
                    }
                    Text {
                        Layout.preferredWidth: 52
                        text: core.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textSecondary
                    }
                    SensorBar {
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: core.modelData.barValue
                        tint: core.tint
                    }
                    Text {
                        Layout.preferredWidth: 40
                        horizontalAlignment: Text.AlignRight
                        text: core.modelData.loadText
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.monospacedFamily
                        font.pixelSize: 11
                        color: HalvernDesign.textSecondary
                    }
                }
            }
        }
    }

    Component {
        id: fansContent
        ColumnLayout {
            spacing: 8
            Repeater {
                model: RowsModel { rows: dashboard.fans }
                delegate: ColumnLayout {
                    id: fan
                    required property var modelData
                    objectName: "fan-" + modelData.id
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            objectName: "fanName"
                            Layout.fillWidth: true
                            text: fan.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: HalvernDesign.caption.family
                            font.pointSize: HalvernDesign.caption.pointSize
                            font.weight: Font.Medium
                            color: HalvernDesign.textPrimary
                        }
                        Text {
                            text: fan.modelData.speedText
                            textFormat: Text.PlainText
                            font.family: HalvernDesign.monospacedFamily
                            font.pixelSize: 12
                            color: HalvernDesign.textSecondary
                        }
                    }
                    SensorBar {
                        Layout.fillWidth: true
                        from: 0
                        to: fan.modelData.barTotal
                        value: fan.modelData.barValue
                        tint: HalvernDesign.toneNetwork
                    }
                    Text {
                        text: fan.modelData.rangeText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                    }
                }
            }
        }
    }

    Component {
        id: temperatureContent
        SensorTileGrid { tiles: dashboard.temperatures }
    }

    Component {
        id: powerContent
        SensorTileGrid { tiles: dashboard.powerTiles }
    }

    Component {
        id: batteryContent
        SensorTileGrid { tiles: dashboard.batteryTiles }
    }

    Component {
        id: storageContent
        ColumnLayout {
            spacing: 8
            Repeater {
                model: RowsModel { rows: dashboard.disks }
                delegate: ColumnLayout {
                    id: disk
                    required property var modelData
                    objectName: "disk-" + modelData.id
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: disk.modelData.name
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.family: HalvernDesign.caption.family
                            font.pointSize: HalvernDesign.caption.pointSize
                            font.weight: Font.Medium
                            color: HalvernDesign.textPrimary
                        }
                        Text {
                            text: disk.modelData.statusText
                            textFormat: Text.PlainText
                            font.family: HalvernDesign.caption2.family
                            font.pointSize: HalvernDesign.caption2.pointSize
                            font.weight: Font.DemiBold
                            color: HalvernDesign.dark, HalvernDesign.tokenColour(disk.modelData.statusTone)
                        }
                    }
                    Row {
                        spacing: 12
                        Repeater {
                            model: RowsModel { rows: disk.modelData.metrics }
                            delegate: MetricPair {
                                required property var modelData
                                label: modelData.label
                                value: modelData.value
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: bluetoothContent
        ColumnLayout {
            spacing: 4
            Repeater {
                model: RowsModel { rows: dashboard.bluetooth }
                delegate: RowLayout {
                    id: device
                    required property var modelData
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: device.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: HalvernDesign.caption
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        text: device.modelData.batteryText
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.monospacedFamily
                        font.pixelSize: 12
                        color: !device.modelData.hasBattery ? HalvernDesign.textTertiary
                             : device.modelData.low ? HalvernDesign.statusWarning : HalvernDesign.textSecondary
                    }
                }
            }
        }
    }
}
