// A bordered button of the detail blocks in one tint, filled with it when prominent (its
// title then in the window's colour, which reads on every tint); an optional symbol
// before the title. Tab reaches it and Space presses it.
import QtQuick
import QtQuick.Controls
import Halvern.Design

AbstractButton {
    id: button
    property color tint: HalvernDesign.accent
    property bool prominent: false
    property string symbol

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: HalvernDesign.body
    padding: 6
    leftPadding: 10
    rightPadding: 10
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    opacity: enabled ? 1.0 : 0.4
    Accessible.name: text

    contentItem: Row {
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol.length > 0
            name: button.symbol
            size: 14
            color: button.prominent ? HalvernDesign.windowBackground : button.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.prominent ? HalvernDesign.windowBackground : button.tint
        }
    }
    background: Rectangle {
        radius: 6
        color: button.prominent ? Qt.darker(button.tint, button.down ? 1.2 : 1.0)
                                : Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.down ? 0.22 : 0.12)
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? HalvernDesign.accent : Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.5)
    }
}
