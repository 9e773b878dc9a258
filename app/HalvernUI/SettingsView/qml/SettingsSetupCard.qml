// A row card with a symbol, a title, a badge and a subtitle, and its content indented
// under the text (the symbol's 24 px and the row's 12).
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    id: card
    property string title
    property string subtitle
    property string systemImage
    property string badge
    property color color: HalvernDesign.statusNeutral
    default property alias body: inner.data

    Layout.fillWidth: true
    implicitWidth: rowCard.implicitWidth
    implicitHeight: rowCard.implicitHeight

    SettingsRowCard {
    id: rowCard
    width: card.width
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: 24
            Layout.alignment: Qt.AlignTop
            name: card.systemImage
            size: 20
            color: card.color
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4
            RowLayout {
                spacing: 8
                Text {
                    text: card.title
                    textFormat: Text.PlainText
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                }
                SettingsBadge { label: card.badge; color: card.color }
            }
            Text {
                Layout.fillWidth: true
                text: card.subtitle
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
    ColumnLayout {
        id: inner
        Layout.fillWidth: true
        Layout.leftMargin: 36
        spacing: 8
    }
}
}
