// What the AI tab shows when it knows nothing AI-related at all.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    implicitHeight: 24 + Math.max(200, content.implicitHeight)

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 24 }
        height: Math.max(200, implicitHeight)
        spacing: 12
        Item { Layout.fillHeight: true }
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "cpu"
            size: 36
            color: HalvernDesign.textSecondary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "No AI agents detected"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textSecondary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 360
            Layout.fillWidth: true
            text: "Start a supported AI coding agent or runtime and Halvern will surface its local hardware impact here."
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textTertiary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
    }
}
