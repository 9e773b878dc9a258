// The machine's recent process actions (every process, not only this entity's): at most
// five rows with their outcome symbol, action, short id, targets, verification and age.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: section
    // The panel model's actionHistory: {rows, emptyText}.
    property var history: ({ rows: [], emptyText: "" })
    readonly property var rows: history.rows ?? []

    spacing: 8
    SectionHeader {
        Layout.fillWidth: true
        title: "Recent actions"
        detail: "diagnostics-backed"
    }
    Text {
        objectName: "historyEmpty"
        Layout.fillWidth: true
        visible: section.rows.length === 0
        text: section.history.emptyText ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Repeater {
        model: RowsModel { rows: section.rows }
        delegate: RowLayout {
            id: row
            required property var modelData
            objectName: "historyRow"
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon {
                objectName: "historySymbol"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: row.modelData.symbol
                size: 12
                color: HalvernDesign.dark, HalvernDesign.tokenColour(row.modelData.colour)
            }
            // The middle pieces wrap onto a second line at the side panel's narrow widths.
            Flow {
                id: pieces
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "historyAction"
                    width: Math.min(implicitWidth, pieces.width)
                    text: row.modelData.action
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: HalvernDesign.caption
                    color: HalvernDesign.textPrimary
                }
                Text {
                    objectName: "historyShortId"
                    visible: text !== ""
                    text: row.modelData.shortId
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                    color: HalvernDesign.textTertiary
                }
                Text {
                    objectName: "historyTargets"
                    text: row.modelData.targets
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                    color: HalvernDesign.textSecondary
                }
                Text {
                    objectName: "historyVerification"
                    width: Math.min(implicitWidth, pieces.width)
                    visible: text !== ""
                    text: row.modelData.verification
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                objectName: "historyAge"
                Layout.alignment: Qt.AlignTop
                text: row.modelData.age
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
        }
    }
}
