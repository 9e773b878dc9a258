// A header pill: the symbol in its tone beside the upper-cased title and the value.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: pill
    property string title
    property string value
    property string symbol
    property string tone
    WorkspaceTone { id: tones }

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 14
    radius: height / 2
    color: Qt.alpha(tones.color(tone), 0.08)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 7
        SymbolIcon { name: pill.symbol; size: 14; color: tones.color(pill.tone) }
        ColumnLayout {
            spacing: 1
            Text {
                text: pill.title.toUpperCase()
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
            Text {
                text: pill.value
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
