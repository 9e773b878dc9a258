// One labelled fact of a component card: a small title over its value, which wraps and
// can be selected and copied but never edited or followed as a link.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: line
    property string title
    property string value

    spacing: 3
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + value

    Text {
        objectName: "factTitle"
        Layout.fillWidth: true
        text: line.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.Medium
        color: HalvernDesign.textTertiary
    }
    TextEdit {
        objectName: "factValue"
        Layout.fillWidth: true
        text: line.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        activeFocusOnPress: false
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        selectionColor: HalvernDesign.accent
    }
}
