// The Fleet screen's opt-in setup: what Fleet does and shares, what to weigh before
// turning it on, and the button that does.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

Flickable {
    id: setup
    signal enableClicked()

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: Math.min(920, setup.width - 48)
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: "Set up local fleet visibility"
                textFormat: Text.PlainText
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: "Fleet is off by default. Enable it only when you want nearby machines running Halvern to discover this instance and exchange current system snapshots."
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
            }
        }

        AdaptiveGrid {
            objectName: "fleetSetupCards"
            Layout.fillWidth: true
            minimumColumnWidth: 210
            spacing: 12
            Repeater {
                model: [
                    {"symbol": "network", "tone": HalvernDesign.toneNetwork, "title": "Local network only",
                     "detail": "Uses Avahi/mDNS and TCP on the local network. This is not an internet telemetry feature."},
                    {"symbol": "rectangle.stack", "tone": HalvernDesign.statusWarning, "title": "Shares current snapshot",
                     "detail": "Peers can request the current Halvern snapshot while Fleet is enabled, including host metrics and entity summaries."},
                    {"symbol": "power", "tone": HalvernDesign.statusSuccess, "title": "Stops cleanly",
                     "detail": "Turning Fleet off cancels the listener, browser, timer, in-flight connections, and visible peers."}
                ]
                delegate: Rectangle {
                    required property var modelData
                    implicitHeight: Math.max(142, card.implicitHeight + 24)
                    height: implicitHeight
                    radius: 12
                    color: HalvernDesign.surfaceCard
                    ColumnLayout {
                        id: card
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        SymbolIcon {
                            name: modelData.symbol
                            size: 20
                            color: modelData.tone
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: HalvernDesign.textPrimary
                            wrapMode: Text.Wrap
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.detail
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        // The group box "Before enabling".
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: "Before enabling"
                textFormat: Text.PlainText
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: lines.implicitHeight + 24
                radius: 8
                color: HalvernDesign.surfaceCard
                border.color: HalvernDesign.separator
                ColumnLayout {
                    id: lines
                    x: 12
                    y: 12 + 4
                    width: parent.width - 24
                    spacing: 8
                    Repeater {
                        model: ["Only enable this on trusted networks.",
                                "Other Halvern instances can see this machine's current host and process snapshot while Fleet is on.",
                                "Fleet is useful for labs and multi-machine debugging; it is intentionally opt-in for personal machines."]
                        delegate: RowLayout {
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: 8
                            SymbolIcon {
                                Layout.alignment: Qt.AlignTop
                                name: "checkmark.circle"
                                size: 14
                                color: HalvernDesign.statusSuccess
                            }
                            Text {
                                Layout.fillWidth: true
                                text: modelData
                                textFormat: Text.PlainText
                                font: HalvernDesign.caption
                                color: HalvernDesign.textSecondary
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }

        Button {
            id: enable
            objectName: "enableFleetButton"
            highlighted: true
            text: "Enable local Fleet"
            Keys.onReturnPressed: enable.clicked()
            Keys.onEnterPressed: enable.clicked()
            onClicked: setup.enableClicked()
            leftPadding: 14
            rightPadding: 14
            topPadding: 7
            bottomPadding: 7
            background: Rectangle {
                radius: 6
                color: HalvernDesign.accent
                opacity: enable.down ? 0.8 : 1
                border.width: enable.activeFocus ? 2 : 0
                border.color: HalvernDesign.textPrimary
            }
            contentItem: RowLayout {
                spacing: 6
                SymbolIcon {
                    name: "antenna.radiowaves.left.and.right"
                    size: 15
                    color: HalvernDesign.windowBackground
                }
                Text {
                    text: enable.text
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.windowBackground
                }
            }
        }
    }
}
