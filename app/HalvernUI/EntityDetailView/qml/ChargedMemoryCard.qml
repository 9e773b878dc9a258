// The hero's charged-memory card: the entity's footprint in large type on the memory
// tone's card surface, with no sparkline.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface

MetricCardSurface {
    id: card
    property string title
    property string value
    property string caption

    tone: HalvernDesign.toneMemory
    samples: []
    strokeOpacity: 0.2
    fillOpacity: 0.12
    sparklineOpacity: 0.85
    contentPadding: 10
    minHeight: 124
    Accessible.role: Accessible.StaticText
    Accessible.name: title + " " + value + ", " + caption

    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        Text {
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: HalvernDesign.caption2.family
            font.pointSize: HalvernDesign.caption2.pointSize
            font.weight: Font.Medium
            color: HalvernDesign.textSecondary
        }
        Item { Layout.fillHeight: true }
        Text {
            objectName: "chargedValue"
            Layout.fillWidth: true
            text: card.value
            textFormat: Text.PlainText
            font.family: HalvernDesign.title.family
            font.pixelSize: 28
            font.bold: true
            // One line that shrinks to 70 % before it would overflow.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 20
            maximumLineCount: 1
            color: HalvernDesign.textPrimary
        }
        Text {
            objectName: "chargedCaption"
            Layout.fillWidth: true
            text: card.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: HalvernDesign.caption2
            color: HalvernDesign.textSecondary
        }
    }
}
