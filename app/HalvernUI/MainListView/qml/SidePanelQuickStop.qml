// The quick-stop box: "Quick stop", the target's pid and the two stop buttons, then the
// status lines of the request made here, until "Clear quick-stop status".
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

Rectangle {
    id: box
    // The MonitorSidePanelModel.
    property var panelModel
    readonly property var status: panelModel ? panelModel.quickStopStatus : ({})
    readonly property var result: status.result || null

    implicitHeight: column.implicitHeight + 16
    implicitWidth: column.implicitWidth + 20
    radius: 8
    color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.06)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            objectName: "quickStopRow"
            spacing: 8
            SymbolIcon { name: "hand.raised.fill"; size: 11; color: HalvernDesign.textSecondary }
            // The label gives way to the pid and the buttons at the panel's minimum width.
            NaturalWidthText {
                text: "Quick stop"
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textSecondary
            }
            Text {
                objectName: "quickStopPid"
                text: "PID " + (box.panelModel ? box.panelModel.quickStopPid : 0)
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: 8
                color: HalvernDesign.textTertiary
            }
            Item { Layout.fillWidth: true }
            Repeater {
                model: box.panelModel ? box.panelModel.stopButtons : []
                SidePanelButton {
                    required property var modelData
                    objectName: "stop-" + modelData.action
                    text: modelData.title
                    symbol: modelData.symbol
                    tint: MonitorRows.colour(modelData.colour, HalvernDesign.dark)
                    enabled: modelData.enabled
                    helpText: modelData.helpText
                    onPressed: box.panelModel.pressQuickStop()
                    onClicked: box.panelModel.runQuickStop(modelData.action)
                }
            }
        }

        SidePanelStatusLine {
            Layout.fillWidth: true
            visible: !!box.status.goneTarget
            status: box.status.goneTarget || ({})
        }
        SidePanelStatusLine {
            objectName: "quickStopInFlight"
            Layout.fillWidth: true
            visible: !!box.status.inFlight
            status: box.status.inFlight || ({})
        }
        ColumnLayout {
            objectName: "quickStopResult"
            Layout.fillWidth: true
            Layout.topMargin: 2
            visible: box.result !== null
            spacing: 6
            SidePanelStatusLine {
                Layout.fillWidth: true
                status: box.result ? box.result.headline : ({})
            }
            Text {
                Layout.fillWidth: true
                visible: !!(box.result && box.result.verification)
                text: box.result && box.result.verification ? box.result.verification : ""
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
            }
            Repeater {
                model: box.result ? box.result.followUps : []
                Text {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                Layout.fillWidth: true
                visible: !!(box.result && box.result.stderrText)
                text: box.result && box.result.stderrText ? box.result.stderrText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption2
                color: HalvernDesign.statusWarning
            }
            SidePanelButton {
                objectName: "clearQuickStop"
                text: "Clear quick-stop status"
                onClicked: box.panelModel.clearQuickStopStatus()
            }
        }
        SidePanelStatusLine {
            Layout.fillWidth: true
            visible: !!box.status.error
            status: box.status.error || ({})
        }
    }
}
