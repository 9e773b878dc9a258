// A fixed-width, centred figure of a row in the monospaced digits.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Text {
    property real columnWidth: 64
    property real pointSize: 11
    Layout.preferredWidth: columnWidth
    Layout.maximumWidth: columnWidth
    horizontalAlignment: Text.AlignHCenter
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    font.family: HalvernDesign.monospacedFamily
    font.pointSize: pointSize
    color: HalvernDesign.textSecondary
}
