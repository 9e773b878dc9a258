// One row of a card's list: its content 8 px apart, 12 px above and below, and a
// hairline along the bottom.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    id: row
    default property alias content: column.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        y: 12
        width: row.width
        spacing: 8
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.12)
    }
}
