// A tinted box with a warning symbol, a short title and its detail.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    id: notice
    property string title
    property string detail
    property color color: HalvernDesign.statusWarning

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth + 24
    implicitHeight: layout.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(notice.color.r, notice.color.g, notice.color.b, 0.10)
    }
    RowLayout {
        id: layout
        x: 12
        y: 12
        width: notice.width - 24
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle.fill"
            size: 16
            color: notice.color
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "noticeTitle"
                Layout.fillWidth: true
                text: notice.title
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "noticeDetail"
                Layout.fillWidth: true
                text: notice.detail
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
