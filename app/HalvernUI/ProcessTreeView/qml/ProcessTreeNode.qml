// One row of the process tree: a guide per level above it, the elbow, the kind's icon,
// then the title line (pid, adapter and status capsules, CPU and memory), the metadata
// line and the wrapping detail. Every text from the engine reads literally.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

Item {
    id: node
    property string title
    property string pidText
    property int depth: 0
    property bool isRoot: false
    property string icon: "circle.fill"
    property int iconColour: 12  // secondary
    property string adapterLabel
    property string statusLabel
    property int statusColour: 12
    property string cpuText
    property string memoryText
    property string metadataLine
    property string detail

    // Type sizes in the design's points, where the body text is 13: scaled to this
    // platform's body font, so the rows sit under the headline as designed.
    readonly property real pointScale: HalvernDesign.body.pointSize > 0 ? HalvernDesign.body.pointSize / 13 : 0.75
    readonly property color guideColour: MonitorRows.colour(12, HalvernDesign.dark, 0.15)
    readonly property color elbowColour: MonitorRows.colour(12, HalvernDesign.dark, 0.2)

    implicitWidth: line.implicitWidth + 8
    implicitHeight: line.implicitHeight

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 0

        Repeater {
            model: node.depth
            Item {
                objectName: "guide"
                Layout.preferredWidth: 20
                Layout.fillHeight: true
                Rectangle {
                    width: 1
                    height: parent.height
                    color: node.guideColour
                }
            }
        }
        Item {
            objectName: "elbow"
            visible: node.depth > 0
            Layout.preferredWidth: 12
            Layout.preferredHeight: 20
            Rectangle {
                width: 1
                height: 11
                color: node.elbowColour
            }
            Rectangle {
                y: 10
                width: 10
                height: 1
                color: node.elbowColour
            }
        }
        SymbolIcon {
            objectName: "nodeIcon"
            Layout.preferredWidth: 16
            name: node.icon
            size: 10
            color: MonitorRows.colour(node.iconColour, HalvernDesign.dark)
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                NaturalWidthText {
                    objectName: "nodeTitle"
                    Layout.minimumWidth: Math.min(Layout.preferredWidth, 48)
                    text: node.title
                    maximumLineCount: 1
                    font.pointSize: 11 * node.pointScale
                    font.weight: node.isRoot ? Font.DemiBold : Font.Normal
                    color: HalvernDesign.textPrimary
                }
                Text {
                    objectName: "nodePid"
                    visible: node.pidText.length > 0
                    text: node.pidText
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: 9 * node.pointScale
                    color: HalvernDesign.textTertiary
                }
                TreeCapsule {
                    objectName: "adapterCapsule"
                    visible: node.adapterLabel.length > 0
                    label: node.adapterLabel
                    colourToken: 7  // blue
                    horizontalPadding: 4
                    pointSize: 8 * node.pointScale
                }
                TreeCapsule {
                    objectName: "statusCapsule"
                    visible: node.statusLabel.length > 0
                    label: node.statusLabel
                    colourToken: node.statusColour
                    horizontalPadding: 5
                    monospaced: true
                    pointSize: 8 * node.pointScale
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "nodeCpu"
                    visible: node.cpuText.length > 0
                    text: node.cpuText
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: 10 * node.pointScale
                    color: HalvernDesign.textSecondary
                }
                Text {
                    objectName: "nodeMemory"
                    visible: node.memoryText.length > 0
                    text: node.memoryText
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.monospacedFamily
                    font.pointSize: 10 * node.pointScale
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                objectName: "nodeMetadata"
                Layout.fillWidth: true
                visible: node.metadataLine.length > 0
                text: node.metadataLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: 9 * node.pointScale
                color: HalvernDesign.textTertiary
            }
            Text {
                objectName: "nodeDetail"
                Layout.fillWidth: true
                visible: node.detail.length > 0
                text: node.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 9 * node.pointScale
                color: HalvernDesign.textSecondary
            }
        }
    }
}
