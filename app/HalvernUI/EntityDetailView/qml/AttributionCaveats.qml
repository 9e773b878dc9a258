// The "Attribution caveats" block: the engine's notes on how it grouped the entity, or a
// note that it has none.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel sections: block.pane.summary

    spacing: 10

    Repeater {
        model: RowsModel { rows: block.sections.caveats }
        delegate: RowLayout {
            required property string modelData
            objectName: "caveat"
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 10
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: "scope"
                size: 14
                color: HalvernDesign.dark, HalvernDesign.tokenColour(block.sections.orangeColour)
            }
            Text {
                objectName: "caveatText"
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }
    Text {
        objectName: "noCaveat"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: block.sections.caveats.length === 0
        text: block.sections.caveatsEmptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
    }
}
