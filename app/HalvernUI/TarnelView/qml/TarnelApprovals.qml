// The sessions blocked on approval, as the session map's rows; pressing one selects that
// session everywhere in the tab.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    required property QtObject model

    spacing: 12

    Text {
        text: "Approval queue"
        textFormat: Text.PlainText
        font.family: HalvernDesign.title.family
        font.pointSize: HalvernDesign.body.pointSize * 1.2
        font.weight: Font.DemiBold
        color: HalvernDesign.textPrimary
    }
    AnalysisMetadataStrip {
        objectName: "approvalStrip"
        Layout.fillWidth: true
        descriptor: ({label: "Live approval state", confidence: "Measured", overhead: "Low overhead",
                      detail: "Shows Tarnel-linked sessions currently blocked on approval so users can separate workflow blockage from runtime load."})
    }
    SectionPlaceholder {
        objectName: "noApprovalsPlaceholder"
        visible: section.model.approvalCount === 0
        Layout.fillWidth: true
        text: "No Tarnel-linked sessions are waiting on approval."
    }
    Repeater {
        model: section.model.approvals
        delegate: SessionRow {
            required property string rowId
            required property var rowData
            required property bool selected
            objectName: "approvalRow-" + rowId
            Layout.fillWidth: true
            session: rowData
            isSelected: selected
            onClicked: section.model.selectSession(rowId)
        }
    }
}
