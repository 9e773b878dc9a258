// Holds the entity detail's place until that pane exists: the entity, the processes that
// seed its tree and the last request from the list.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

ColumnLayout {
    id: detail
    // {name, entityId, seeds: [{name, entityId, pids}], request} from the side panel's model.
    property var detail: ({})

    spacing: 6
    SectionEyebrow { Layout.topMargin: 12; Layout.leftMargin: 16; text: "Entity" }
    Text {
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.fillWidth: true
        text: (detail.detail.name || "") + "  ·  " + (detail.detail.entityId || "")
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: HalvernDesign.body
        color: HalvernDesign.textPrimary
    }
    Repeater {
        model: detail.detail.seeds || []
        Text {
            required property var modelData
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.fillWidth: true
            text: modelData.name + (modelData.pids.length > 0 ? "  PID " + modelData.pids : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }
    Text {
        objectName: "lastOperatorRequest"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: !!detail.detail.request
        text: "Last request: " + (detail.detail.request || "")
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textTertiary
    }
    Item { Layout.fillHeight: true }
}
