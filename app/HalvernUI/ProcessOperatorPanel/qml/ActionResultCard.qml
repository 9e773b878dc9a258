// The result of the selected pid's last executed action: what the engine reports it did,
// what it saw of each target and in its follow-up checks, the command and its output, and
// for a lowered priority the offer to put it back. Every text and colour comes from the
// panel model's actionResult; outside texts read literally.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    // The panel model's actionResult (shown true).
    property var result: ({})
    // The restore button is disabled while an action of the pid runs.
    property bool busy: false
    signal restoreRequested()

    readonly property var verification: result.verification ?? ({})
    readonly property var helper: result.helper ?? ({})
    readonly property var commandResult: result.commandResult ?? ({})
    readonly property var stderrLine: commandResult.stderrLine ?? ({})
    readonly property var targets: result.targets ?? []
    readonly property var followUps: result.followUps ?? []
    readonly property var restore: result.restore ?? ({ shape: "nothing" })

    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: HalvernDesign.surfaceCard

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: card.width - 20
        spacing: 8

        SectionHeader {
            objectName: "resultHeader"
            Layout.fillWidth: true
            title: "Action result"
            detail: card.result.detail ?? ""
        }
        StatusLine {
            objectName: "resultOutcome"
            Layout.fillWidth: true
            icon: card.result.outcome ? card.result.outcome.symbol : ""
            color: HalvernDesign.dark, HalvernDesign.tokenColour(card.result.outcome ? card.result.outcome.colour : -1)
            text: card.result.outcome ? card.result.outcome.text : ""
        }
        StatusLine {
            objectName: "resultVerification"
            Layout.fillWidth: true
            visible: card.verification.text !== undefined
            icon: card.verification.symbol ?? ""
            color: HalvernDesign.dark, HalvernDesign.tokenColour(card.verification.colour ?? -1)
            text: card.verification.text ?? ""
        }
        MetricLabel {
            objectName: "resultActionId"
            Layout.fillWidth: true
            visible: (card.result.actionId ?? "") !== ""
            title: "Action ID"
            value: card.result.actionId ?? ""
        }
        StatusLine {
            objectName: "resultHelper"
            Layout.fillWidth: true
            visible: card.helper.text !== undefined
            icon: card.helper.symbol ?? ""
            color: HalvernDesign.dark, HalvernDesign.tokenColour(card.helper.colour ?? -1)
            text: card.helper.text ?? ""
        }
        AdaptiveGrid {
            objectName: "resultCommandCells"
            Layout.fillWidth: true
            visible: card.result.hasCommandResult ?? false
            minimumColumnWidth: 140
            spacing: 10
            MetricLabel {
                objectName: "resultExitStatus"
                title: "Exit status"
                value: card.commandResult.exitStatus ?? ""
            }
            MetricLabel {
                objectName: "resultExecuted"
                title: "Executed"
                value: card.commandResult.executed ?? ""
            }
        }
        StatusLine {
            objectName: "resultStderr"
            Layout.fillWidth: true
            visible: card.stderrLine.text !== undefined
            icon: card.stderrLine.symbol ?? ""
            color: HalvernDesign.dark, HalvernDesign.tokenColour(card.stderrLine.colour ?? -1)
            text: card.stderrLine.text ?? ""
        }
        MonospaceBlock {
            objectName: "resultStdout"
            Layout.fillWidth: true
            visible: (card.commandResult.stdout ?? "") !== ""
            text: card.commandResult.stdout ?? ""
        }
        MonospaceBlock {
            objectName: "resultCommand"
            Layout.fillWidth: true
            text: card.result.command ?? ""
        }
        ActionTargetOutcomes {
            objectName: "resultTargets"
            Layout.fillWidth: true
            visible: card.targets.length > 0
            rows: card.targets
            moreText: card.result.moreTargets ?? ""
        }
        ActionFollowUpChecks {
            objectName: "resultFollowUps"
            Layout.fillWidth: true
            visible: card.followUps.length > 0
            checks: card.followUps
        }
        Button {
            id: restoreButton
            objectName: "restorePriorityButton"
            visible: card.restore.shape === "button"
            enabled: !card.busy
            text: card.restore.text ?? ""
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            contentItem: RowLayout {
                spacing: 6
                SymbolIcon {
                    name: "arrow.uturn.backward.circle"
                    size: 14
                    opacity: restoreButton.enabled ? 1 : 0.45
                    color: HalvernDesign.textPrimary
                }
                Text {
                    text: restoreButton.text
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    opacity: restoreButton.enabled ? 1 : 0.45
                    color: HalvernDesign.textPrimary
                }
            }
            onClicked: card.restoreRequested()
        }
        StatusLine {
            objectName: "restoreBlocked"
            Layout.fillWidth: true
            visible: card.restore.shape === "blocked"
            icon: "lock.trianglebadge.exclamationmark"
            color: HalvernDesign.statusWarning
            text: card.restore.shape === "blocked" ? card.restore.text : ""
        }
    }
}
