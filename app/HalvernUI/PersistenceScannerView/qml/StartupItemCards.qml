// An expanded startup item's six cards, as many to a row as fit at 245 wide: labelled
// values, notes and buttons, in the order the view model gives them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

AdaptiveGrid {
    id: grid
    // [{title, symbol, entries: [{kind, label, value, monospaced, action, enabled}]}]
    property var cards: []
    // Called with a button's action.
    signal triggered(string action)
    minimumColumnWidth: 245
    spacing: 8

    Repeater {
        model: grid.cards
        delegate: DetailCard {
            id: card
            required property var modelData
            objectName: "card-" + modelData.title
            title: modelData.title
            symbol: modelData.symbol
            Repeater {
                model: card.modelData.entries
                delegate: Loader {
                    id: entry
                    required property var modelData
                    Layout.fillWidth: true
                    sourceComponent: modelData.kind === "line" ? lineComponent
                                   : modelData.kind === "note" ? noteComponent : buttonComponent
                    Component {
                        id: lineComponent
                        DetailLine {
                            label: entry.modelData.label
                            value: entry.modelData.value
                            monospaced: entry.modelData.monospaced
                        }
                    }
                    Component {
                        id: noteComponent
                        Text {
                            text: entry.modelData.label
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                    Component {
                        id: buttonComponent
                        Item {
                            implicitHeight: cardButton.implicitHeight
                            implicitWidth: cardButton.implicitWidth
                            Button {
                                id: cardButton
                                objectName: "cardButton-" + entry.modelData.label
                                text: entry.modelData.label
                                enabled: entry.modelData.enabled
                                activeFocusOnTab: true
                                font: HalvernDesign.caption
                                topPadding: 4
                                bottomPadding: 4
                                leftPadding: 10
                                rightPadding: 10
                                Keys.onReturnPressed: cardButton.clicked()
                                Keys.onEnterPressed: cardButton.clicked()
                                onClicked: grid.triggered(entry.modelData.action)
                            }
                        }
                    }
                }
            }
        }
    }
}
