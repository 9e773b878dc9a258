// The settings window's slider row: the title, a slider over one number of the store with
// the stored value printed beside it, and an optional note under them. The knob shows the
// stored value clamped to the range (an outside value rests it at the nearer end) while
// the label prints the stored value itself. Only the user's moves (a drag, Left, Right)
// write the store, each at once and always on one of the range's marks.
//
//   IntervalSlider {
//       title: "Engine idle interval"; store: settings; key: "engineIdleIntervalSeconds"
//       from: 2; to: 30; step: 1; decimals: 0; suffix: "s"; valueWidth: 44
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
    // The value is printed with this many decimals in the C locale, then the suffix.
    property int decimals: 1
    property string suffix
    // 0: the label takes the width it needs.
    property real valueWidth: 0
    property string note
    readonly property real storedValue: store !== null && key.length > 0 ? Number(store[key]) : 0
    readonly property alias slider: control

    function clamped(v) { return Math.max(from, Math.min(to, v)) }
    // The nearest mark of the range, without the binary noise of from + n * step.
    function snapped(v) {
        if (!(step > 0)) return clamped(v);
        return clamped(Number((from + Math.round((v - from) / step) * step).toFixed(9)));
    }
    function stepBy(direction) {
        if (!(step > 0)) return;
        const marks = (clamped(storedValue) - from) / step;
        const mark = direction > 0 ? Math.floor(marks + 1e-9) + 1 : Math.ceil(marks - 1e-9) - 1;
        const target = clamped(Number((from + mark * step).toFixed(9)));
        // At an end the knob stays, and so does a stored value beyond it.
        if (target !== clamped(storedValue)) write(target);
    }
    function write(v) { if (store !== null && key.length > 0) store[key] = v }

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
            value: row.clamped(row.storedValue)
            Accessible.name: row.title
            onMoved: row.write(row.snapped(value))
            // One step to the neighbouring mark, also from a stored value between marks.
            Keys.onLeftPressed: (event) => { event.accepted = true; row.stepBy(-1) }
            Keys.onRightPressed: (event) => { event.accepted = true; row.stepBy(1) }
        }
        Text {
            objectName: "intervalValue"
            Layout.preferredWidth: row.valueWidth > 0 ? row.valueWidth : implicitWidth
            text: SettingsRules.sliderValue(row.storedValue, row.decimals, row.suffix)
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
