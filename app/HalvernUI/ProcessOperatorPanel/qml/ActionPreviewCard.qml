// The dry run of the pending action on a faint blue card: what it does, whom it hits, the
// command, the engine's warnings and, when execution is blocked, why. Execute is the one
// control of the panel that sends a signal or changes a priority, and only while nothing
// blocks it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    // The panel model's previewCard (shape "card").
    property var preview: ({})
    // The ColourToken of the engine's safety notes (OperatorPanelSectionsModel.orangeToken).
    property int noteColour: -1
    signal executeRequested()
    signal cancelRequested()

    readonly property var notes: preview.safetyNotes ?? []

    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: HalvernDesign.surfaceAlertInfo

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: card.width - 20
        spacing: 8

        SectionHeader {
            Layout.fillWidth: true
            title: "Action preview"
            detail: card.preview.label ?? ""
        }
        Text {
            objectName: "previewDescription"
            Layout.fillWidth: true
            text: card.preview.description ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        // The process the action was chosen for, as its row showed it.
        MetricLabel {
            objectName: "previewSubject"
            Layout.fillWidth: true
            visible: (card.preview.subject ?? "") !== ""
            title: "Process"
            value: card.preview.subject ?? ""
        }
        MetricLabel {
            objectName: "previewTargets"
            Layout.fillWidth: true
            title: "Targets"
            value: card.preview.targets ?? ""
        }
        StatusLine {
            objectName: "previewBlastRadius"
            Layout.fillWidth: true
            visible: (card.preview.blastRadius ?? "") !== ""
            icon: "scope"
            color: HalvernDesign.statusWarning
            text: card.preview.blastRadius ?? ""
        }
        MetricLabel {
            objectName: "previewActionId"
            Layout.fillWidth: true
            visible: (card.preview.actionId ?? "") !== ""
            title: "Action ID"
            value: card.preview.actionId ?? ""
        }
        MonospaceBlock {
            objectName: "previewCommand"
            Layout.fillWidth: true
            text: card.preview.command ?? ""
        }
        Repeater {
            model: RowsModel { rows: card.notes }
            delegate: StatusLine {
                required property string modelData
                objectName: "previewSafetyNote"
                Layout.fillWidth: true
                icon: "shield.lefthalf.filled"
                color: HalvernDesign.dark, HalvernDesign.tokenColour(card.noteColour)
                text: modelData
            }
        }
        StatusLine {
            objectName: "previewBlocker"
            Layout.fillWidth: true
            visible: (card.preview.blocker ?? "") !== ""
            icon: "lock.trianglebadge.exclamationmark"
            color: HalvernDesign.statusWarning
            text: card.preview.blocker ?? ""
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                id: executeButton
                objectName: "executeButton"
                readonly property bool destructive: card.preview.destructive ?? false
                enabled: card.preview.executeEnabled ?? false
                text: card.preview.label ?? ""
                focusPolicy: Qt.StrongFocus
                // Qt has no destructive role: the text carries the warning colour, which
                // reads on the window's colour (not on Fusion's lighter dark face).
                palette.button: destructive ? HalvernDesign.windowBackground : cancelButton.palette.button
                contentItem: Text {
                    text: executeButton.text
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    opacity: executeButton.enabled ? 1 : 0.45
                    color: executeButton.destructive ? HalvernDesign.statusError : HalvernDesign.textPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: card.executeRequested()
            }
            Button {
                id: cancelButton
                objectName: "cancelButton"
                flat: true
                text: "Cancel"
                focusPolicy: Qt.StrongFocus
                contentItem: Text {
                    text: cancelButton.text
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.accent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 5
                    color: "transparent"
                    border.width: cancelButton.visualFocus ? 2 : 0
                    border.color: HalvernDesign.accent
                }
                onClicked: card.cancelRequested()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
