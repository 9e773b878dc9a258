// A text of a row layout at its natural width while the row has room; it gives way, elided,
// only when the row has none, and the row's fixed items keep theirs. The layout hands out
// whole pixels: capped at its fractional natural width, the text could be rounded below
// it and lose its last letters with room to spare, so it prefers and is capped at the
// whole pixels that hold it. No binding on the row's own width: that re-enters the row's
// layout.
//
//   RowLayout {
//       NaturalWidthText { text: model.title }
//       FrictionStatusBadge { score: model.score }
//       Item { Layout.fillWidth: true }
//   }
import QtQuick
import QtQuick.Layouts

Text {
    Layout.fillWidth: true
    Layout.preferredWidth: Math.ceil(implicitWidth)
    Layout.maximumWidth: Math.ceil(implicitWidth)
    textFormat: Text.PlainText
    elide: Text.ElideRight
}
