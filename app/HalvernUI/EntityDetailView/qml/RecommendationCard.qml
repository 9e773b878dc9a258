// One recommendation: a dot in its severity's colour, the title and detail, and, when it
// names a process action for a process, the button that hands a preview of that action
// to the process panel. The button never runs the action itself.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: box
    // RecommendationCardLook: title, detail, tone, hasAction, actionLabel, actionSymbol.
    property var card: ({})
    // The ColourToken of the card's fill (the secondary colour).
    property int fillColour: 0
    signal previewRequested()
    // The action button's press: the card is captured as it is now.
    signal previewPressed()

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: HalvernDesign.dark, HalvernDesign.tokenColour(fillColour, 0.05)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: HalvernDesign.dark, HalvernDesign.tokenColour(box.card.tone ?? 0)
            }
            Text {
                objectName: "recommendationTitle"
                Layout.fillWidth: true
                text: box.card.title ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
        }
        Text {
            objectName: "recommendationDetail"
            Layout.fillWidth: true
            visible: text !== ""
            text: box.card.detail ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        DetailActionButton {
            objectName: "recommendationAction"
            visible: box.card.hasAction ?? false
            text: box.card.actionLabel ?? ""
            symbol: box.card.actionSymbol ?? ""
            tint: HalvernDesign.dark, HalvernDesign.tokenColour(box.card.tone ?? 0)
            onPressed: box.previewPressed()
            onClicked: box.previewRequested()
        }
    }
}
