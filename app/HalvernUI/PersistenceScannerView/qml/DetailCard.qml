// A card of an expanded startup item: the symbol and the title over the caller's content,
// 8 in from each side, at least 145 high, on the badge surface.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    property string title
    property string symbol
    default property alias content: body.data
    implicitWidth: 245
    implicitHeight: Math.max(145, column.implicitHeight + 16)
    radius: 8
    color: HalvernDesign.surfaceBadge

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: card.width - 16
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolIcon {
                name: card.symbol
                size: 13
                color: HalvernDesign.textSecondary
            }
            Text {
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
                elide: Text.ElideRight
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 6
        }
    }
}
