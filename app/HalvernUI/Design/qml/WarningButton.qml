// A button that deletes or resets: its title in the warning colour (faded while disabled),
// plain text, on a face tinted from the window's colour. Fusion's own face is lighter in the
// dark scheme, and bluer when highlighted, and the warning colour reads at 4.5:1 on neither;
// on the window's colour it does in both schemes. The padding keeps the title clear of the
// face's edges, and a layout short of room elides it rather than squeeze it against them.
//
//   WarningButton { text: "Clear persisted history"; onClicked: history.askToClear() }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

Button {
    id: button
    horizontalPadding: 12
    verticalPadding: 5
    Layout.minimumWidth: leftPadding + rightPadding + Math.min(title.implicitWidth, 40)
    palette.button: HalvernDesign.windowBackground
    palette.buttonText: HalvernDesign.statusError
    contentItem: Text {
        id: title
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: HalvernDesign.statusError
        opacity: button.enabled ? 1 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
