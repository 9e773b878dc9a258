// Where an entity's processes come from: the kind's symbol and title in its colour on a
// capsule; the evidence lines as its help text.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

Rectangle {
    id: chip
    // {title, symbol, colour, helpText} from the row's data.
    property var summary: ({})
    readonly property int colourToken: summary.colour === undefined ? 12 : summary.colour
    // Whether its help text may open: a row's chip opens it as the row does.
    property bool tipAllowed: true
    // Whether its help text is what the pointer is on.
    readonly property bool helpHovered: hover.hovered && help.text.length > 0

    implicitWidth: content.implicitWidth + 10
    implicitHeight: content.implicitHeight + 4
    radius: height / 2
    color: MonitorRows.colour(colourToken, HalvernDesign.dark, 0.14)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 2
        SymbolIcon {
            name: chip.summary.symbol || ""
            size: 10
            color: MonitorRows.colour(chip.colourToken, HalvernDesign.dark)
        }
        Text {
            text: chip.summary.title || ""
            textFormat: Text.PlainText
            font.pointSize: 9
            font.bold: true
            color: MonitorRows.colour(chip.colourToken, HalvernDesign.dark)
        }
    }
    HoverHandler { id: hover }
    PlainToolTip { id: help; shown: hover.hovered && chip.tipAllowed; text: chip.summary.helpText || "" }
}
