// One metric of the Tarnel tab: its title at the top, its value and subtitle at the
// bottom, over the sparkline of its samples, 124 tall unless set.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface

MetricCardSurface {
    id: card
    property string title
    property string value
    property string subtitle
    // The value's size; it shrinks to fit the width down to 18.
    property int valuePixelSize: 24

    strokeOpacity: 0.2
    fillOpacity: 0.12
    sparklineOpacity: 0.85
    contentPadding: 10
    minHeight: 124
    // The sparkline keeps to the room between the title and the texts below.
    sparklineBand: band

    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        Text {
            objectName: "cardTitle"
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: HalvernDesign.caption2.family
            font.pointSize: HalvernDesign.caption2.pointSize
            font.weight: Font.Medium
            color: HalvernDesign.textSecondary
        }
        Item {
            id: band
            objectName: "sparklineBand"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Text {
            objectName: "cardValue"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            text: card.value
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 18
            verticalAlignment: Text.AlignBottom
            font.family: HalvernDesign.body.family
            font.pixelSize: card.valuePixelSize
            font.weight: Font.Bold
            color: HalvernDesign.textPrimary
        }
        Text {
            objectName: "cardSubtitle"
            Layout.fillWidth: true
            text: card.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font: HalvernDesign.caption2
            color: HalvernDesign.textSecondary
        }
    }
}
