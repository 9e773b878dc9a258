// The "Components" block: what the entity is made of, a card per component, or a panel
// saying there is no breakdown yet.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane

    spacing: 12
    EntitySummarySectionsModel { id: summary; pane: block.pane }
    EntityAnalysisSectionsModel { id: analysis; pane: block.pane }

    Text {
        objectName: "componentsCaption"
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: analysis.componentsCaption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Repeater {
        model: summary.componentCards
        delegate: ComponentCard {
            required property var modelData
            required property int index
            objectName: "componentCard-" + index
            Layout.fillWidth: true
            card: modelData
            sections: summary
        }
    }
    ContentUnavailable {
        objectName: "noComponents"
        Layout.fillWidth: true
        visible: summary.componentCards.length === 0
        title: "No component breakdown yet"
        symbol: "square.stack.3d.forward.dottedline"
        description: "Halvern has the app-level view, but no deeper component attribution for this entity yet."
    }
}
