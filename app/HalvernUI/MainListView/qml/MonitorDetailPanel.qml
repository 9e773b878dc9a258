// The selected entity's side panel: the title row with its close button, why it leads
// the order, where its processes come from, the quick stop of its primary process, then
// the entity's detail pane, which fills the rest and scrolls on its own.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews
import Halvern.EntityDetailView
import Halvern.MainListView

Item {
    id: panel
    // The MonitorSidePanelModel.
    property var panelModel

    implicitWidth: 360
    implicitHeight: layout.implicitHeight

    ColumnLayout {
        id: layout
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 10

            RowLayout {
                id: titleRow
                Layout.fillWidth: true
                spacing: 12
                SectionEyebrow { id: eyebrow; text: "Detail" }
                // Its full width while there is room; only it gives way (elided).
                NaturalWidthText {
                    objectName: "detailTitle"
                    text: panel.panelModel ? panel.panelModel.title : ""
                    font.family: HalvernDesign.title.family
                    font.pointSize: HalvernDesign.title.pointSize
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
                FrictionStatusBadge { id: badge; score: panel.panelModel ? panel.panelModel.score : 0 }
                Item { objectName: "detailTitleSpacer"; Layout.fillWidth: true }
                SidePanelButton {
                    id: closeButton
                    objectName: "closeDetail"
                    symbol: "xmark.circle.fill"
                    symbolSize: 18
                    tint: HalvernDesign.textTertiary
                    helpText: "Close"
                    onClicked: panel.panelModel.requestClose()
                }
            }
            Text {
                objectName: "topConcern"
                Layout.fillWidth: true
                text: panel.panelModel ? panel.panelModel.topConcern : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
            }
            SidePanelOriginSummary {
                Layout.fillWidth: true
                summary: panel.panelModel ? panel.panelModel.origin : ({})
            }
            SidePanelQuickStop {
                objectName: "quickStop"
                Layout.fillWidth: true
                visible: panel.panelModel ? panel.panelModel.quickStopVisible : false
                panelModel: panel.panelModel
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: HalvernDesign.separator
        }
        EntityDetailView {
            objectName: "entityDetail"
            Layout.fillWidth: true
            Layout.fillHeight: true
            pane: panel.panelModel ? panel.panelModel.entityDetail : null
        }
    }
}
