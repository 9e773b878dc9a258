// The placeholder of a view with nothing to show (or not built yet): a symbol, a title and
// an explanation, centred.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    id: root
    property string title
    property string description
    property string symbol: "tray"
    // Items under the description (a detail line, buttons or links); none by default.
    property alias actions: actionsSlot.data

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 48)
        spacing: 8

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: root.symbol
            size: 44
            color: HalvernDesign.textTertiary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 48
            text: root.title
            textFormat: Text.PlainText
            font: HalvernDesign.title
            color: HalvernDesign.textPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(420, root.width - 48)
            visible: root.description.length > 0
            text: root.description
            textFormat: Text.PlainText
            font: HalvernDesign.body
            color: HalvernDesign.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: actionsSlot
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 48
            visible: children.length > 0
            spacing: 8
        }
    }
}
