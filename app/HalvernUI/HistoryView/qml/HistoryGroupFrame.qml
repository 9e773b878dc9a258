// A row's share of a titled group on the History page: a group spans several rows of the
// page's list, so each row draws its part of the frame (the title and top edge on the
// first, the bottom edge on the last).
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    id: frame
    property string title
    property bool first: true
    property bool last: true
    // Room below the group, before the next block.
    property real gap: 20
    default property alias content: body.data

    implicitHeight: column.implicitHeight + (last ? gap : 0)

    Rectangle {
        id: fill
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: column.implicitHeight
        color: HalvernDesign.surfaceCard
    }
    // Side edges, and the top and bottom edges where the group starts and ends.
    Rectangle { anchors { left: parent.left; top: parent.top; bottom: fill.bottom } width: 1; color: HalvernDesign.separator }
    Rectangle { anchors { right: parent.right; top: parent.top; bottom: fill.bottom } width: 1; color: HalvernDesign.separator }
    Rectangle { visible: frame.first; anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: HalvernDesign.separator }
    Rectangle { visible: frame.last; anchors { left: parent.left; right: parent.right; bottom: fill.bottom } height: 1; color: HalvernDesign.separator }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 0
        Text {
            visible: frame.first && frame.title.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            text: frame.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: frame.first ? 4 : 0
            Layout.bottomMargin: frame.last ? 12 : 0
            spacing: 8
        }
    }
}
