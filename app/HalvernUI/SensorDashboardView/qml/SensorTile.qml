// A titled reading in a tile: the title on one line, the value in its tone.
import QtQuick
import Halvern.Design

Rectangle {
    id: tile
    property string title
    property string value
    property color tone: HalvernDesign.statusNeutral

    implicitWidth: 150
    implicitHeight: column.implicitHeight + 16
    radius: 8
    color: HalvernDesign.surfaceCard

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        spacing: 2
        Text {
            objectName: "tileTitle"
            width: parent.width
            text: tile.title
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font: HalvernDesign.caption2
            color: HalvernDesign.textSecondary
        }
        Text {
            objectName: "tileValue"
            width: parent.width
            text: tile.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: tile.tone
        }
    }
}
