// A section's title in semibold subheadline size, its detail at the far end in caption
// (cut with an ellipsis when the row is too narrow for it).
import QtQuick
import QtQuick.Layouts
import Halvern.Design

RowLayout {
    id: header
    property string title
    property string detail

    Text {
        objectName: "sectionTitle"
        text: header.title
        textFormat: Text.PlainText
        font.family: HalvernDesign.body.family
        font.pointSize: HalvernDesign.body.pointSize * 0.92
        font.weight: Font.DemiBold
        color: HalvernDesign.textPrimary
    }
    Text {
        objectName: "sectionDetail"
        // A long detail wraps onto a second line, then gives way, rather than widening
        // its column.
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        text: header.detail
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
