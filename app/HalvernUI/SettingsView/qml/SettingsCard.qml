// A titled group: the title with an optional status badge, the subtitle, then the
// content (the children, 16 px apart). No background or border.
//
//   SettingsCard {
//       title: "First-run setup"; subtitle: "…"
//       status: model.statuses["setup"]          // {label, tone} or null
//       SetupSection { Layout.fillWidth: true; model: settingsModel }
//   }
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    id: card
    property string title
    property string subtitle
    // {label, tone: ColourToken}, or null for none.
    property var status: null
    // A status without a label draws no badge: an empty pill says nothing.
    readonly property bool hasStatus: !!card.status && (card.status.label ?? "").length > 0
    default property alias content: column.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 12

    ColumnLayout {
        id: column
        y: 12
        width: card.width
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: !card.hasStatus
                    text: card.title
                    textFormat: Text.PlainText
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                SettingsBadge {
                    objectName: "cardStatus"
                    visible: card.hasStatus
                    label: card.hasStatus ? card.status.label : ""
                    color: card.hasStatus ? (HalvernDesign.dark, HalvernDesign.tokenColour(card.status.tone))
                                          : HalvernDesign.statusNeutral
                }
                Item { Layout.fillWidth: card.hasStatus }
            }
            Text {
                Layout.fillWidth: true
                visible: card.subtitle.length > 0
                text: card.subtitle
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
