// A titled slider over one number setting, with its value in a fixed-width label and a
// note under it. The integrations page reaches the shared interval slider only through
// this file.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: row
    property string title
    property QtObject store
    property string key
    property real from: 0
    property real to: 1
    property real stepSize: 1
    // "%.0fs" or "%.1fs".
    property string format: "%.0fs"
    property int labelWidth: 44
    property string note

    readonly property real value: store !== null && key.length > 0 ? Number(store[key]) : from
    function formatted(v) {
        const match = /%\.(\d)f/.exec(format);
        const digits = match ? Number(match[1]) : 0;
        return format.replace(/%\.\df/, Number(v).toFixed(digits));
    }

    Layout.fillWidth: true
    spacing: 4

    Text {
        text: row.title
        textFormat: Text.PlainText
        font: HalvernDesign.body
        color: HalvernDesign.textPrimary
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Slider {
            id: slider
            objectName: "intervalSlider"
            Layout.fillWidth: true
            from: row.from
            to: row.to
            stepSize: row.stepSize
            snapMode: Slider.SnapAlways
            value: row.value
            Accessible.name: row.title
            onMoved: if (row.store !== null) row.store[row.key] = value
        }
        Text {
            objectName: "intervalValue"
            Layout.preferredWidth: row.labelWidth
            horizontalAlignment: Text.AlignRight
            text: row.formatted(row.value)
            textFormat: Text.PlainText
            font.family: HalvernDesign.monospacedFamily
            font.pointSize: HalvernDesign.caption.pointSize
            color: HalvernDesign.textSecondary
        }
    }
    Text {
        Layout.fillWidth: true
        visible: row.note.length > 0
        text: row.note
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
}
