// A sparkline over a tinted capsule: the samples' line, redrawn whenever the strip
// changes size; below two finite samples the capsule alone.
import QtQuick
import QtQuick.Shapes
import Halvern.AIAgentsView

Item {
    id: strip
    property var samples: []
    property color color: "gray"
    readonly property var points: AiAgentsLayout.trendPath(samples, width, height)

    Rectangle {
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: Qt.rgba(strip.color.r, strip.color.g, strip.color.b, 0.08)
    }
    Shape {
        objectName: "trendLine"
        anchors.fill: parent
        visible: strip.points.length > 1
        ShapePath {
            strokeColor: strip.color
            strokeWidth: 1.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            miterLimit: 10
            PathPolyline { path: strip.points }
        }
    }
}
