// What the engine saw of each target: at most eight rows (pid, the code's label, the
// engine's detail and the before/after figures), then how many more there were.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: block
    // [{pid, label, detail, metadata}], already cut to eight.
    property var rows: []
    // "+3 more targets", or "".
    property string moreText

    spacing: 6
    Text {
        text: "Target verification"
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption.family
        font.pointSize: HalvernDesign.caption.pointSize
        font.weight: Font.DemiBold
        color: HalvernDesign.textSecondary
    }
    Repeater {
        model: RowsModel { rows: block.rows }
        delegate: RowLayout {
            id: row
            required property var modelData
            objectName: "targetOutcome-" + modelData.pid
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.preferredWidth: 64
                Layout.alignment: Qt.AlignTop
                text: "PID " + row.modelData.pid
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                color: HalvernDesign.textPrimary
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Text {
                    objectName: "outcomeLabel"
                    Layout.fillWidth: true
                    text: row.modelData.label
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textPrimary
                }
                Text {
                    objectName: "outcomeDetail"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: row.modelData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
                Text {
                    objectName: "outcomeMetadata"
                    Layout.fillWidth: true
                    text: row.modelData.metadata
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: 10 * HalvernDesign.body.pointSize / 13
                    color: HalvernDesign.textTertiary
                }
            }
        }
    }
    Text {
        objectName: "moreTargets"
        visible: block.moreText !== ""
        text: block.moreText
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textTertiary
    }
}
