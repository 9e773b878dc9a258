// A host metric card: title, value, subtitle and a sparkline of the samples, with the
// hovered sample read out through the card's formatter, on the metric-card surface in
// its style's colour. The value stays in the primary colour; its appearance (ok,
// warning, danger) sets the value's weight and a small status dot. (A stand-in until the
// hardware views bring their own card.)
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface

MetricCardSurface {
    id: card
    property string title
    property string value
    property string subtitle
    // "friction", "cpu", "memory", "disk", "network", "energy"
    property string style: "friction"
    // "neutral", "ok", "warning", "danger"
    property string valueAppearance: "neutral"
    property var sampleValueFormatter: (sample) => String(sample)
    readonly property int hoverIndex: hoverX === undefined || samples.length === 0 ? -1
        : Math.floor(Math.max(0, Math.min(1, (hoverX - 6) / Math.max(1, width - 12))) * (samples.length - 1))

    function styleTone(name) {
        switch (name) {
        case "cpu": return HalvernDesign.toneCpu
        case "memory": return HalvernDesign.toneMemory
        case "disk": return HalvernDesign.toneDisk
        case "network": return HalvernDesign.toneNetwork
        case "energy": return HalvernDesign.toneEnergy
        default: return HalvernDesign.toneFriction
        }
    }
    function appearanceColour(name) {
        switch (name) {
        case "ok": return HalvernDesign.statusSuccess
        case "warning": return HalvernDesign.statusWarning
        case "danger": return HalvernDesign.statusError
        default: return HalvernDesign.statusNeutral
        }
    }

    tone: styleTone(style)
    strokeOpacity: 0.2
    fillOpacity: 0.1
    sparklineOpacity: 0.55
    contentPadding: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: title + " " + value + ", " + subtitle

    ColumnLayout {
        anchors.fill: parent
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Rectangle {
                objectName: "valueAppearanceDot"
                implicitWidth: 6
                implicitHeight: 6
                radius: 3
                color: card.appearanceColour(card.valueAppearance)
            }
            Text {
                text: card.title
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textSecondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                objectName: "sampleReadout"
                visible: card.hoverIndex >= 0
                text: visible ? card.sampleValueFormatter(card.samples[card.hoverIndex]) : ""
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textPrimary
                Layout.rightMargin: 30
            }
        }
        Text {
            objectName: "cardValue"
            text: card.value
            textFormat: Text.PlainText
            font.family: HalvernDesign.title.family
            font.pointSize: HalvernDesign.title.pointSize
            font.weight: card.valueAppearance === "danger" ? Font.Bold
                       : card.valueAppearance === "warning" ? Font.DemiBold : Font.Medium
            color: HalvernDesign.textPrimary
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
        Text {
            objectName: "cardSubtitle"
            text: card.subtitle
            textFormat: Text.PlainText
            font: HalvernDesign.caption2
            color: HalvernDesign.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    hoverOverlay: MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onPositionChanged: (mouse) => card.hoverX = mouse.x
        onExited: card.hoverX = undefined
    }
}
