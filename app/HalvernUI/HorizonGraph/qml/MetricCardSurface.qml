// A metric card: a rounded fill and border in its tone with the samples drawn as a
// sparkline, an overlay from the top left and a hover overlay on top. (A plain stand-in
// until the monitor's cards come: the sparkline is a line with a filled area below it.)
import QtQuick
import QtQuick.Shapes
import Halvern.Design
import Halvern.HorizonGraph

Item {
    id: card
    property color tone: HalvernDesign.toneFriction
    property var samples: []
    property real strokeOpacity: 0.2
    property real fillOpacity: 0.12
    property real sparklineOpacity: 0.85
    property real contentPadding: 10
    property real minHeight: 88
    // The pointer's x over the card, or undefined.
    property var hoverX
    default property alias overlayContent: overlay.data
    property alias hoverOverlay: hoverLayer.data

    implicitHeight: minHeight
    height: minHeight

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, card.fillOpacity)
        border.width: 1
        border.color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, card.strokeOpacity)
    }

    Item {
        id: plot
        anchors.fill: parent
        anchors.margins: 6
        opacity: card.sparklineOpacity
        readonly property var points: HorizonGraphLogic.sparkline(card.samples, width, height)
        readonly property int hoverIndex: card.hoverX === undefined || card.samples.length === 0 ? -1
            : Math.floor(Math.max(0, Math.min(1, (card.hoverX - 6) / Math.max(1, width))) * (card.samples.length - 1))

        Shape {
            anchors.fill: parent
            visible: plot.points.length > 1
            ShapePath {
                strokeWidth: 0
                strokeColor: "transparent"
                fillColor: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, 0.18)
                startX: 0
                startY: plot.height
                PathPolyline { path: plot.points }
                PathLine { x: plot.width; y: plot.height }
                PathLine { x: 0; y: plot.height }
            }
            ShapePath {
                strokeWidth: 1.5
                strokeColor: card.tone
                fillColor: "transparent"
                joinStyle: ShapePath.RoundJoin
                PathPolyline { path: plot.points }
            }
        }
        Rectangle {
            visible: card.hoverX !== undefined
            x: Math.max(0, Math.min(plot.width, (card.hoverX === undefined ? 0 : card.hoverX) - 6))
            width: 1
            height: plot.height
            color: card.tone
            opacity: 0.6
        }
        Rectangle {
            visible: plot.hoverIndex >= 0 && plot.hoverIndex < plot.points.length
            width: 6
            height: 6
            radius: 3
            color: card.tone
            x: visible ? plot.points[plot.hoverIndex].x - 3 : 0
            y: visible ? plot.points[plot.hoverIndex].y - 3 : 0
        }
    }

    Item {
        id: overlay
        anchors.fill: parent
        anchors.margins: card.contentPadding
    }
    Item {
        id: hoverLayer
        anchors.fill: parent
    }
}
