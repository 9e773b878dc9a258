// A one-line text that elides until it takes focus (a click or Tab), then shows whole in
// a read-only field to select and copy from. Outside text: never read as markup.
import QtQuick
import Halvern.Design

Item {
    id: label
    property string text
    property font font: HalvernDesign.caption
    property color color: HalvernDesign.textPrimary
    property int elide: Text.ElideMiddle
    property int horizontalAlignment: Text.AlignLeft
    readonly property bool selecting: field.activeFocus

    implicitWidth: shown.implicitWidth
    implicitHeight: Math.max(shown.implicitHeight, field.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: shown
        objectName: "selectableText"
        anchors.fill: parent
        visible: !field.activeFocus
        text: label.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: label.elide
        horizontalAlignment: label.horizontalAlignment
        verticalAlignment: Text.AlignVCenter
        font: label.font
        color: label.color
    }
    TextInput {
        id: field
        objectName: "selectableField"
        anchors.fill: parent
        // Seen only while focused; still takes the click that focuses it.
        opacity: activeFocus ? 1 : 0
        readOnly: true
        selectByMouse: true
        activeFocusOnTab: true
        clip: true
        text: label.text
        font: label.font
        color: label.color
        selectionColor: HalvernDesign.accent
        verticalAlignment: TextInput.AlignVCenter
        onActiveFocusChanged: if (!activeFocus) deselect()
    }
}
