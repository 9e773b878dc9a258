// One chip of the summary strip: its symbol and label on its colour at low opacity.
import QtQuick
import Halvern.Design

Rectangle {
    id: chip
    property string label
    property string symbol
    property color tone: HalvernDesign.statusNeutral
    // The widest the chip may grow (its grid cell); the label elides beyond it.
    property real maximumWidth: Infinity

    implicitWidth: Math.min(row.implicitWidth + 16, maximumWidth)
    implicitHeight: row.implicitHeight + 8
    radius: 8
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        SymbolIcon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            name: chip.symbol
            size: HalvernDesign.caption2.pointSize * 4 / 3
            color: chip.tone
        }
        Text {
            objectName: "chipLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chip.maximumWidth - 16 - icon.width - row.spacing)
            text: chip.label
            textFormat: Text.PlainText
            font.family: HalvernDesign.caption.family
            font.pointSize: HalvernDesign.caption.pointSize
            font.weight: Font.Medium
            color: HalvernDesign.textPrimary
            elide: Text.ElideRight
        }
    }
}
