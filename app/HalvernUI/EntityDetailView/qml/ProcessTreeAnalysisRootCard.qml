// One root branch of an entity's process-tree analysis: its title and subtree CPU, its
// process count and subtree memory, and its badges when it has any.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    // RootCardLines: title, cpuText, countLine, badgeLine, hasBadges.
    property var lines: ({})
    // The ColourToken of the fill (the secondary colour).
    property int fillColour

    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: HalvernDesign.dark, HalvernDesign.tokenColour(fillColour, 0.05)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "rootTitle"
                Layout.fillWidth: true
                text: card.lines.title ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize * 0.92
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                objectName: "rootCpu"
                text: card.lines.cpuText ?? ""
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
        Text {
            objectName: "rootCounts"
            Layout.fillWidth: true
            text: card.lines.countLine ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            objectName: "rootBadges"
            Layout.fillWidth: true
            visible: card.lines.hasBadges ?? false
            text: card.lines.badgeLine ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }
}
