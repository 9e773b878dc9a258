// One sampled stack in a faint rounded box: queue or thread with its sample count, the
// verdict, and the innermost frame when there is one.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: row
    // SampledStackReportModel's fields: threadLabel, queueLabel (may be empty),
    // sampleCount, topFrames, classification.
    property var stack: ({})
    readonly property string label: (row.stack.queueLabel ?? "") !== "" ? row.stack.queueLabel : (row.stack.threadLabel ?? "")
    readonly property var frames: row.stack.topFrames ?? []

    implicitWidth: column.implicitWidth + 16
    implicitHeight: column.implicitHeight + 16
    radius: 8
    color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.08)

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: row.width - 16
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "stackLabel"
                Layout.fillWidth: true
                text: row.label
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.Medium
                color: HalvernDesign.textPrimary
            }
            Text {
                objectName: "stackSamples"
                text: (row.stack.sampleCount ?? 0) + " samples"
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: 10
                color: HalvernDesign.textSecondary
            }
        }
        Text {
            objectName: "stackClassification"
            Layout.fillWidth: true
            text: row.stack.classification ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textSecondary
        }
        Text {
            objectName: "stackFrame"
            Layout.fillWidth: true
            visible: row.frames.length > 0
            text: row.frames.length > 0 ? row.frames[0] : ""
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.family: HalvernDesign.monospacedFamily
            font.pointSize: 10
            color: HalvernDesign.textTertiary
        }
    }
}
