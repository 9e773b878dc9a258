// One dated line of the recent changes or activity: a dot in its colour, the title over
// the detail, and the age at the trailing edge. No card behind it.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

RowLayout {
    id: line
    // {title, detail, hasDetail, time, tone}
    property var lines: ({})
    property int titleWeight: Font.Medium
    property color detailColour: HalvernDesign.textSecondary
    // 0 for no limit.
    property int detailLines: 0

    spacing: 8

    Rectangle {
        objectName: "dot"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 4
        implicitWidth: 7
        implicitHeight: 7
        radius: 3.5
        color: MonitorRows.colour(line.lines.tone ?? 0, HalvernDesign.dark)
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: line.lines.title ?? ""
            textFormat: Text.PlainText
            font.family: HalvernDesign.caption.family
            font.pointSize: HalvernDesign.caption.pointSize
            font.weight: line.titleWeight
            color: HalvernDesign.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "detail"
            Layout.fillWidth: true
            visible: line.lines.hasDetail ?? false
            text: line.lines.detail ?? ""
            textFormat: Text.PlainText
            font: HalvernDesign.caption2
            color: line.detailColour
            wrapMode: Text.Wrap
            maximumLineCount: line.detailLines > 0 ? line.detailLines : 1000000
            elide: Text.ElideRight
        }
    }
    Text {
        Layout.alignment: Qt.AlignTop
        text: line.lines.time ?? ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textTertiary
    }
}
