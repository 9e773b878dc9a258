// A compact time-series card: title and subtitle, the value under the pointer (or the
// newest) with its time, and the series thinned to maxPoints as a sparkline.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.HorizonGraph
import Halvern.MetricCardSurface

ColumnLayout {
    id: graph
    property string title
    property string subtitle
    property var samples: []
    // Milliseconds since the epoch, parallel to samples; may be shorter.
    property var timestamps: []
    property color tone: HalvernDesign.toneFriction
    property var format: function (value) { return value.toFixed(0) }
    property int maxPoints: 240

    // The pointer in the sparkline's frame (6 in from the card's edges), undefined outside,
    // and the sample under it: the marker's and the read-out's.
    property var hoverX
    property int hoverIndex: -1

    readonly property var thinned: HorizonGraphLogic.downsample(samples, timestamps, maxPoints)
    readonly property var readout: HorizonGraphLogic.readout(thinned.values, thinned.times, hoverIndex)

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: graph.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: graph.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.alignment: Qt.AlignTop
            Text {
                Layout.alignment: Qt.AlignRight
                text: graph.format(graph.readout.value)
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: graph.tone
            }
            Text {
                Layout.alignment: Qt.AlignRight
                text: graph.readout.time
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pixelSize: 9
                color: HalvernDesign.textTertiary
            }
        }
    }

    MetricCardSurface {
        id: card
        Layout.fillWidth: true
        tone: graph.tone
        samples: graph.thinned.values
        strokeOpacity: 0.2
        fillOpacity: 0.12
        sparklineOpacity: 0.85
        contentPadding: 10
        minHeight: 88
        hoverX: graph.hoverX
        hoverOverlay: Item {
            HoverHandler {
                onPointChanged: graph.track(point.position.x)
                onHoveredChanged: if (!hovered) graph.leave()
            }
        }
    }

    // x in the card.
    function track(x) {
        hoverX = x - 6
        hoverIndex = HorizonGraphLogic.hoverIndex(x - 6, card.width - 12, thinned.values.length)
    }
    function leave() {
        hoverX = undefined
        hoverIndex = -1
    }
}
