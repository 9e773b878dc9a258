// The History page while nothing can be shown yet: a symbol, "Loading persisted history",
// the state's progress line, the range's summary line when there is one and a spinner.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

Item {
    id: face
    property string description
    property string summaryLine

    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 24
        width: Math.min(implicitWidth, face.width - 48)
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "clock.arrow.trianglehead.counterclockwise.rotate.90"
            size: 44
            color: HalvernDesign.textTertiary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: face.width - 48
            text: "Loading persisted history"
            textFormat: Text.PlainText
            font: HalvernDesign.title
            color: HalvernDesign.textPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "loadingDescription"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(420, face.width - 48)
            text: face.description
            textFormat: Text.PlainText
            font: HalvernDesign.body
            color: HalvernDesign.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "loadingSummary"
            visible: face.summaryLine.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(420, face.width - 48)
            text: face.summaryLine
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            running: face.visible
        }
    }
}
