// The ranked list alone, or beside the selected entity's detail panel in a SplitView the
// user can drag (list at least 420 wide, panel at least 360, both ideally 760). The panel
// goes in "detailPanelSlot"; until it is built a stand-in shows the entity's name and a
// close button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

SplitView {
    id: split
    required property MainListViewModel model
    readonly property bool panelShown: Object.keys(model.selectedEntityRow).length > 0
    property alias ranking: rankingPanel
    orientation: Qt.Horizontal

    handle: Rectangle {
        implicitWidth: 1
        color: HalvernDesign.separator
    }

    RankedEntitiesSection {
        id: rankingPanel
        objectName: "rankingPanel"
        model: split.model
        clip: true
        // The list takes its ideal width first; the panel the rest, at least 360.
        SplitView.minimumWidth: 420
        SplitView.preferredWidth: split.panelShown ? Math.max(420, Math.min(760, split.width - 361)) : split.width
        SplitView.fillWidth: !split.panelShown
    }

    Item {
        id: detailPanelSlot
        objectName: "detailPanelSlot"
        visible: split.panelShown
        opacity: split.panelShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing } }
        clip: true
        SplitView.minimumWidth: split.panelShown ? 360 : 0
        SplitView.preferredWidth: split.panelShown ? 760 : 0
        SplitView.fillWidth: split.panelShown

        // The stand-in.
        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                SectionEyebrow { text: "Detail" }
                Text {
                    objectName: "detailTitle"
                    Layout.fillWidth: true
                    text: split.model.selectedEntityRow.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: HalvernDesign.title
                    color: HalvernDesign.textPrimary
                }
                AbstractButton {
                    id: closeButton
                    objectName: "closeDetail"
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Close"
                    implicitWidth: 24
                    implicitHeight: 24
                    onClicked: split.model.clearSelection()
                    contentItem: SymbolIcon { name: "xmark.circle.fill"; size: 20; color: HalvernDesign.textTertiary }
                    background: Rectangle {
                        color: "transparent"
                        radius: 12
                        border.width: closeButton.visualFocus ? 1 : 0
                        border.color: HalvernDesign.accent
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
