// A one-line warning over the content: the symbol and the message in the warning colour
// on a faint warning fill, square corners.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: banner
    property string message
    implicitHeight: row.implicitHeight + 16
    color: Qt.alpha(HalvernDesign.statusWarning, 0.12)

    RowLayout {
        id: row
        x: 8
        y: 8
        width: banner.width - 16
        spacing: 8
        SymbolIcon {
            name: "exclamationmark.triangle"
            size: 14
            color: HalvernDesign.statusWarning
        }
        Text {
            Layout.fillWidth: true
            text: banner.message
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.statusWarning
            wrapMode: Text.Wrap
        }
    }
}
