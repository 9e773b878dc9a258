// A group whose content shows under its header once opened: the header is a button with a
// chevron and a section header. It starts closed and stays as the user leaves it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: group
    property string title
    property string detail
    property bool expanded: false
    default property alias content: body.data

    spacing: 0
    Button {
        id: header
        objectName: "disclosureHeader"
        Layout.fillWidth: true
        flat: true
        padding: 2
        focusPolicy: Qt.StrongFocus
        Accessible.name: group.title + (group.expanded ? ", expanded" : ", collapsed")
        background: Rectangle {
            radius: 4
            color: header.hovered ? HalvernDesign.surfaceRowIdle : "transparent"
            border.width: header.visualFocus ? 2 : 0
            border.color: HalvernDesign.accent
        }
        contentItem: RowLayout {
            spacing: 4
            SymbolIcon {
                objectName: "disclosureChevron"
                name: group.expanded ? "chevron.down" : "chevron.right"
                size: 12
                color: HalvernDesign.textSecondary
            }
            SectionHeader {
                Layout.fillWidth: true
                title: group.title
                detail: group.detail
            }
        }
        onClicked: group.expanded = !group.expanded
    }
    ColumnLayout {
        id: body
        objectName: "disclosureContent"
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.leftMargin: 16
        visible: group.expanded
    }
}
