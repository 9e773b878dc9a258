// A labelled value of a detail card: the label in capitals over the value. The value is
// selectable plain text on at most two lines; one longer than two lines' width is shortened
// in the middle, and the whole value shows as a tool tip while hovered.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: line
    property string label
    property string value
    property bool monospaced: false
    readonly property bool elided: metrics.elidedText !== line.value
    readonly property alias shownText: valueText.text
    spacing: 1

    Text {
        Layout.fillWidth: true
        text: line.label.toUpperCase()
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption2.family
        font.pointSize: HalvernDesign.caption2.pointSize
        font.weight: Font.DemiBold
        color: HalvernDesign.textTertiary
        elide: Text.ElideRight
    }
    FontMetrics {
        id: lineMetrics
        font: valueText.font
    }
    // Two lines hold about twice the width: the middle goes once the value needs more.
    TextMetrics {
        id: metrics
        font: valueText.font
        text: line.value
        elide: Text.ElideMiddle
        elideWidth: Math.max(1, valueText.width * 2 - lineMetrics.averageCharacterWidth * 2)
    }
    TextEdit {
        id: valueText
        objectName: "detailValue"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(implicitHeight, lineMetrics.lineSpacing * 2)
        clip: true
        readOnly: true
        selectByMouse: true
        activeFocusOnPress: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        text: metrics.elidedText
        font: line.monospaced ? Qt.font({ family: HalvernDesign.monospacedFamily, pixelSize: 11 }) : HalvernDesign.caption
        color: HalvernDesign.textSecondary
        selectionColor: Qt.alpha(HalvernDesign.accent, 0.35)
        selectedTextColor: HalvernDesign.textPrimary
        HoverHandler { id: hover }
        PlainToolTip {
            text: line.value
            shown: hover.hovered && line.elided
        }
    }
}
