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
    // As wide as the widest line: a wrapping Text's implicit width is that of all its lines
    // side by side, which left most of a tip of several lines empty (and one as wide as the
    // window at its smallest size). A line wider than the window allows still wraps. Measured
    // only while shown; a whole pixel over, so that the last word stays on its line.
    contentWidth: visible ? widestLine(text) : 0
    readonly property FontMetrics metrics: FontMetrics { font: HalvernDesign.caption }
    function widestLine(text) {
        let widest = 0
        for (const line of text.split("\n")) {
            const ink = metrics.boundingRect(line)
            widest = Math.max(widest, metrics.advanceWidth(line), ink.x + ink.width)
        }
        return Math.ceil(widest) + 1
    }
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
