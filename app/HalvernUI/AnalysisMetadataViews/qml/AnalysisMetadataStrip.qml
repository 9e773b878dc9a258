// Heads an analysis panel: what it shows, how its numbers came about, what they cost and
// when they were last produced.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: strip
    // {label, confidence, overhead, detail}
    property var descriptor: ({label: "", confidence: "", overhead: "", detail: ""})
    // A date, or undefined for none.
    property var updatedAt
    // The text of an extra badge at the end; none when undefined or empty.
    property var trailing

    // Reads the scheme so that the colours follow it.
    readonly property var badges: HalvernDesign.dark, AnalysisMetadata.badges(descriptor, trailing)

    spacing: 8

    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: strip.badges
            delegate: Rectangle {
                required property var modelData
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: badgeText.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, 0.10)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: parent.modelData.text
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption2.family
                    font.pointSize: HalvernDesign.caption2.pointSize
                    font.weight: Font.DemiBold
                    color: parent.modelData.color
                }
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: AnalysisMetadata.detailLine(strip.descriptor.detail, strip.updatedAt)
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
}
