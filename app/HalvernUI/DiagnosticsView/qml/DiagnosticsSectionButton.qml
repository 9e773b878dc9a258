// One card of the section switcher: symbol and title, the section's signal line in its
// colour, the subtitle; accent-tinted while selected. Tab reaches it, Space presses it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

AbstractButton {
    id: button
    property string title
    property string symbol
    property string subtitle
    property string signalText
    property color signalColor: HalvernDesign.textSecondary
    property bool selected: false

    focusPolicy: Qt.StrongFocus
    implicitWidth: 170
    implicitHeight: Math.max(96, column.implicitHeight + 16)
    Accessible.role: Accessible.Button
    Accessible.name: title

    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    background: Rectangle {
        radius: 12
        color: button.selected ? tint(HalvernDesign.accent, 0.11) : HalvernDesign.surfaceCard
        border.width: button.activeFocus ? 2 : 1
        border.color: button.activeFocus ? HalvernDesign.accent
                    : button.selected ? tint(HalvernDesign.accent, 0.32) : "transparent"
    }
    contentItem: Item {
        ColumnLayout {
            id: column
            x: 8
            y: 8
            width: button.width - 16
            spacing: 7
            RowLayout {
                Layout.fillWidth: true
                spacing: 7
                SymbolIcon {
                    name: button.symbol
                    size: 16
                    color: button.selected ? HalvernDesign.accent : HalvernDesign.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: button.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: HalvernDesign.body.family
                    font.pointSize: HalvernDesign.body.pointSize
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
            }
            Text {
                objectName: "sectionSignal"
                Layout.fillWidth: true
                visible: text.length > 0
                text: button.signalText
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: HalvernDesign.caption2.family
                font.pointSize: HalvernDesign.caption2.pointSize
                font.weight: Font.Medium
                color: button.signalColor
            }
            Text {
                Layout.fillWidth: true
                text: button.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
            }
        }
    }
}
