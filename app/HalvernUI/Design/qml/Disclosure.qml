// A titled section that opens and closes: a chevron and the title as one button (Tab
// reaches it, Space or a click toggles it), and below it the content while it is open.
// The owner keeps the state: bind expanded and follow toggled. A detail text, when given,
// stands at the header's right; the title's font, colour and the chevron's size follow the
// place the block stands in.
//
//   Disclosure {
//       title: "Expand detailed entity history"
//       expanded: model.showDetails
//       onToggled: open => model.showDetails = open
//       Text { text: "…" }
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: disclosure
    property string title
    property string detail
    property font titleFont: HalvernDesign.body
    property color titleColour: HalvernDesign.textPrimary
    property int chevronSize: 16
    property bool expanded: false
    // The user asked for the other state; expanded is the owner's to change.
    signal toggled(bool open)
    default property alias content: body.data
    readonly property alias header: header
    readonly property alias body: body

    spacing: 8

    AbstractButton {
        id: header
        objectName: "disclosureHeader"
        Layout.fillWidth: true
        focusPolicy: Qt.StrongFocus
        text: disclosure.title
        Accessible.role: Accessible.Button
        Accessible.name: disclosure.title
        Accessible.checkable: true
        Accessible.checked: disclosure.expanded
        onClicked: disclosure.toggled(!disclosure.expanded)
        implicitHeight: row.implicitHeight + 6
        implicitWidth: row.implicitWidth + 6
        background: Rectangle {
            radius: 5
            color: header.hovered ? HalvernDesign.surfaceBadge : "transparent"
            border.width: header.activeFocus ? 2 : 0
            border.color: HalvernDesign.accent
        }
        contentItem: RowLayout {
            id: row
            spacing: 6
            SymbolIcon {
                objectName: "disclosureChevron"
                name: "chevron.down"
                size: disclosure.chevronSize
                color: HalvernDesign.textSecondary
                rotation: disclosure.expanded ? 0 : -90
                Behavior on rotation { NumberAnimation { duration: HalvernDesign.motionQuick } }
            }
            Text {
                Layout.fillWidth: true
                text: disclosure.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: disclosure.titleFont
                color: disclosure.titleColour
            }
            // At most half the header, wrapped there, so a long detail never hides the title.
            Text {
                objectName: "disclosureDetail"
                visible: disclosure.detail.length > 0
                Layout.maximumWidth: Math.max(0, header.availableWidth / 2)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignRight
                text: disclosure.detail
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }
    ColumnLayout {
        id: body
        objectName: "disclosureBody"
        Layout.fillWidth: true
        visible: disclosure.expanded && children.length > 0
        spacing: 8
    }
}
