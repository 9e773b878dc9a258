// The ranked list alone, or beside the selected entity's detail panel in a SplitView the
// user can drag (list at least 420 wide, panel at least 360, both ideally 760). The
// panel's detail pane scrolls on its own.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

SplitView {
    id: split
    required property MainListViewModel model
    readonly property bool panelShown: model.hasSelectedEntity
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

        // Made only while shown: laid out at the collapsed pane's zero width, the
        // panel's wrapping texts never settle. The detail pane inside scrolls on its own.
        Loader {
            id: detailPanel
            anchors.fill: parent
            active: split.panelShown
            sourceComponent: MonitorDetailPanel { panelModel: split.model.sidePanel }
        }
    }
}
