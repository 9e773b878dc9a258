// "History status": the load error above the summary's detail lines or the placeholder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

GroupBox {
    id: panel
    required property QtObject model
    objectName: "historyStatusPanel"
    title: "History status"
    ColumnLayout {
        width: parent.width
        spacing: 10
        RowLayout {
            visible: panel.model.historyLoadError.length > 0
            spacing: 6
            SymbolIcon { name: "exclamationmark.triangle"; size: 13; color: HalvernDesign.statusWarning }
            Text {
                objectName: "historyLoadError"
                Layout.fillWidth: true
                text: panel.model.historyLoadError
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.statusWarning
                wrapMode: Text.Wrap
            }
        }
        Text {
            visible: !panel.model.hasHistorySummary
            Layout.fillWidth: true
            text: "No persisted history summary is loaded yet. Open History to load a selected range."
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
        }
        Repeater {
            model: RowsModel { rows: panel.model.historyStatusLines }
            delegate: ActivityDetailLine {
                required property var modelData
                Layout.fillWidth: true
                title: modelData.title
                value: modelData.value
            }
        }
    }
}
