// One module of a workspace rail: symbol, title, eyebrow, description and the live
// summary in its tone; the selected one is tinted with the accent colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

AbstractButton {
    id: button
    property var module: ({})
    property bool selected: false
    WorkspaceTone { id: tones }

    objectName: "module-" + (module.key || "")
    focusPolicy: Qt.StrongFocus
    implicitWidth: 268
    implicitHeight: label.implicitHeight + 24
    Accessible.name: module.title || ""

    background: Rectangle {
        radius: 12
        color: button.selected ? Qt.alpha(HalvernDesign.accent, 0.11) : Qt.alpha(HalvernDesign.textSecondary, 0.055)
        border.width: button.selected || button.visualFocus ? 1 : 0
        border.color: Qt.alpha(HalvernDesign.accent, button.visualFocus && !button.selected ? 0.6 : 0.32)
    }
    contentItem: Item {}

    ColumnLayout {
        id: label
        x: 12
        y: 12
        width: button.width - 24
        spacing: 8
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            SymbolIcon {
                Layout.preferredWidth: 22
                Layout.alignment: Qt.AlignTop
                name: button.module.symbol || ""
                size: 15
                color: button.selected ? HalvernDesign.accent : HalvernDesign.textSecondary
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: button.module.title || ""
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.body.family
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    text: button.module.eyebrow || ""
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption2
                    color: button.selected ? HalvernDesign.accent : HalvernDesign.textSecondary
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: button.module.description || ""
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "moduleSummary"
            Layout.fillWidth: true
            text: button.module.summary || ""
            textFormat: Text.PlainText
            font.family: HalvernDesign.caption2.family
            font.pointSize: HalvernDesign.caption2.pointSize
            font.weight: Font.Medium
            color: tones.color(button.module.tone || "")
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
