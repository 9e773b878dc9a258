// The pane's hero: the entity's metric cards in as many columns as fit. The cards stay
// while a new snapshot only changes their figures, so their sparklines draw in once.
import QtQuick
import Halvern.Design
import Halvern.EntityDetailView
import Halvern.MainListView
import Halvern.TrendMetricCard

AdaptiveGrid {
    id: hero
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel sections: hero.pane.summary
    readonly property var cards: hero.sections.heroCards

    objectName: "detailHero"
    minimumColumnWidth: hero.sections.metricColumnMinimumWidth
    spacing: hero.sections.metricColumnSpacing

    Repeater {
        // By count: a card is remade only when the number of cards changes.
        model: hero.cards.length
        delegate: Item {
            id: slot
            required property int index
            readonly property var card: hero.cards[index] ?? ({})
            objectName: "heroCard-" + (card.title ?? "")
            height: 124
            Loader {
                anchors.left: parent.left
                anchors.right: parent.right
                sourceComponent: slot.card.charged ? charged : trend
            }
            Component {
                id: trend
                TrendMetricCard {
                    title: slot.card.title
                    value: slot.card.value
                    subtitle: slot.card.subtitle
                    samples: slot.card.samples
                    style: slot.card.style
                    valueAppearance: "neutral"
                    minHeight: 124
                }
            }
            Component {
                id: charged
                ChargedMemoryCard {
                    title: slot.card.title
                    value: slot.card.value
                    caption: slot.card.subtitle
                }
            }
        }
    }
}
