// The "Recommended next actions" block: a card per recommendation of the engine, in its
// order, or a note that there is none.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel sections: block.pane.summary

    spacing: 12

    Repeater {
        model: RowsModel { rows: block.sections.recommendations }
        delegate: RecommendationCard {
            required property var modelData
            required property int index
            objectName: "recommendation-" + index
            Layout.fillWidth: true
            Layout.topMargin: index === 0 ? 4 : 0
            card: modelData
            fillColour: block.sections.secondaryColour
            onPreviewPressed: block.sections.pressRecommendation(index)
            onPreviewRequested: block.sections.raiseRecommendation(index)
        }
    }
    Text {
        objectName: "noRecommendation"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: block.sections.recommendations.length === 0
        text: block.sections.recommendationsEmptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
    }
}
