// The AI agent's live sessions in a box of their own, with the buttons that stop the
// entity's session: politely, or forced. Nothing at all without a live session.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

Item {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel sections: block.pane.summary

    // Without a live session the pane leaves the block out.
    readonly property bool empty: !block.sections.showsSession
    objectName: "aiAgentSession"
    visible: block.sections.showsSession
    implicitHeight: visible ? box.implicitHeight : 0

    GroupBox {
        id: box
        width: parent.width
        visible: block.visible
        title: "AI Agent Session"
        padding: 12
        topPadding: heading.implicitHeight + 18
        label: Text {
            id: heading
            x: 12
            y: 8
            text: box.title
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        background: Rectangle {
            radius: 8
            color: HalvernDesign.surfaceCard
            border.width: 1
            border.color: HalvernDesign.separator
        }

        ColumnLayout {
            width: parent.width
            spacing: 10

            Repeater {
                model: RowsModel { rows: block.sections.sessions }
                delegate: ColumnLayout {
                    id: session
                    required property var modelData
                    objectName: "session"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "sessionTitle"
                            Layout.fillWidth: true
                            text: session.modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: HalvernDesign.headline
                            color: HalvernDesign.textPrimary
                        }
                        Rectangle {
                            objectName: "sessionStatus"
                            visible: session.modelData.hasStatus
                            implicitWidth: status.implicitWidth + 16
                            implicitHeight: status.implicitHeight + 8
                            radius: height / 2
                            color: HalvernDesign.dark, HalvernDesign.tokenColour(block.sections.secondaryColour, 0.1)
                            Text {
                                id: status
                                anchors.centerIn: parent
                                text: session.modelData.status
                                textFormat: Text.PlainText
                                font.family: HalvernDesign.monospacedFamily
                                font.pointSize: HalvernDesign.caption.pointSize
                                color: HalvernDesign.textPrimary
                            }
                        }
                    }
                    Text {
                        objectName: "sessionDetail"
                        Layout.fillWidth: true
                        text: session.modelData.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                    }
                    Text {
                        objectName: "sessionBuild"
                        Layout.fillWidth: true
                        visible: session.modelData.hasBuildLine
                        text: session.modelData.buildLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                    }
                    Text {
                        objectName: "sessionRepository"
                        Layout.fillWidth: true
                        visible: session.modelData.hasRepoRoot
                        text: session.modelData.repoRoot
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                    }
                }
            }

            RowLayout {
                spacing: 12
                DetailActionButton {
                    objectName: "stopSession"
                    text: "Stop Session"
                    prominent: true
                    tint: HalvernDesign.dark, HalvernDesign.tokenColour(block.sections.orangeColour)
                    onPressed: block.sections.pressStopSession()
                    onClicked: block.sections.stopSession(false)
                }
                DetailActionButton {
                    objectName: "forceStopSession"
                    text: "Force Stop"
                    tint: HalvernDesign.dark, HalvernDesign.tokenColour(block.sections.redColour)
                    onPressed: block.sections.pressStopSession()
                    onClicked: block.sections.stopSession(true)
                }
            }
        }
    }
}
