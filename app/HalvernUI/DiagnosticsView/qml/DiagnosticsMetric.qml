// One figure of a diagnostics section: title, value (in valueColor when one is given,
// else the primary colour) and at most two lines of subtitle, on the card surface. Lay
// them out in an AdaptiveGrid of minimumColumnWidth 160 and spacing 12.
//
//   DiagnosticsMetric { title: "Tick"; value: "12 ms"; subtitle: "engine"; valueColor: HalvernDesign.statusSuccess }
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    property string title
    property string value
    property string subtitle
    // A colour, or undefined for the primary colour.
    property var valueColor: undefined

    implicitWidth: 160
    implicitHeight: column.implicitHeight + 16
    radius: 12
    color: HalvernDesign.surfaceCard

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: card.width - 16
        spacing: 4
        Text {
            objectName: "metricTitle"
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: HalvernDesign.caption2.family
            font.pointSize: HalvernDesign.caption2.pointSize
            font.weight: Font.Medium
            color: HalvernDesign.textSecondary
        }
        Text {
            objectName: "metricValue"
            Layout.fillWidth: true
            text: card.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: HalvernDesign.title.family
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: card.valueColor !== undefined ? card.valueColor : HalvernDesign.textPrimary
        }
        Text {
            objectName: "metricSubtitle"
            Layout.fillWidth: true
            text: card.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }
}
