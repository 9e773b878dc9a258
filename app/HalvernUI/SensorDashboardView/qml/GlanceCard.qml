// One card of the at-a-glance strip: the symbol and the title in capitals, the value in
// the card's tone (shrinking to 82 % before it is cut), a two-line detail, and a bar in
// the tone along the bottom edge.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    property string title
    property string value
    property string detail
    property string symbol
    property color tone: HalvernDesign.statusNeutral

    implicitWidth: 142
    implicitHeight: Math.max(104, column.implicitHeight + 16)
    radius: 12
    color: HalvernDesign.surfaceCard
    clip: true

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        spacing: 7

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            SymbolIcon { name: card.symbol; size: 13; color: card.tone }
            Text {
                objectName: "glanceTitle"
                Layout.fillWidth: true
                text: card.title.toUpperCase()
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.caption2.family
                font.pointSize: HalvernDesign.caption2.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textSecondary
            }
        }
        Text {
            objectName: "glanceValue"
            Layout.fillWidth: true
            text: card.value
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            font.pixelSize: 19
            minimumPixelSize: Math.ceil(19 * 0.82)
            font.weight: Font.DemiBold
            color: card.tone
        }
        Text {
            objectName: "glanceDetail"
            Layout.fillWidth: true
            text: card.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 2
        color: Qt.alpha(card.tone, 0.45)
    }
}
