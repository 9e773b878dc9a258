// The setup section: how many recommended steps are ready, a bar, and the six steps,
// each with a button that opens its section.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: section
    required property QtObject model

    Layout.fillWidth: true
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "setupLine"
            Layout.fillWidth: true
            text: section.model.setupLine
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
            wrapMode: Text.Wrap
        }
        ProgressBar {
            id: setupBar
            objectName: "setupProgress"
            Layout.fillWidth: true
            from: 0
            to: section.model.setupTotal
            value: section.model.setupCompleted
            implicitHeight: 8
            background: Rectangle {
                implicitHeight: 8
                radius: 4
                color: HalvernDesign.surfaceBadge
            }
            contentItem: Item {
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, setupBar.visualPosition))
                    height: parent.height
                    radius: 4
                    color: HalvernDesign.statusSuccess
                }
            }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: RowsModel { rows: section.model.setupSteps }
            delegate: SettingsChecklistRow {
                required property var modelData
                required property int index
                objectName: "step-" + index
                Layout.fillWidth: true
                title: modelData.title
                detail: modelData.detail
                isComplete: modelData.done
                actionTitle: modelData.actionTitle
                onAction: section.model.selectedSection = modelData.section
            }
        }
    }
}
