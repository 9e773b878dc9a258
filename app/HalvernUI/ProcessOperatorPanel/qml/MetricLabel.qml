// A small figure: its title in caption2 above its value in caption, one line.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: label
    property string title
    property string value

    spacing: 2
    Text {
        objectName: "metricTitle"
        text: label.title
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textSecondary
    }
    Text {
        objectName: "metricValue"
        Layout.fillWidth: true
        text: label.value
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        font: HalvernDesign.caption
        color: HalvernDesign.textPrimary
    }
}
