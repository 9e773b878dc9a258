// Segments over one setting of the store: a press asks the store's setter, the checked
// segment is always the store's value (none for a value that no segment has).
//
//   SettingsPicker { label: "Privacy tier"; store: settings; key: "exportPrivacyTier"
//                    model: [{value: 0, title: "Redacted"}, …] }
import QtQuick
import Halvern.Design

SegmentedPicker {
    id: picker
    property QtObject store
    property string key

    currentValue: store !== null && key.length > 0 ? store[key] : undefined
    onActivated: (value) => {
        if (store !== null) store[key] = value;
        picker.showCurrent();
    }
}
