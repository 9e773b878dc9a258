// A section's title as a small upper-case caption.
import QtQuick
import Halvern.Design
import Halvern.MainListView

Item {
    id: eyebrow
    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Text {
        id: label
        text: MonitorRows.eyebrow(eyebrow.text)
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption.family
        font.pointSize: HalvernDesign.caption.pointSize
        font.weight: Font.DemiBold
        font.letterSpacing: 0.8
        color: HalvernDesign.textTertiary
    }
}
