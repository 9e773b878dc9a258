// The settings window's slider row: the title, a slider over one number of the store with
// the stored value printed beside it, and an optional note under them. The knob shows the
// stored value clamped to the range (an outside value rests it at the nearer end) while
// the label prints the stored value itself. Only the user's moves (a drag, Left, Right)
// write the store, each at once.
//
//   IntervalSlider {
//       title: "Engine idle interval"; store: settings; key: "engineIdleIntervalSeconds"
//       from: 2; to: 30; step: 1; format: "%.0fs"; valueWidth: 44
//       note: "Used when adaptive cadence is on and the machine is quiet."
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

ColumnLayout {
    id: row
    property string title
    property QtObject store
    property string key
    property real from: 0
    property real to: 1
    property real step: 0.1
    // One "%.<N>f" among literal text, written in the C locale.
    property string format: "%.1f"
    // 0: the label takes the width it needs.
    property real valueWidth: 0
    property string note
    readonly property real storedValue: store !== null && key.length > 0 ? Number(store[key]) : 0
    readonly property alias slider: control

    Layout.fillWidth: true
    spacing: 8

    Text {
        Layout.fillWidth: true
        text: row.title
        textFormat: Text.PlainText
        font: HalvernDesign.headline
        color: HalvernDesign.textPrimary
        wrapMode: Text.Wrap
    }
    RowLayout {
        Layout.fillWidth: true
        Slider {
            id: control
            objectName: "intervalSlider"
            Layout.fillWidth: true
            from: row.from
            to: row.to
            stepSize: row.step
            snapMode: Slider.SnapAlways
            enabled: row.store !== null
            value: Math.max(row.from, Math.min(row.to, row.storedValue))
            Accessible.name: row.title
            onMoved: if (row.store !== null) row.store[row.key] = value
        }
        Text {
            objectName: "intervalValue"
            Layout.preferredWidth: row.valueWidth > 0 ? row.valueWidth : implicitWidth
            text: SettingsRules.sliderValue(row.format, row.storedValue)
            textFormat: Text.PlainText
            font.family: HalvernDesign.monospacedFamily
            font.pointSize: HalvernDesign.caption.pointSize
            color: HalvernDesign.textPrimary
            horizontalAlignment: Text.AlignRight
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
