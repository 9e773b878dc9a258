// The "What Halvern sees" block: the facts the monitor holds about the entity now, one
// labelled row each, then its tags.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntityAnalysisSectionsModel analysis: block.pane.analysis

    spacing: 10

    DetailLabelledRows {
        objectName: "factRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        model: block.analysis.factRows
    }
    Text {
        objectName: "tagsHeading"
        visible: block.analysis.badges.length > 0
        text: "Tags"
        textFormat: Text.PlainText
        font: HalvernDesign.headline
        color: HalvernDesign.textPrimary
    }
    FlowBadgeRow {
        objectName: "tags"
        Layout.fillWidth: true
        visible: block.analysis.badges.length > 0
        badges: block.analysis.badges
        fillColour: block.analysis.secondaryColour
    }
}
