// A borderless button of the side panel and the filter popover: an optional symbol and
// an optional title in one colour, dimmed while disabled; Tab reaches it and Space
// presses it.
import QtQuick
import QtQuick.Controls
import Halvern.Design

AbstractButton {
    id: button
    property string symbol
    property real symbolSize: 12
    property color tint: HalvernDesign.accent
    property string helpText

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font.family: HalvernDesign.caption.family
    font.pointSize: HalvernDesign.caption.pointSize
    font.weight: Font.DemiBold
    implicitWidth: content.implicitWidth + 4
    implicitHeight: Math.max(content.implicitHeight + 4, 18)
    opacity: enabled ? 1.0 : 0.4
    Accessible.name: text.length > 0 ? text : helpText

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 3
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.symbol.length > 0
                name: button.symbol
                size: button.symbolSize
                color: button.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.text.length > 0
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.tint
            }
        }
    }
    background: Rectangle {
        color: button.down ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.12) : "transparent"
        radius: 4
        border.width: button.visualFocus ? 1 : 0
        border.color: HalvernDesign.accent
    }
    PlainToolTip { shown: button.hovered; text: button.helpText }
}
