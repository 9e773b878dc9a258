// The process tree of one entity: a header with its count summary, then one row per node.
// A Column rather than a list: the detail pane that holds it scrolls. `inputs` is the
// ProcessTreeInputs the caller's model builds.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.ProcessTreeView

Column {
    id: view
    property alias inputs: treeModel.inputs
    readonly property alias treeModel: treeModel
    spacing: 0

    ProcessTreeModel { id: treeModel }

    RowLayout {
        width: view.width
        spacing: 8

        SymbolIcon {
            Layout.preferredWidth: 16
            name: "arrow.triangle.branch"
            size: 14
            color: HalvernDesign.textSecondary
        }
        Text {
            objectName: "treeHeaderTitle"
            text: treeModel.headerTitle
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        // The summary takes the rest, right-aligned, and wraps when the pane is narrow.
        Text {
            objectName: "treeSummary"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            text: treeModel.summaryLabel
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textTertiary
        }
    }
    Item {
        width: 1
        height: 8
    }
    Repeater {
        model: treeModel
        delegate: ProcessTreeNode {
            required property var model
            required property int index
            objectName: "treeNode" + index
            width: view.width
            title: model.title
            pidText: model.pidText
            depth: model.depth
            isRoot: model.isRoot
            icon: model.icon
            iconColour: model.iconColour
            adapterLabel: model.adapterLabel
            statusLabel: model.statusLabel
            statusColour: model.statusColour
            cpuText: model.cpuText
            memoryText: model.memoryText
            metadataLine: model.metadataLine
            detail: model.detail
        }
    }
}
