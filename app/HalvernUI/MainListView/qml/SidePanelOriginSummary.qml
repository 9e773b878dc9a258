// The origin of the panel's processes: the chip and its one-line explanation, then the
// second to the fourth evidence lines; every line is the help text.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

Rectangle {
    id: origin
    // {chip, subtitle, detailLines, helpText} from the side panel's model.
    property var summary: ({})

    implicitHeight: column.implicitHeight + 16
    implicitWidth: column.implicitWidth + 20
    radius: 8
    color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.05)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 5
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            ProcessOriginChip { id: chip; summary: origin.summary.chip || ({}) }
            Text {
                Layout.fillWidth: true
                text: origin.summary.subtitle || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
        Repeater {
            model: origin.summary.detailLines || []
            Text {
                required property string modelData
                objectName: "originDetailLine"
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
        }
    }
    HoverHandler { id: hover }
    // The chip's own help shows over the chip, not this one over it.
    PlainToolTip { shown: hover.hovered && !chip.helpHovered; text: origin.summary.helpText || "" }
}
