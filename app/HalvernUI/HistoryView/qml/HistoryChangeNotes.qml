// The change-note section of the History page: each entity's latest note over the range,
// newest first. In operator safe mode a count comes first and the notes wait behind a
// closed disclosure. Note texts come from the engine and show literally.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: section
    property QtObject historyModel: null
    readonly property var notes: historyModel ? historyModel.changeNotes : []
    readonly property bool safeMode: historyModel ? historyModel.safeMode : true
    readonly property bool listShown: notes.length > 0 && (!safeMode || historyModel.showChangeDetailsInSafeMode)

    spacing: 8

    Text {
        objectName: "changeNotesEmpty"
        visible: section.notes.length === 0
        Layout.fillWidth: true
        text: "No persisted recent-change summaries are available in this range yet."
        textFormat: Text.PlainText
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "changeNotesCaption"
        visible: section.notes.length > 0 && section.safeMode
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: section.historyModel ? section.historyModel.changeNotesCaption : ""
        textFormat: Text.PlainText
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
    Disclosure {
        objectName: "changeNotesDisclosure"
        visible: section.notes.length > 0 && section.safeMode
        Layout.fillWidth: true
        title: "Expand change summaries"
        expanded: section.historyModel ? section.historyModel.showChangeDetailsInSafeMode : false
        onToggled: (open) => section.historyModel.showChangeDetailsInSafeMode = open
    }
    ColumnLayout {
        objectName: "changeNotesList"
        visible: section.listShown
        Layout.fillWidth: true
        Layout.topMargin: section.safeMode ? 8 : 4
        spacing: 8
        Repeater {
            model: section.listShown ? section.notes : []
            ColumnLayout {
                required property var modelData
                objectName: "changeNote-" + modelData.id
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: HalvernDesign.headline
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        text: modelData.time
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption2
                        color: HalvernDesign.textTertiary
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.summary
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
