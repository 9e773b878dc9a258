// The compact HUD's content: the machine friction and CPU load, the first five entities
// with a load bar each, and the AI agents, on a translucent rounded panel (Qt 6.4 has no
// blur). Dragging the background moves the window; the small button at the top right
// hides it. Names are shown as text.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Halvern.Design
import Halvern.CompactHUDView

Item {
    id: root
    property QtObject appState: null
    readonly property alias model: hud

    width: 220
    implicitWidth: 220
    implicitHeight: column.implicitHeight + 28
    height: implicitHeight

    CompactHudModel {
        id: hud
        appState: root.appState
    }

    Rectangle {
        id: material
        objectName: "hudMaterial"
        anchors.fill: parent
        radius: 12
        color: HalvernDesign.windowBackground
        opacity: 0.85
    }

    // The hidden title bar: the whole background moves the window.
    DragHandler {
        target: null
        onActiveChanged: if (active && root.Window.window) root.Window.window.startSystemMove()
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: root.width - 28
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Layout.rightMargin: 14
            spacing: 6
            SymbolIcon {
                Layout.alignment: Qt.AlignBaseline
                name: "bolt.fill"
                size: 12
                color: HalvernDesign.dark, HalvernDesign.tokenColour(hud.frictionTone)
            }
            Text {
                id: frictionNumber
                objectName: "hudFriction"
                property real shown: hud.friction
                Behavior on shown { NumberAnimation { id: roll; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing } }
                text: roll.running ? String(Math.round(shown)) : hud.frictionText
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.bold: true
                color: HalvernDesign.dark, HalvernDesign.tokenColour(hud.frictionTone)
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "hudCpu"
                Layout.alignment: Qt.AlignBaseline
                text: hud.cpuText
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pixelSize: 11
                color: HalvernDesign.textSecondary
            }
        }

        Repeater {
            objectName: "hudRows"
            model: hud.rows
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "hudRow-" + index
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    objectName: "hudTrack"
                    implicitWidth: 40
                    implicitHeight: 4
                    radius: 2
                    color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g,
                                   HalvernDesign.textSecondary.b, 0.1)
                    Rectangle {
                        objectName: "hudFill"
                        width: modelData.fillWidth
                        height: 4
                        radius: 2
                        visible: width > 0
                        color: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone)
                    }
                }
                Rectangle {
                    objectName: "hudDot"
                    visible: modelData.showsDot
                    implicitWidth: 5
                    implicitHeight: 5
                    radius: 2.5
                    color: HalvernDesign.toneCpu
                }
                Text {
                    objectName: "hudName"
                    Layout.fillWidth: true
                    text: modelData.name
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: HalvernDesign.textPrimary
                }
                Text {
                    objectName: "hudScore"
                    text: modelData.scoreText
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.monospacedFamily
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone)
                }
            }
        }

        Rectangle {
            visible: hud.footerText.length > 0
            Layout.fillWidth: true
            implicitHeight: 1
            color: HalvernDesign.separator
        }
        RowLayout {
            objectName: "hudFooter"
            visible: hud.footerText.length > 0
            spacing: 4
            Rectangle {
                implicitWidth: 5
                implicitHeight: 5
                radius: 2.5
                color: HalvernDesign.toneCpu
            }
            Text {
                objectName: "hudFooterText"
                text: hud.footerText
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: HalvernDesign.textSecondary
            }
        }
    }

    // The close button: hides the window, which the next toggle shows again.
    MouseArea {
        id: close
        objectName: "hudClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 16
        height: 16
        hoverEnabled: true
        onClicked: if (root.Window.window) root.Window.window.hide()
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: close.containsMouse ? HalvernDesign.surfaceBadge : "transparent"
        }
        SymbolIcon {
            anchors.centerIn: parent
            name: "xmark"
            size: 11
            color: HalvernDesign.textSecondary
        }
    }
}
