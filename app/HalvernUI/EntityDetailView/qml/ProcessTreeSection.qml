// The "Process Tree" block: the engine's process-tree analysis under its strip (the count
// capsules, the grouping reasons and the burdened branches), else its error or a note,
// then the live tree of the entity's processes.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews
import Halvern.EntityDetailView
import Halvern.ProcessTreeView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntityAnalysisSectionsModel analysis: block.pane.analysis
    readonly property string shown: block.analysis.treeState

    spacing: 12

    component CountCapsule: Rectangle {
        property alias text: capsuleText.text
        property int fillColour
        implicitWidth: capsuleText.implicitWidth + 16
        implicitHeight: capsuleText.implicitHeight + 10
        radius: height / 2
        color: HalvernDesign.dark, HalvernDesign.tokenColour(fillColour, 0.08)
        Text {
            id: capsuleText
            objectName: "capsuleText"
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.family: HalvernDesign.caption.family
            font.pointSize: HalvernDesign.caption.pointSize
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
        }
    }

    AnalysisMetadataStrip {
        objectName: "treeStrip"
        Layout.fillWidth: true
        Layout.topMargin: 4
        descriptor: block.analysis.treeDescriptor
        updatedAt: block.analysis.treeUpdatedAt
    }
    ColumnLayout {
        objectName: "treeReport"
        Layout.fillWidth: true
        visible: block.shown === "report"
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            CountCapsule { objectName: "groupedCapsule"; text: block.analysis.groupedText; fillColour: block.analysis.secondaryColour }
            CountCapsule { objectName: "expandedCapsule"; text: block.analysis.expandedText; fillColour: block.analysis.secondaryColour }
            Item { Layout.fillWidth: true }
        }
        Text {
            objectName: "treeReasons"
            Layout.fillWidth: true
            visible: block.analysis.reasonsLine.length > 0
            text: block.analysis.reasonsLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            visible: block.analysis.treeRoots.length > 0
            text: "Burdened branches"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        Repeater {
            model: RowsModel { rows: block.analysis.treeRoots }
            delegate: ProcessTreeAnalysisRootCard {
                required property var modelData
                required property int index
                objectName: "rootCard-" + index
                Layout.fillWidth: true
                lines: modelData
                fillColour: block.analysis.secondaryColour
            }
        }
    }
    Text {
        objectName: "treeError"
        Layout.fillWidth: true
        visible: block.shown === "error"
        text: block.analysis.treeError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Text {
        objectName: "treePlaceholder"
        Layout.fillWidth: true
        visible: block.shown === "none"
        text: block.analysis.treePlaceholder
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    // The live tree depends on the entity alone, not on the report.
    Loader {
        objectName: "liveTree"
        Layout.fillWidth: true
        active: block.analysis.hasComponents
        visible: active
        sourceComponent: ProcessTreeView {
            objectName: "processTreeView"
            inputs: block.analysis.treeInputs
        }
    }
    ContentUnavailable {
        objectName: "noProcessTree"
        Layout.fillWidth: true
        visible: !block.analysis.hasComponents
        title: "No process tree yet"
        symbol: "arrow.triangle.branch"
        description: "Halvern does not have enough component attribution for this entity yet."
    }
}
