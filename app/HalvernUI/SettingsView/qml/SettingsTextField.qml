// A text field over one text setting: every keystroke is written, and a change in the
// store (a reset, say) shows at once.
import QtQuick
import QtQuick.Controls
import Halvern.Design

TextField {
    id: field
    property QtObject store
    property string key

    text: store !== null && key.length > 0 ? String(store[key]) : ""
    onTextEdited: if (store !== null) store[key] = text
    UtilityTextInput.enabled: true
    font: HalvernDesign.body
    selectByMouse: true
}
