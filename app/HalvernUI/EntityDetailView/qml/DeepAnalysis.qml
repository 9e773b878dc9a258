// The "Deep analysis" block: the memory breakdown, the sampled profile and the wakeup
// attribution, each run by hand from its card.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntityAnalysisSectionsModel analysis: block.pane.analysis

    spacing: 14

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
        model: block.analysis.deepCards[0]
        fillColour: block.analysis.secondaryColour
        onTriggered: block.analysis.runMemoryBreakdown()
        Text {
            objectName: "memorySummary"
            Layout.fillWidth: true
            text: block.analysis.memorySummary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            objectName: "memoryNote"
            Layout.fillWidth: true
            text: block.analysis.memoryNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
        Repeater {
            model: RowsModel { rows: block.analysis.memoryRegions }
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
        model: block.analysis.deepCards[1]
        fillColour: block.analysis.secondaryColour
        onTriggered: block.analysis.runProfile()
        Text {
            objectName: "profileSummary"
            Layout.fillWidth: true
            text: block.analysis.profileSummary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        StackCards { model: block.analysis.profileStacks; fillColour: block.analysis.secondaryColour }
    }
    AnalysisActionCard {
        objectName: "wakeupCard"
        Layout.fillWidth: true
        model: block.analysis.deepCards[2]
        fillColour: block.analysis.secondaryColour
        onTriggered: block.analysis.runWakeupAttribution()
        Text {
            objectName: "wakeupCause"
            Layout.fillWidth: true
            visible: block.analysis.hasWakeupCause
            text: block.analysis.wakeupCause
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        StackCards { model: block.analysis.wakeupStacks; fillColour: block.analysis.secondaryColour }
        Text {
            objectName: "wakeupCaveats"
            Layout.fillWidth: true
            visible: block.analysis.wakeupCaveats.length > 0
            text: block.analysis.wakeupCaveats
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }
}
