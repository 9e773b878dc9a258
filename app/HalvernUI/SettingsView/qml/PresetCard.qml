// One collection preset as a button: its symbol in its tone, its title and its summary on
// a tinted rounded card. It marks no selection: no preset is ever the current one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

AbstractButton {
    id: card
    // {rawValue, title, summary, symbol, tone}
    required property var preset
    readonly property color tone: (HalvernDesign.dark, HalvernDesign.tokenColour(preset.tone))

    objectName: "preset-" + preset.rawValue
    text: preset.title
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: preset.title
    Accessible.description: preset.summary
    Keys.onSpacePressed: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    padding: 12
    implicitHeight: Math.max(82, implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        radius: 12
        color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, card.down ? 0.16 : 0.08)
        border.width: card.visualFocus ? 2 : 1
        border.color: card.visualFocus ? HalvernDesign.accent : Qt.rgba(card.tone.r, card.tone.g, card.tone.b, 0.2)
    }
    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon {
                Layout.preferredWidth: 20
                name: card.preset.symbol
                size: 16
                color: card.tone
            }
            Text {
                Layout.fillWidth: true
                text: card.preset.title
                textFormat: Text.PlainText
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
                elide: Text.ElideRight
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.preset.summary
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
    }
}
