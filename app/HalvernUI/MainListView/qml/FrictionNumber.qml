// The friction figure in its band's colour; a changed value fades in.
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
    onTextChanged: fade.restart()
    NumberAnimation { id: fade; target: number; property: "opacity"; from: 0.4; to: 1; duration: HalvernDesign.motionQuick }
}
