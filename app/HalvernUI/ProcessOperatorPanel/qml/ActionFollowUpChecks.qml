// What the engine's delayed re-checks of the targets found, one line per check.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: block
    // [{symbol, colour, text}]
    property var checks: []

    spacing: 6
    Text {
        text: "Follow-up verification"
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption.family
        font.pointSize: HalvernDesign.caption.pointSize
        font.weight: Font.DemiBold
        color: HalvernDesign.textSecondary
    }
    Repeater {
        model: RowsModel { rows: block.checks }
        delegate: StatusLine {
            required property var modelData
            objectName: "followUpCheck"
            Layout.fillWidth: true
            icon: modelData.symbol
            color: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.colour)
            text: modelData.text
        }
    }
}
