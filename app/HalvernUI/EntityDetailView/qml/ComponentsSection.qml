// The "Components" block: what the entity is made of, a card per component, or a panel
// saying there is no breakdown yet.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel summary: block.pane.summary

    spacing: 12
    readonly property EntityAnalysisSectionsModel analysis: block.pane.analysis

    Text {
        objectName: "componentsCaption"
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: block.analysis.componentsCaption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Repeater {
        // By count: a card (its metric cards, its selectable texts) stays while a new
        // snapshot only changes its figures, and is remade only when the count changes.
        model: block.summary.componentCards.length
        delegate: ComponentCard {
            required property int index
            objectName: "componentCard-" + index
            Layout.fillWidth: true
            card: block.summary.componentCards[index] ?? ({})
            sections: block.summary
        }
    }
    ContentUnavailable {
        objectName: "noComponents"
        Layout.fillWidth: true
        visible: block.summary.componentCards.length === 0
        title: "No component breakdown yet"
        symbol: "square.stack.3d.forward.dottedline"
        description: "Halvern has the app-level view, but no deeper component attribution for this entity yet."
    }
}
