// Labelled rows of a detail block: the label on the leading edge, the value on the
// trailing one.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: rows
    // DetailLine values: title, value.
    property var model: []

    spacing: 8
    Repeater {
        model: RowsModel { rows: rows.model }
        delegate: RowLayout {
            required property var modelData
            objectName: "row-" + modelData.title
            Layout.fillWidth: true
            spacing: 12
            Text {
                objectName: "rowLabel"
                text: modelData.title
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
            }
            Text {
                objectName: "rowValue"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: modelData.value
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize
                font.weight: Font.Medium
                color: HalvernDesign.textPrimary
            }
        }
    }
}
