// A labelled value that can be selected and copied (paths, messages): the label above,
// the value in monospace in a read-only plain-text edit.
//
//   PersistenceDetail { label: "Log file"; value: overview.persistedPath }
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: detail
    property string label
    property string value
    spacing: 2

    Text {
        Layout.fillWidth: true
        text: detail.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.Medium
        color: HalvernDesign.textSecondary
    }
    TextEdit {
        objectName: "detailValue"
        Layout.fillWidth: true
        text: detail.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        activeFocusOnPress: true
        wrapMode: TextEdit.Wrap
        font.family: HalvernDesign.monospacedFamily
        font.pointSize: HalvernDesign.caption.pointSize
        color: HalvernDesign.textSecondary
        selectionColor: HalvernDesign.accent
    }
}
