// A progress row: a small spinner that turns while its work is pending, the message, then
// free space.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

RowLayout {
    id: info
    property string message
    property bool pending: true
    spacing: 8

    Spinner {
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
        scale: 0.8
        pending: info.pending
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
