// A small capsule of a label in a colour token, on the same colour at low opacity.
import QtQuick
import Halvern.Design
import Halvern.MainListView

Rectangle {
    id: badge
    property string label
    property int colourToken: 0
    property real fillOpacity: 0.15
    property real pointSize: 9
    property real horizontalPadding: 4
    property real verticalPadding: 1
    property string helpText
    // Whether its help text may open: a row's badge opens it as the row does.
    property bool tipAllowed: true
    // Whether its help text is what the pointer is on.
    readonly property bool helpHovered: hover.hovered && help.text.length > 0

    implicitWidth: text.implicitWidth + 2 * horizontalPadding
    implicitHeight: text.implicitHeight + 2 * verticalPadding
    radius: height / 2
    color: MonitorRows.colour(colourToken, HalvernDesign.dark, fillOpacity)

    Text {
        id: text
        anchors.centerIn: parent
        text: badge.label
        textFormat: Text.PlainText
        font.pointSize: badge.pointSize
        font.bold: true
        color: MonitorRows.colour(badge.colourToken, HalvernDesign.dark)
    }
    HoverHandler { id: hover; enabled: badge.helpText.length > 0 }
    PlainToolTip { id: help; shown: hover.hovered && badge.tipAllowed; text: badge.helpText }
}
