// One line of the scan's guidance: the symbol in an 18 wide column, then the title over
// the detail, which wraps as far as it needs.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

RowLayout {
    id: line
    property string title
    property string detail
    property string symbol
    spacing: 8

    Item {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 18
        implicitHeight: icon.implicitHeight
        SymbolIcon {
            id: icon
            anchors.horizontalCenter: parent.horizontalCenter
            name: line.symbol
            size: 14
            color: HalvernDesign.textSecondary
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: line.title
            textFormat: Text.PlainText
            font.family: HalvernDesign.caption.family
            font.pointSize: HalvernDesign.caption.pointSize
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: line.detail
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
