// One choice among a few, as a row of joined checkable segments. A single stop for Tab;
// Left and Right move the choice to the neighbouring segment (and stop at the ends).
//
//   SegmentedPicker {
//       label: "Detail section"
//       model: [{value: "summary", title: "Summary"}, {value: "why", title: "Why"}]
//       currentValue: "summary"
//       onActivated: value => pane.selectSection(value)
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

FocusScope {
    id: picker
    // Its accessible name.
    property string label
    // [{value, title}], in display order.
    property var model: []
    // The value of the checked segment; the picker follows it, the owner sets it.
    property var currentValue
    readonly property int currentIndex: indexOf(currentValue)
    // The user chose value (a click or Left/Right); currentValue is the owner's to change.
    signal activated(var value)

    function indexOf(value) {
        for (let i = 0; i < model.length; ++i) {
            if (model[i].value === value) return i;
        }
        return -1;
    }
    function choose(index) {
        if (index < 0 || index >= model.length || index === currentIndex) return;
        activated(model[index].value);
    }
    // A click checks its segment at once; the checks are put back to the owner's value.
    function showCurrent() {
        for (let i = 0; i < segmentRepeater.count; ++i) {
            const segment = segmentRepeater.itemAt(i);
            if (segment) segment.checked = i === currentIndex;
        }
    }
    onCurrentIndexChanged: showCurrent()

    activeFocusOnTab: true
    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight
    Accessible.role: Accessible.PageTabList
    Accessible.name: label

    Keys.onLeftPressed: choose(Math.max(0, currentIndex - 1))
    Keys.onRightPressed: choose(Math.min(model.length - 1, currentIndex + 1))

    ButtonGroup { id: segments; exclusive: true }

    Rectangle {
        id: frame
        anchors.fill: parent
        implicitWidth: row.implicitWidth + 4
        implicitHeight: row.implicitHeight + 4
        radius: 7
        color: HalvernDesign.surfaceBadge
        border.width: picker.activeFocus ? 2 : 0
        border.color: HalvernDesign.accent

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 2
            spacing: 2
            Repeater {
                id: segmentRepeater
                model: picker.model
                onItemAdded: picker.showCurrent()
                delegate: AbstractButton {
                    id: segment
                    required property var modelData
                    required property int index
                    objectName: "segment-" + modelData.value
                    // Room beyond the titles is shared out; short of room, the padding
                    // goes first, then the titles elide.
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.min(implicitWidth, title.implicitWidth + 6)
                    implicitWidth: title.implicitWidth + 20
                    implicitHeight: title.implicitHeight + 8
                    checkable: true
                    focusPolicy: Qt.NoFocus
                    ButtonGroup.group: segments
                    text: modelData.title
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.title
                    onClicked: {
                        picker.forceActiveFocus(Qt.MouseFocusReason);
                        picker.choose(index);
                        picker.showCurrent();
                    }
                    // The chosen segment is filled with the accent, its title in the
                    // window's colour: a lighter or darker shade of the frame (the face it
                    // had) is hard to tell from its neighbours, the dark scheme's above all.
                    background: Rectangle {
                        radius: 5
                        color: segment.checked ? HalvernDesign.accent
                                               : segment.hovered ? HalvernDesign.surfaceBadge : "transparent"
                    }
                    contentItem: Text {
                        id: title
                        text: segment.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: HalvernDesign.body.family
                        font.pointSize: HalvernDesign.body.pointSize
                        font.weight: segment.checked ? Font.DemiBold : Font.Normal
                        color: segment.checked ? HalvernDesign.windowBackground : HalvernDesign.textPrimary
                    }
                }
            }
        }
    }
}
