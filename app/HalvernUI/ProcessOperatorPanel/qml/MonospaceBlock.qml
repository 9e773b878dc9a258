// A command line or path in 10 pt monospace, cut after two lines, on a faint rounded box.
import QtQuick
import Halvern.Design

Rectangle {
    id: block
    property string text

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 16
    radius: 8
    color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.08)

    Text {
        id: content
        objectName: "monospaceText"
        x: 8
        y: 8
        width: block.width - 16
        text: block.text
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 2
        elide: Text.ElideRight
        font.family: HalvernDesign.monospacedFamily
        font.pointSize: 10
        color: HalvernDesign.textSecondary
    }
}
