// One operator recommendation: title with its severity label, detail and action, wrapped
// to their full length, on the card surface and at least 112 high. Shows only; no clicks.
//
//   RecommendationCard { title: r.title; detail: r.detail; action: r.action
//                        severityLabel: "Watch"; severityColor: HalvernDesign.statusWarning }
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    property string title
    property string detail
    property string action
    property string severityLabel
    property color severityColor: HalvernDesign.statusReady

    implicitWidth: 160
    implicitHeight: Math.max(112, column.implicitHeight + 16)
    radius: 12
    color: HalvernDesign.surfaceCard

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: card.width - 16
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                objectName: "severityLabel"
                Layout.alignment: Qt.AlignBaseline
                text: card.severityLabel
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.DemiBold
                color: card.severityColor
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            Layout.fillWidth: true
            text: card.action
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }
}
