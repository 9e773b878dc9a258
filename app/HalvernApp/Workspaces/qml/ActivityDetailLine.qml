// A title over a selectable value: Shift and the arrows select, Ctrl+C copies.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: line
    property string title
    property string value
    spacing: 2
    Text {
        text: line.title.toUpperCase()
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.DemiBold
        color: HalvernDesign.textTertiary
    }
    TextEdit {
        objectName: "detail-" + line.title
        Layout.fillWidth: true
        text: line.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        activeFocusOnTab: true
        wrapMode: TextEdit.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        selectionColor: Qt.alpha(HalvernDesign.accent, 0.35)
        selectedTextColor: HalvernDesign.textPrimary
    }
}
