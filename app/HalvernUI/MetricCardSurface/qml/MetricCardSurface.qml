// The shared metric card: a rounded panel tinted in its tone with a border, the faint
// sparkline of the samples 6 px in, the content from the top left inside contentPadding,
// and the hover overlay on top. Exactly minHeight tall; the width follows the container.
// The card does not follow the pointer: its user passes hoverX (undefined for none) and
// the overlay. The sparkline draws in once when the card is made; later samples show at
// once. A card whose content has texts at its top and bottom names the free space between
// them as sparklineBand: the sparkline then keeps to that band and crosses no text.
//
//   MetricCardSurface {
//       tone: HalvernDesign.toneCpu; samples: trend; minHeight: 46
//       Text { text: "CPU" }
//       hoverOverlay: MouseArea { hoverEnabled: true; onPositionChanged: (m) => card.hoverX = m.x }
//   }
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface

Item {
    id: card
    property color tone: HalvernDesign.toneFriction
    property var samples: []
    property real strokeOpacity: 0.2
    property real fillOpacity: 0.12
    property real sparklineOpacity: 0.85
    property real contentPadding: 10
    property real minHeight: 46
    property var hoverX
    default property alias overlayContent: overlay.data
    // Made once per card, filling it.
    property Component hoverOverlay: null
    // An item of the content's column (a direct child of the item that fills the
    // content), or null for the whole card 6 in.
    property Item sparklineBand: null
    readonly property real sparklineTop: sparklineBand
        ? contentPadding + sparklineBand.parent.y + sparklineBand.y : 6
    readonly property real sparklineHeight: sparklineBand ? Math.max(0, sparklineBand.height) : Math.max(0, height - 12)

    implicitHeight: minHeight
    height: minHeight
    Layout.minimumHeight: minHeight
    Layout.preferredHeight: minHeight
    Layout.maximumHeight: minHeight

    Rectangle {
        anchors.fill: parent
        radius: 14
        antialiasing: true
        color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, card.fillOpacity)
        border.width: 1
        border.color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, card.strokeOpacity)
    }

    SparklineItem {
        id: sparkline
        objectName: "sparkline"
        x: 6
        y: card.sparklineTop
        width: Math.max(0, card.width - 12)
        height: card.sparklineHeight
        opacity: card.sparklineOpacity
        samples: card.samples
        color: card.tone
        hoverX: card.hoverX
        drawProgress: 0

        NumberAnimation on drawProgress {
            from: 0
            to: 1
            duration: HalvernDesign.motionSlow
            easing.type: HalvernDesign.motionEasing
        }
    }

    Item {
        id: overlay
        anchors.fill: parent
        anchors.margins: card.contentPadding
    }

    Loader {
        anchors.fill: parent
        active: card.hoverOverlay !== null
        sourceComponent: card.hoverOverlay
    }
}
