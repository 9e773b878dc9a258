// One before/after delta of the comparison: the title, the change in large type and the
// two values it lies between, over a two-point sparkline in the metric's tone.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface

MetricCardSurface {
    id: deltaCard
    // {title, tone (ColourToken), samples, deltaLabel, rangeLabel}
    property var card: ({title: "", tone: 0, samples: [], deltaLabel: "", rangeLabel: ""})

    tone: (HalvernDesign.dark, HalvernDesign.tokenColour(deltaCard.card.tone))
    samples: deltaCard.card.samples
    strokeOpacity: 0.2
    fillOpacity: 0.12
    sparklineOpacity: 0.85
    contentPadding: 10
    minHeight: 124
    // The sparkline keeps to the room between the title and the texts below.
    sparklineBand: band
    Accessible.role: Accessible.StaticText
    Accessible.name: deltaCard.card.title + " " + deltaCard.card.deltaLabel + ", " + deltaCard.card.rangeLabel

    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        Text {
            objectName: "deltaTitle"
            Layout.fillWidth: true
            text: deltaCard.card.title
            textFormat: Text.PlainText
            font.family: HalvernDesign.caption2.family
            font.pointSize: HalvernDesign.caption2.pointSize
            font.weight: Font.Medium
            color: HalvernDesign.textSecondary
            elide: Text.ElideRight
        }
        Item {
            id: band
            objectName: "sparklineBand"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Text {
            objectName: "deltaLabel"
            Layout.fillWidth: true
            text: deltaCard.card.deltaLabel
            textFormat: Text.PlainText
            font.pointSize: 26
            font.weight: Font.Bold
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 26 * 0.7
            color: HalvernDesign.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "rangeLabel"
            Layout.fillWidth: true
            text: deltaCard.card.rangeLabel
            textFormat: Text.PlainText
            font: HalvernDesign.caption2
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
