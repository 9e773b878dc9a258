// A progress row: a small spinner that always turns, the message, then free space.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

RowLayout {
    id: info
    property string message
    spacing: 8

    BusyIndicator {
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
        scale: 0.8
        running: true
    }
    Text {
        objectName: "loadingInfoText"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: info.message
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
}
