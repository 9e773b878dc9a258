// A friction score as its band's word on a capsule of the band's colour.
import QtQuick
import Halvern.Design

Rectangle {
    id: badge
    property real score: 0
    // Reads the scheme so that the colour follows it.
    readonly property var band: HalvernDesign.dark, HalvernDesign.frictionBand(score)

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(band.color.r, band.color.g, band.color.b, 0.14)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.band.text
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption.family
        font.pointSize: HalvernDesign.caption.pointSize
        font.weight: Font.DemiBold
        color: badge.band.color
    }
}
