// The scan's totals: six cards over every item of the report, as many to a row as fit at
// 160 wide, each with a bar of its tone along the bottom.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

AdaptiveGrid {
    id: strip
    // [{title, value, detail, tone}]
    property var cards: []
    minimumColumnWidth: 160
    spacing: 8

    Repeater {
        model: strip.cards
        delegate: Rectangle {
            id: card
            required property var modelData
            objectName: "summaryCard-" + modelData.title
            implicitHeight: Math.max(104, column.implicitHeight + 24)
            radius: 8
            color: HalvernDesign.surfaceCard
            clip: true

            ColumnLayout {
                id: column
                x: 12
                y: 12
                width: card.width - 24
                spacing: 5
                Text {
                    Layout.fillWidth: true
                    text: card.modelData.title.toUpperCase()
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption2.family
                    font.pointSize: HalvernDesign.caption2.pointSize
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textSecondary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "summaryValue"
                    Layout.fillWidth: true
                    text: card.modelData.value
                    textFormat: Text.PlainText
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: card.modelData.detail
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 2
                color: (HalvernDesign.dark, HalvernDesign.tokenColour(card.modelData.tone, 0.55))
            }
        }
    }
}
