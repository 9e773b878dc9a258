// In the active agents' place while no AI agent runs but repository data exists.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: HalvernDesign.surfaceCard

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignVCenter
            name: "moon.zzz"
            size: 14
            color: HalvernDesign.statusReady
        }
        Text {
            Layout.fillWidth: true
            text: "No live AI runtimes right now. Historical repo cost and activity remain available below."
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
