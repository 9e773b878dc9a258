// Every live Tarnel tab or session as a selectable row, beside the selected session's
// panel; one placeholder for both when there is none.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    required property QtObject model

    spacing: 12

    AnalysisMetadataStrip {
        Layout.fillWidth: true
        descriptor: ({label: "Live session map", confidence: "Measured", overhead: "Low overhead",
                      detail: "Uses Tarnel's raw tab/session catalog plus linked Halvern entities so every live tab stays visible even when process attribution is incomplete."})
    }
    Text {
        text: "Sessions"
        textFormat: Text.PlainText
        font.family: HalvernDesign.title.family
        font.pointSize: HalvernDesign.body.pointSize * 1.2
        font.weight: Font.DemiBold
        color: HalvernDesign.textPrimary
    }
    SectionPlaceholder {
        objectName: "noSessionsPlaceholder"
        visible: !section.model.hasSessions
        Layout.fillWidth: true
        text: "No Tarnel tabs or sessions are visible right now."
    }
    RowLayout {
        objectName: "sessionColumns"
        visible: section.model.hasSessions
        Layout.fillWidth: true
        spacing: 16

        ColumnLayout {
            objectName: "sessionList"
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            Layout.preferredWidth: 420
            spacing: 8
            Repeater {
                model: section.model.sessions
                delegate: SessionRow {
                    required property string rowId
                    required property var rowData
                    required property bool selected
                    objectName: "sessionRow-" + rowId
                    Layout.fillWidth: true
                    session: rowData
                    isSelected: selected
                    onClicked: section.model.selectSession(rowId)
                }
            }
        }
        ColumnLayout {
            objectName: "detailColumn"
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
            Layout.fillWidth: true
            Layout.preferredWidth: 600
            spacing: 12
            SessionDetailPanel {
                objectName: "sessionDetailPanel"
                visible: section.model.hasSelectedSession
                Layout.fillWidth: true
                model: section.model
            }
            SectionPlaceholder {
                objectName: "noSelectionPlaceholder"
                visible: !section.model.hasSelectedSession
                Layout.fillWidth: true
                text: "Select a Tarnel tab or session to inspect its linked processes and live performance."
            }
        }
    }
}
