// A titled block that opens and closes: the chevron and the label in the caption style;
// closed at first. Space or Return toggles it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: disclosure
    property string label
    property bool expanded: false
    default property alias content: body.data
    spacing: 4

    AbstractButton {
        id: toggle
        objectName: "disclosure-" + disclosure.label
        Layout.fillWidth: true
        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        Accessible.name: disclosure.label
        Keys.onReturnPressed: toggle.clicked()
        Keys.onEnterPressed: toggle.clicked()
        onClicked: disclosure.expanded = !disclosure.expanded
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: toggle.activeFocus ? 1 : 0
            border.color: HalvernDesign.accent
        }
        contentItem: RowLayout {
            spacing: 4
            SymbolIcon {
                name: "chevron.down"
                size: 14
                color: HalvernDesign.textSecondary
                rotation: disclosure.expanded ? 0 : -90
                Behavior on rotation { NumberAnimation { duration: HalvernDesign.motionQuick } }
            }
            Text {
                Layout.fillWidth: true
                text: disclosure.label
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }
    ColumnLayout {
        id: body
        objectName: "disclosureBody"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: disclosure.expanded
        spacing: 4
    }
}
