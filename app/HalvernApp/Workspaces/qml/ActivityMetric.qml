// One tile of the Activity overview and storage grids.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    property var metric: ({})
    WorkspaceTone { id: tones }
    objectName: "metric-" + (metric.title || "")
    radius: 12
    color: Qt.alpha(HalvernDesign.textSecondary, 0.055)
    implicitHeight: Math.max(112, column.implicitHeight + 24)
    implicitWidth: 170

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 7
        RowLayout {
            spacing: 6
            SymbolIcon { name: card.metric.symbol || ""; size: 13; color: tones.color(card.metric.tone || "") }
            Text {
                Layout.fillWidth: true
                text: (card.metric.title || "").toUpperCase()
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption2.family
                font.pointSize: HalvernDesign.caption2.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textSecondary
                elide: Text.ElideRight
            }
        }
        Text {
            objectName: "metricValue"
            Layout.fillWidth: true
            text: card.metric.value || ""
            textFormat: Text.PlainText
            font.pointSize: 15
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 11
            color: tones.color(card.metric.tone || "")
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            Layout.fillWidth: true
            text: card.metric.detail || ""
            textFormat: Text.PlainText
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
