// The "What Halvern sees" block: the facts the monitor holds about the entity now, one
// labelled row each, then its tags.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane

    spacing: 10
    EntityAnalysisSectionsModel { id: analysis; pane: block.pane }

    DetailLabelledRows {
        objectName: "factRows"
        Layout.fillWidth: true
        Layout.topMargin: 4
        model: analysis.factRows
    }
    Text {
        objectName: "tagsHeading"
        visible: analysis.badges.length > 0
        text: "Tags"
        textFormat: Text.PlainText
        font: HalvernDesign.headline
        color: HalvernDesign.textPrimary
    }
    FlowBadgeRow {
        objectName: "tags"
        Layout.fillWidth: true
        visible: analysis.badges.length > 0
        badges: analysis.badges
        fillColour: analysis.secondaryColour
    }
}
