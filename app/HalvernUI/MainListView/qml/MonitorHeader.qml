// The monitor header: what the tab is for, then how many rows and live processes the
// list shows.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

RowLayout {
    id: header
    required property MainListViewModel model
    spacing: 12

    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Text {
            text: "Live control center"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        Text {
            text: "Monitor host load, then drill straight into burden leaders and live process groups."
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    Text {
        objectName: "headerRowsCount"
        text: header.model.headerRowsText
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Text {
        objectName: "headerProcessCount"
        text: header.model.headerProcessText
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
