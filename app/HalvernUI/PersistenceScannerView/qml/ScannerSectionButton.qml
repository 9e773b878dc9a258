// One button of the scanner's section switcher: the symbol, the title and the count over
// the subtitle; accent-tinted while its section is selected. Space or Return selects it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

AbstractButton {
    id: button
    property string key
    property string title
    property string symbol
    property string subtitle
    property string count
    property bool selected

    objectName: "section-" + key
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    padding: 8
    implicitWidth: 170
    implicitHeight: Math.max(86, column.implicitHeight + topPadding + bottomPadding)
    Accessible.role: Accessible.PageTab
    Accessible.name: title
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    background: Rectangle {
        radius: 12
        color: button.selected ? Qt.alpha(HalvernDesign.accent, 0.11) : HalvernDesign.surfaceCard
        border.width: button.activeFocus ? 2 : 1
        border.color: button.activeFocus ? HalvernDesign.accent
                    : button.selected ? Qt.alpha(HalvernDesign.accent, 0.32) : "transparent"
    }

    contentItem: Item {
        implicitHeight: column.implicitHeight
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 7
            RowLayout {
                Layout.fillWidth: true
                spacing: 7
                SymbolIcon {
                    name: button.symbol
                    size: 15
                    color: button.selected ? HalvernDesign.accent : HalvernDesign.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: button.title
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.body.family
                    font.pointSize: HalvernDesign.body.pointSize
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "count-" + button.key
                    text: button.count
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption.family
                    font.pointSize: HalvernDesign.caption.pointSize
                    color: HalvernDesign.textSecondary
                }
            }
            Text {
                Layout.fillWidth: true
                text: button.subtitle
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
