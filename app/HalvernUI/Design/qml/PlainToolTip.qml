// A help text shown over its parent while hovered; the text is never read as markup.
import QtQuick
import QtQuick.Controls
import Halvern.Design

ToolTip {
    id: tip
    property bool shown: false

    // An item leaving its window can still read as hovered for a moment; a tip has no
    // window to open in then.
    visible: shown && text.length > 0 && !!parent && !!parent.Window.window
    delay: 500
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textPrimary
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        // The scheme's window colour: a tooltip takes the platform theme's palette, not the
        // window's.
        color: HalvernDesign.windowBackground
        border.color: HalvernDesign.separator
        radius: 6
    }
}
