// The live process count with the "number" symbol, 56 wide.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    property alias text: count.text
    Layout.preferredWidth: 56
    implicitHeight: content.implicitHeight
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 2
        Text {
            id: count
            textFormat: Text.PlainText
            font.pointSize: 10
            font.weight: Font.Medium
            color: HalvernDesign.textTertiary
        }
        SymbolIcon { name: "number"; size: 11; color: HalvernDesign.textTertiary }
    }
}
