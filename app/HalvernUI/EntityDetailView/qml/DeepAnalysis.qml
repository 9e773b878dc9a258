// The "Deep analysis" block: the memory breakdown, the sampled profile and the wakeup
// attribution, each run by hand from its card.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane

    spacing: 14
    EntityAnalysisSectionsModel { id: analysis; pane: block.pane }

    component StackCards: Repeater {
        id: stacks
        property int fillColour
        // Spelt out: an inline component does not wrap its delegate by itself.
        delegate: Component {
            SampledStackCard {
                required property var modelData
                required property int index
                objectName: "stack-" + index
                Layout.fillWidth: true
                lines: modelData
                fillColour: stacks.fillColour
            }
        }
    }

    AnalysisActionCard {
        objectName: "memoryCard"
        Layout.fillWidth: true
        Layout.topMargin: 4
        model: analysis.deepCards[0]
        fillColour: analysis.secondaryColour
        onTriggered: analysis.runMemoryBreakdown()
        Text {
            objectName: "memorySummary"
            Layout.fillWidth: true
            text: analysis.memorySummary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            objectName: "memoryNote"
            Layout.fillWidth: true
            text: analysis.memoryNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
        Repeater {
            model: analysis.memoryRegions
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "region-" + index
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "regionType"
                    Layout.fillWidth: true
                    text: modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
                Text {
                    objectName: "regionResident"
                    text: modelData.value
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
            }
        }
    }
    AnalysisActionCard {
        objectName: "profileCard"
        Layout.fillWidth: true
        model: analysis.deepCards[1]
        fillColour: analysis.secondaryColour
        onTriggered: analysis.runProfile()
        Text {
            objectName: "profileSummary"
            Layout.fillWidth: true
            text: analysis.profileSummary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        StackCards { model: analysis.profileStacks; fillColour: analysis.secondaryColour }
    }
    AnalysisActionCard {
        objectName: "wakeupCard"
        Layout.fillWidth: true
        model: analysis.deepCards[2]
        fillColour: analysis.secondaryColour
        onTriggered: analysis.runWakeupAttribution()
        Text {
            objectName: "wakeupCause"
            Layout.fillWidth: true
            visible: analysis.hasWakeupCause
            text: analysis.wakeupCause
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        StackCards { model: analysis.wakeupStacks; fillColour: analysis.secondaryColour }
        Text {
            objectName: "wakeupCaveats"
            Layout.fillWidth: true
            visible: analysis.wakeupCaveats.length > 0
            text: analysis.wakeupCaveats
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }
}
