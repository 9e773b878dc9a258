// A tinted symbol beside a caption text that wraps onto as many lines as it needs.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

RowLayout {
    id: line
    property string icon
    property color color: HalvernDesign.textSecondary
    property string text

    spacing: 6
    SymbolIcon {
        objectName: "statusIcon"
        name: line.icon
        size: 12
        color: line.color
    }
    Text {
        objectName: "statusText"
        Layout.fillWidth: true
        text: line.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
