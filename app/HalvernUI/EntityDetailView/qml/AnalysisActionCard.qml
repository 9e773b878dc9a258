// One deep analysis started by hand: its title and button, its strip, then a progress
// line while it runs, its error, or its content.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

Rectangle {
    id: card
    // One of EntityAnalysisSectionsModel.deepCards: title, buttonTitle, descriptor, state,
    // loading, error, updatedAt, collectingText.
    property var model: ({})
    // The ColourToken of the fill (the secondary colour).
    property int fillColour
    readonly property string shown: model.state ?? "none"
    // Shown when the card is neither loading nor failed.
    default property alias content: contentColumn.data
    signal triggered()

    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: HalvernDesign.dark, HalvernDesign.tokenColour(fillColour, 0.04)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10

        // Title and button side by side; the button goes under the title when both do
        // not fit, so the title never shortens.
        GridLayout {
            id: header
            readonly property bool sideBySide: titleText.implicitWidth + 8 + button.implicitWidth <= width
            Layout.fillWidth: true
            columns: sideBySide ? 2 : 1
            columnSpacing: 8
            rowSpacing: 6
            Text {
                id: titleText
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: card.model.title ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            DetailActionButton {
                id: button
                objectName: "cardButton"
                Layout.alignment: header.sideBySide ? (Qt.AlignRight | Qt.AlignVCenter) : Qt.AlignLeft
                text: card.model.buttonTitle ?? ""
                font: HalvernDesign.caption
                padding: 4
                leftPadding: 8
                rightPadding: 8
                enabled: !(card.model.loading ?? false)
                onClicked: card.triggered()
            }
        }
        AnalysisMetadataStrip {
            objectName: "cardStrip"
            Layout.fillWidth: true
            descriptor: card.model.descriptor ?? ({label: "", confidence: "", overhead: "", detail: ""})
            updatedAt: card.model.updatedAt
        }
        RowLayout {
            objectName: "cardLoading"
            visible: card.shown === "loading"
            spacing: 8
            Spinner {
                implicitWidth: 18
                implicitHeight: 18
            }
            Text {
                text: card.model.collectingText ?? ""
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
            }
        }
        Text {
            objectName: "cardError"
            Layout.fillWidth: true
            visible: card.shown === "error"
            text: card.model.error ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        ColumnLayout {
            id: contentColumn
            objectName: "cardContent"
            Layout.fillWidth: true
            visible: card.shown === "report"
            spacing: 8
        }
    }
}
