// One component of an entity: its title, headline detail and CPU share, its metric cards
// and its facts. A new card value changes the texts and figures in place: the metric
// cards stay (by count) and so does a selection in the detail.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView
import Halvern.MainListView
import Halvern.TrendMetricCard

Rectangle {
    id: box
    // ComponentCardLook: title, headlineDetail, hasHeadlineDetail, cpuText, metricCards, facts.
    property var card: ({})
    // The EntitySummarySectionsModel, for the grid's columns and the colours.
    property var sections: null
    readonly property var metricCards: card.metricCards ?? []
    readonly property var facts: card.facts ?? []

    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: HalvernDesign.dark, HalvernDesign.tokenColour(sections ? sections.secondaryColour : 0, 0.05)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Text {
                    objectName: "componentTitle"
                    Layout.fillWidth: true
                    text: box.card.title ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                }
                TextEdit {
                    objectName: "componentDetail"
                    Layout.fillWidth: true
                    visible: box.card.hasHeadlineDetail ?? false
                    text: box.card.headlineDetail ?? ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnPress: false
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    selectionColor: HalvernDesign.accent
                }
            }
            Text {
                objectName: "componentCpu"
                Layout.alignment: Qt.AlignTop
                text: box.card.cpuText ?? ""
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: HalvernDesign.caption.pointSize
                color: HalvernDesign.textSecondary
            }
        }

        AdaptiveGrid {
            objectName: "componentMetrics"
            Layout.fillWidth: true
            minimumColumnWidth: box.sections ? box.sections.metricColumnMinimumWidth : 170
            spacing: 12
            Repeater {
                model: box.metricCards.length
                delegate: TrendMetricCard {
                    required property int index
                    readonly property var metric: box.metricCards[index] ?? ({})
                    objectName: "componentMetric-" + (metric.title ?? "")
                    title: metric.title ?? ""
                    value: metric.value ?? ""
                    subtitle: metric.subtitle ?? ""
                    samples: metric.samples ?? []
                    style: metric.style ?? "friction"
                    valueAppearance: "neutral"
                    minHeight: 124
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: box.facts.length > 0
            implicitHeight: 1
            color: HalvernDesign.separator
        }
        ColumnLayout {
            objectName: "componentFacts"
            Layout.fillWidth: true
            visible: box.facts.length > 0
            spacing: 10
            Repeater {
                // By count, as the metric cards: a fact's selectable value stays.
                model: box.facts.length
                delegate: ComponentMetadataLine {
                    required property int index
                    readonly property var fact: box.facts[index] ?? ({})
                    objectName: "fact-" + (fact.title ?? "")
                    Layout.fillWidth: true
                    title: fact.title ?? ""
                    value: fact.value ?? ""
                }
            }
        }
    }
}
