// A sampled profile of the pid: duration and stack count, the engine's summary and the
// first four stacks.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: root
    // OperatorPanelSectionsModel.sample.
    property var content: ({})

    objectName: "sampleContent"
    spacing: 8
    SectionHeader {
        Layout.fillWidth: true
        title: "Process sample"
        detail: root.content.header ?? ""
    }
    Text {
        objectName: "sampleSummary"
        Layout.fillWidth: true
        text: root.content.summary ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Repeater {
        model: RowsModel { rows: root.content.stacks ?? [] }
        delegate: CompactStackRow {
            required property var modelData
            required property int index
            objectName: "sampleStack-" + index
            Layout.fillWidth: true
            stack: modelData
        }
    }
}
