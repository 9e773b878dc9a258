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
    readonly property string shown: analysis.treeState

    spacing: 12
    EntityAnalysisSectionsModel { id: analysis; pane: block.pane }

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
        descriptor: analysis.treeDescriptor
        updatedAt: analysis.treeUpdatedAt
    }
    ColumnLayout {
        objectName: "treeReport"
        Layout.fillWidth: true
        visible: block.shown === "report"
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            CountCapsule { objectName: "groupedCapsule"; text: analysis.groupedText; fillColour: analysis.secondaryColour }
            CountCapsule { objectName: "expandedCapsule"; text: analysis.expandedText; fillColour: analysis.secondaryColour }
            Item { Layout.fillWidth: true }
        }
        Text {
            objectName: "treeReasons"
            Layout.fillWidth: true
            visible: analysis.reasonsLine.length > 0
            text: analysis.reasonsLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            visible: analysis.treeRoots.length > 0
            text: "Burdened branches"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        Repeater {
            model: analysis.treeRoots
            delegate: ProcessTreeAnalysisRootCard {
                required property var modelData
                required property int index
                objectName: "rootCard-" + index
                Layout.fillWidth: true
                lines: modelData
                fillColour: analysis.secondaryColour
            }
        }
    }
    Text {
        objectName: "treeError"
        Layout.fillWidth: true
        visible: block.shown === "error"
        text: analysis.treeError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Text {
        objectName: "treePlaceholder"
        Layout.fillWidth: true
        visible: block.shown === "none"
        text: analysis.treePlaceholder
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    // The live tree depends on the entity alone, not on the report.
    Loader {
        objectName: "liveTree"
        Layout.fillWidth: true
        active: analysis.hasComponents
        visible: active
        sourceComponent: ProcessTreeView {
            objectName: "processTreeView"
            inputs: analysis.treeInputs
        }
    }
    ContentUnavailable {
        objectName: "noProcessTree"
        Layout.fillWidth: true
        visible: !analysis.hasComponents
        title: "No process tree yet"
        symbol: "arrow.triangle.branch"
        description: "Halvern does not have enough component attribution for this entity yet."
    }
}
