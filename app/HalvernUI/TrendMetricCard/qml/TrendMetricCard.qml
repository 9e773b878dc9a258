// A metric card: title, the caller's value and subtitle, and a sparkline of the recent
// samples in the style's tone in the room between the title and the value. While the
// pointer is over it the card lifts on a tinted shadow, a small header in the subtitle's
// line shows the samples' min, max and current value, and a capsule on the sparkline
// reads out the sample under its marker. A caller that lays a control over the card's top right
// corner keeps that room free with topRightReserve (its size, from the corner).
//
//   TrendMetricCard {
//       title: "CPU"; value: "42.0%"; subtitle: "8 cores"; samples: trend
//       style: "cpu"; valueAppearance: "neutral"; minHeight: 124
//   }
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface
import Halvern.TrendMetricCard

Item {
    id: card
    property string title
    property string value
    property string subtitle
    property var samples: []
    // "friction", "cpu", "memory", "disk", "network", "energy"
    property string style: "friction"
    // "neutral", "ok", "warning", "danger"
    property string valueAppearance: "neutral"
    property var sampleValueFormatter: (sample) => TrendMetric.formatSample(sample)
    property real minHeight: 124
    property size topRightReserve: Qt.size(0, 0)

    // Set by the pointer only: x − 16 in the card, undefined outside.
    property bool isHovered: false
    property var hoverX
    readonly property color tone: HalvernDesign.dark, HalvernDesign.tokenColour(TrendMetric.toneToken(style))
    readonly property bool showsHoverDetail: isHovered && samples.length > 1
    // The sparkline lies 6 in from each side: its marker and the read-out share its width.
    readonly property int hoverIndex: showsHoverDetail ? TrendMetric.sampleIndexAt(hoverX, width - 12, samples.length) : -1
    readonly property var sampleRange: TrendMetric.range(samples)

    implicitHeight: minHeight
    height: minHeight
    Layout.minimumHeight: minHeight
    Layout.preferredHeight: minHeight
    Layout.maximumHeight: minHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: title + " " + value + ", " + subtitle

    // The lift: rings in the tone behind the card, faintest furthest out, 0.2 in all.
    property real shadowStrength: isHovered ? 1 : 0
    Behavior on shadowStrength { NumberAnimation { duration: HalvernDesign.motionQuick; easing.type: HalvernDesign.motionEasing } }
    Repeater {
        model: [{spread: 8, opacity: 0.04}, {spread: 4, opacity: 0.06}, {spread: 2, opacity: 0.10}]
        Rectangle {
            required property var modelData
            objectName: "hoverShadow"
            anchors.fill: parent
            anchors.margins: -modelData.spread
            radius: 14 + modelData.spread
            antialiasing: true
            color: card.tone
            opacity: modelData.opacity * card.shadowStrength
            visible: opacity > 0
        }
    }

    MetricCardSurface {
        id: surface
        anchors.left: parent.left
        anchors.right: parent.right
        tone: card.tone
        samples: card.samples
        strokeOpacity: 0.2
        fillOpacity: 0.12
        sparklineOpacity: 0.85
        contentPadding: 10
        minHeight: card.minHeight
        hoverX: card.hoverX
        sparklineBand: band

        ColumnLayout {
            anchors.fill: parent
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: card.title
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption2.family
                    font.pointSize: HalvernDesign.caption2.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textSecondary
                    elide: Text.ElideRight
                }
                Item {
                    visible: card.topRightReserve.width > 0
                    // The reserve counts from the card's corner, the row from the padding.
                    Layout.preferredWidth: Math.max(0, card.topRightReserve.width - surface.contentPadding)
                    Layout.preferredHeight: Math.max(0, card.topRightReserve.height - surface.contentPadding)
                }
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
                text: card.value
                textFormat: Text.PlainText
                font.pointSize: 28
                font.weight: TrendMetric.valueWeight(card.valueAppearance)
                font.italic: TrendMetric.valueItalic(card.valueAppearance)
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: 28 * 0.7
                color: HalvernDesign.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: subtitleText
                objectName: "cardSubtitle"
                Layout.fillWidth: true
                // The hover header takes its line while it shows.
                opacity: hoverHeader.visible ? 0 : 1
                text: card.subtitle
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    component MiniStat: Row {
        property string label
        property real sample
        spacing: 2
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.label
            textFormat: Text.PlainText
            font.pointSize: 8
            font.weight: Font.Medium
            color: HalvernDesign.textTertiary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: card.sampleValueFormatter(parent.sample)
            textFormat: Text.PlainText
            font.family: HalvernDesign.monospacedFamily
            font.pointSize: 8
            font.weight: Font.DemiBold
            color: HalvernDesign.textSecondary
        }
    }

    // While hovered: the samples' min, max and current value on the subtitle's line, whose
    // text steps aside, so the title and the value stay whole. A card too narrow for it
    // keeps its subtitle.
    Row {
        id: hoverHeader
        objectName: "hoverHeader"
        visible: card.showsHoverDetail && implicitWidth <= card.width - 2 * surface.contentPadding
        x: card.width - surface.contentPadding - width
        y: surface.contentPadding + subtitleText.y + (subtitleText.height - height) / 2
        spacing: 8
        MiniStat { label: "min"; sample: card.sampleRange.min }
        MiniStat { label: "max"; sample: card.sampleRange.max }
        MiniStat { label: "cur"; sample: card.samples.length > 0 ? card.samples[card.samples.length - 1] : 0 }
    }

    Rectangle {
        id: readout
        objectName: "sampleReadout"
        readonly property point centre: TrendMetric.readoutCentre(card.hoverX ?? 0, card.width, card.height)
        readonly property string text: visible ? card.sampleValueFormatter(card.samples[card.hoverIndex]) : ""
        visible: card.hoverIndex >= 0
        x: centre.x - width / 2
        // On the sparkline it reads, not over the subtitle.
        y: surface.sparklineTop + (surface.sparklineHeight - height) / 2
        width: readoutText.implicitWidth + 12
        height: readoutText.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, 0.85)
        Text {
            id: readoutText
            anchors.centerIn: parent
            text: readout.text
            textFormat: Text.PlainText
            font.family: HalvernDesign.monospacedFamily
            font.pointSize: 10
            font.weight: Font.DemiBold
            color: HalvernDesign.windowBackground
        }
    }

    HoverHandler {
        id: pointer
        onPointChanged: if (pointer.hovered) card.follow(pointer.point.position.x)
        onHoveredChanged: {
            if (pointer.hovered) {
                card.follow(pointer.point.position.x)
            } else {
                card.isHovered = false
                card.hoverX = undefined
            }
        }
    }
    function follow(x) {
        isHovered = true
        hoverX = x - 16
    }
}
