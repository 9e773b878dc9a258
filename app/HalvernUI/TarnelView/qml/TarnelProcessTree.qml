// How the engine grouped and expanded Tarnel's process family, and its heaviest branches.
// A cached report stays on screen while a refresh runs.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    required property QtObject model
    readonly property var tree: model.processTree

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "Process tree"
            textFormat: Text.PlainText
            font.family: HalvernDesign.title.family
            font.pointSize: HalvernDesign.body.pointSize * 1.2
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "refreshTreeButton"
            text: "Refresh tree"
            font: HalvernDesign.caption
            focusPolicy: Qt.StrongFocus
            onClicked: section.model.refreshTree()
        }
    }
    AnalysisMetadataStrip {
        objectName: "processTreeStrip"
        Layout.fillWidth: true
        descriptor: ({label: "Process-tree analysis", confidence: "Measured", overhead: "Low overhead",
                      detail: "Built from the current process tree and grouping logic for this snapshot."})
        updatedAt: section.tree.updatedAt
        trailing: "expanded family"
    }
    RowLayout {
        objectName: "treeStats"
        visible: section.tree.body === 1
        spacing: 12
        Repeater {
            model: RowsModel { rows: section.tree.stats }
            delegate: Rectangle {
                required property var modelData
                implicitWidth: stat.implicitWidth + 16
                implicitHeight: stat.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.08)
                Column {
                    id: stat
                    x: 8
                    y: 4
                    spacing: 2
                    Text {
                        text: modelData.label
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textSecondary
                    }
                    Text {
                        text: modelData.value
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.caption.family
                        font.pointSize: HalvernDesign.caption.pointSize
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                    }
                }
            }
        }
    }
    Text {
        objectName: "treeReasons"
        Layout.fillWidth: true
        visible: section.tree.body === 1 && section.tree.hasReasons
        text: section.tree.reasons ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    // Tarnel's own process at the top, its heaviest branches below it, then the tree's
    // further roots (processes of the family that Tarnel did not start). The rows stand in a
    // column that places and sizes them itself as they come and go, not in the section's
    // layout, which could leave rows a repeater added to it as the tab first showed with
    // neither a place nor a width (drawn over the header, one word a line). The column
    // itself always shows, empty without rows (its gap taken back): shown only with rows,
    // it could come to show while the tab was hidden, and the section's layout, not told,
    // left it at no width.
    Column {
        objectName: "treeRows"
        readonly property bool hasRows: section.tree.body === 1
                 && (section.tree.roots ?? []).length + section.tree.branches.length + (section.tree.otherRoots ?? []).length > 0
        Layout.fillWidth: true
        Layout.topMargin: hasRows ? 0 : -section.spacing
        spacing: 12
        Repeater {
            model: RowsModel { rows: section.tree.body === 1 ? (section.tree.roots ?? []) : []; keyRole: "id" }
            delegate: NodeRow { rowName: "treeRoot-" }
        }
        Repeater {
            model: RowsModel { rows: section.tree.body === 1 ? section.tree.branches : []; keyRole: "id" }
            delegate: NodeRow { rowName: "branchRow-"; indent: 16 }
        }
        Repeater {
            model: RowsModel { rows: section.tree.body === 1 ? (section.tree.otherRoots ?? []) : []; keyRole: "id" }
            delegate: NodeRow { rowName: "treeRoot-" }
        }
    }
    SectionPlaceholder {
        objectName: "noBranchesPlaceholder"
        visible: section.tree.body === 1 && section.tree.branches.length === 0
        Layout.fillWidth: true
        text: "No burdened branches were derived from the current Tarnel process tree."
    }

    // One node of the tree: its title and CPU, its subtree's processes and memory, its badges.
    component NodeRow: Rectangle {
        id: node
        required property var modelData
        property string rowName
        property real indent: 0
        objectName: rowName + modelData.id
        x: indent
        width: parent ? parent.width - indent : 0
        implicitHeight: branch.implicitHeight + 24
        height: implicitHeight
        radius: 12
        color: HalvernDesign.surfaceCard
        ColumnLayout {
            id: branch
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "branchTitle"
                    Layout.fillWidth: true
                    text: node.modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: HalvernDesign.body.family
                    font.pointSize: HalvernDesign.body.pointSize * 0.92
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                }
                Text {
                    text: node.modelData.cpuText
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                Layout.fillWidth: true
                text: node.modelData.countLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            Text {
                Layout.fillWidth: true
                visible: node.modelData.hasBadges
                text: node.modelData.badges
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
        }
    }
    SectionPlaceholder {
        objectName: "treeErrorPlaceholder"
        visible: section.tree.body === 2
        Layout.fillWidth: true
        text: section.tree.errorText ?? ""
    }
    RowLayout {
        objectName: "treeLoading"
        visible: section.tree.body === 3
        spacing: 8
        Spinner { Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
        Text {
            text: "Building Tarnel process tree…"
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }
}
