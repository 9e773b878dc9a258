// The pin on a metric card: pins the card full width, or unpins it back to all cards.
// Tab reaches it and Space presses it.
import QtQuick
import QtQuick.Controls
import Halvern.Design

AbstractButton {
    id: pin
    property bool pinned: false
    property string symbol: "pin.fill"
    property string helpText
    property string label

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitWidth: 22
    implicitHeight: 22
    Accessible.name: label
    Accessible.description: helpText

    contentItem: SymbolIcon {
        name: pin.symbol
        size: 13
        font.weight: Font.DemiBold
        color: pin.pinned ? HalvernDesign.accent : HalvernDesign.textSecondary
    }
    background: Rectangle {
        radius: width / 2
        color: HalvernDesign.dark ? Qt.rgba(0.17, 0.17, 0.18, 0.85) : Qt.rgba(1, 1, 1, 0.85)
        border.width: 1
        border.color: pin.visualFocus ? HalvernDesign.accent
                                      : Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g,
                                                HalvernDesign.textSecondary.b, 0.18)
    }
    PlainToolTip { shown: pin.hovered; text: pin.helpText }
}
