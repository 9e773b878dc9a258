// The friction figure in its band's colour. A new value from a refresh is drawn at once:
// a fade on each change would draw a train of frames on every refresh.
import QtQuick
import Halvern.Design
import Halvern.MainListView

Text {
    id: number
    property int colourToken: 0
    textFormat: Text.PlainText
    font.pointSize: 12
    font.bold: true
    color: MonitorRows.colour(colourToken, HalvernDesign.dark)
}
