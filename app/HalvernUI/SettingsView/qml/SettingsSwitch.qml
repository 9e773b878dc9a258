// A switch over one setting of the store: it shows only the store's value and a press
// asks the store's setter for the other one, so a refused change shows no change.
//
//   SettingsSwitch { text: "Operator-safe mode"; store: settings; key: "operatorSafeModeEnabled" }
import QtQuick
import QtQuick.Controls
import Halvern.Design

Switch {
    id: control
    property QtObject store
    property string key

    checkable: false
    checked: store !== null && key.length > 0 ? Boolean(store[key]) : false
    enabled: store !== null
    onClicked: if (store !== null) store[key] = !Boolean(store[key])
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: HalvernDesign.body
        color: control.enabled ? HalvernDesign.textPrimary : HalvernDesign.textTertiary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
