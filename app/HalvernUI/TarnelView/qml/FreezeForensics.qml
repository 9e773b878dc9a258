// What helps explain a freeze or crash of Tarnel: the forensics rows, and two samples the
// user starts (a 5 s profile and a wakeup attribution), each button disabled while its
// own sample runs. A running sample hides its older result.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews
import Halvern.AgentPresentation

ColumnLayout {
    id: section
    required property QtObject model
    readonly property var forensics: model.forensics

    spacing: 12

    component StackCard: Rectangle {
        property var lines
        Layout.fillWidth: true
        implicitHeight: stackBody.implicitHeight + 24
        radius: 12
        color: HalvernDesign.surfaceCard
        SampledStackBody {
            id: stackBody
            x: 12
            y: 12
            width: parent.width - 24
            lines: parent.lines
        }
    }
    component Loading: RowLayout {
        property string label
        spacing: 8
        Spinner { Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
        Text {
            text: parent.label
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }
    component Block: ColumnLayout {
        id: block
        property var result: ({})
        property string loadingLabel
        property string leadName
        Layout.fillWidth: true
        spacing: 8
        visible: (result.body ?? 0) !== 0
        Loading { visible: block.result.body === 3; label: block.loadingLabel }
        Text {
            objectName: block.leadName
            Layout.fillWidth: true
            visible: block.result.body === 1 && block.result.hasLead
            text: block.result.lead ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Repeater {
            model: RowsModel { rows: block.result.body === 1 ? block.result.stacks : [] }
            delegate: StackCard {
                required property var modelData
                objectName: "stackCard"
                lines: modelData
            }
        }
        Text {
            Layout.fillWidth: true
            visible: block.result.body === 1 && block.result.hasCaveats
            text: block.result.caveats ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: "Freeze / Crash Forensics"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: HalvernDesign.title.family
            font.pointSize: HalvernDesign.body.pointSize * 1.2
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
        }
        Button {
            objectName: "runProfileButton"
            visible: section.model.hasTarnel
            text: "Run 5s sample"
            font: HalvernDesign.caption
            focusPolicy: Qt.StrongFocus
            enabled: section.forensics.profileEnabled
            onClicked: section.model.runProfile()
        }
        Button {
            objectName: "sampleWakeupsButton"
            visible: section.model.hasTarnel
            text: "Sample wakeups"
            font: HalvernDesign.caption
            focusPolicy: Qt.StrongFocus
            enabled: section.forensics.wakeupEnabled
            onClicked: section.model.sampleWakeups()
        }
    }
    AnalysisMetadataStrip {
        objectName: "profileStrip"
        visible: section.model.hasTarnel
        Layout.fillWidth: true
        descriptor: ({label: "Sampled profile", confidence: "Sampled", overhead: "High overhead",
                      detail: "Uses a short live sample and should be run only when you need deeper attribution."})
        updatedAt: section.forensics.profileUpdatedAt
        trailing: "explicit capture"
    }
    Repeater {
        model: section.model.forensicsRows
        delegate: RowLayout {
            required property var rowData
            objectName: "forensicsRow-" + rowData.id
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 3
                color: HalvernDesign.dark, HalvernDesign.tokenColour(rowData.tone)
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: rowData.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: rowData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                objectName: "forensicsTime"
                Layout.alignment: Qt.AlignTop
                visible: rowData.hasTime
                text: rowData.time
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
        }
    }
    Block {
        objectName: "profileBlock"
        visible: section.model.hasTarnel && (result.body ?? 0) !== 0
        result: section.forensics.profile ?? ({})
        loadingLabel: "Collecting sampled Tarnel profile…"
        leadName: "profileSummary"
    }
    Block {
        objectName: "wakeupBlock"
        visible: section.model.hasTarnel && (result.body ?? 0) !== 0
        result: section.forensics.wakeup ?? ({})
        loadingLabel: "Collecting Tarnel wakeup attribution…"
        leadName: "wakeupCause"
    }
}
