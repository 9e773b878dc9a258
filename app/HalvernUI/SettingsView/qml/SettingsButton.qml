// A button of the settings window whose title is plain text, in the given colour (the
// tertiary one while disabled).
import QtQuick
import QtQuick.Controls
import Halvern.Design

Button {
    id: button
    property color titleColour: HalvernDesign.textPrimary
    font: HalvernDesign.body
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.enabled ? button.titleColour : HalvernDesign.textTertiary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
