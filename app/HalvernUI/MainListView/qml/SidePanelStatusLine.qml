// One quick-stop status line: its symbol in the line's colour in a 14-wide column, then
// the text, wrapping.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

RowLayout {
    id: line
    // {icon, colour (token), text}.
    property var status: ({})

    spacing: 6
    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 14
        name: line.status.icon || ""
        size: 12
        color: MonitorRows.colour(line.status.colour === undefined ? 12 : line.status.colour, HalvernDesign.dark)
    }
    Text {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: line.status.text || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
