// A kind group's header in the scanner's list: the kind's label and its number of rows.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: group
    required property string section
    property string title
    property int count: 0
    property real pageWidth: width
    height: header.implicitHeight + 16
    color: HalvernDesign.windowBackground

    RowLayout {
        id: header
        x: 24
        y: 8
        width: group.pageWidth
        spacing: 6
        Text {
            objectName: "group-" + group.section
            text: group.title
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
            elide: Text.ElideRight
            Layout.maximumWidth: header.width - 60
        }
        Text {
            objectName: "groupCount-" + group.section
            text: String(group.count)
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Item { Layout.fillWidth: true }
    }
}
