// The "Recommended next actions" block: a card per recommendation of the engine, in its
// order, or a note that there is none.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane

    spacing: 12
    EntitySummarySectionsModel { id: sections; pane: block.pane }

    Repeater {
        model: sections.recommendations
        delegate: RecommendationCard {
            required property var modelData
            required property int index
            objectName: "recommendation-" + index
            Layout.fillWidth: true
            Layout.topMargin: index === 0 ? 4 : 0
            card: modelData
            fillColour: sections.secondaryColour
            onPreviewRequested: sections.raiseRecommendation(index)
        }
    }
    Text {
        objectName: "noRecommendation"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: sections.recommendations.length === 0
        text: sections.recommendationsEmptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
    }
}
