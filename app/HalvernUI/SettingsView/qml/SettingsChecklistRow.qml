// One step of a checklist: done or to review, what it is about, and a button that is
// always there.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

Item {
    id: row
    property string title
    property string detail
    property bool isComplete: false
    property string actionTitle
    // The button was pressed.
    signal action()

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    RowLayout {
        id: layout
        width: row.width
        spacing: 12
        SymbolIcon {
            objectName: "checklistSymbol"
            Layout.preferredWidth: 22
            Layout.alignment: Qt.AlignTop
            name: row.isComplete ? "checkmark.circle.fill" : "circle"
            size: 20
            color: row.isComplete ? HalvernDesign.statusSuccess : HalvernDesign.statusWarning
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: false
                    Layout.maximumWidth: Math.max(0, row.width - 260)
                    text: row.title
                    textFormat: Text.PlainText
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                SettingsBadge {
                    objectName: "checklistBadge"
                    label: row.isComplete ? "Ready" : "Review"
                    color: row.isComplete ? HalvernDesign.statusSuccess : HalvernDesign.statusWarning
                }
            }
            Text {
                Layout.fillWidth: true
                text: row.detail
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
            }
        }
        Item { Layout.minimumWidth: 12; Layout.preferredWidth: 12 }
        SettingsButton {
            objectName: "checklistButton"
            Layout.alignment: Qt.AlignTop
            text: row.actionTitle
            onClicked: row.action()
        }
    }
}
