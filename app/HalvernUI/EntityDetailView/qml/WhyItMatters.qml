// The "Why Halvern ranked this app" block: the friction reasons, then the contributors to
// the score with their shares.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

ColumnLayout {
    id: block
    required property var pane
    // The pane's own model, shared by all its blocks.
    readonly property EntitySummarySectionsModel summary: block.pane.summary

    spacing: 12

    Repeater {
        model: RowsModel { rows: block.summary.reasons }
        delegate: RowLayout {
            required property string modelData
            objectName: "reason"
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 10
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 6
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: HalvernDesign.accent
            }
            Text {
                objectName: "reasonText"
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.body
                color: HalvernDesign.textPrimary
            }
        }
    }
    Text {
        objectName: "noReason"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: block.summary.reasons.length === 0
        text: block.summary.reasonsEmptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.body
        color: HalvernDesign.textSecondary
    }

    Rectangle {
        Layout.fillWidth: true
        visible: block.summary.contributors.length > 0
        implicitHeight: 1
        color: HalvernDesign.separator
    }
    ColumnLayout {
        objectName: "contributors"
        Layout.fillWidth: true
        visible: block.summary.contributors.length > 0
        spacing: 10
        Text {
            text: "Top score contributors"
            textFormat: Text.PlainText
            font: HalvernDesign.headline
            color: HalvernDesign.textPrimary
        }
        Repeater {
            model: RowsModel { rows: block.summary.contributors }
            delegate: ContributorRow {
                required property var modelData
                objectName: "contributor"
                Layout.fillWidth: true
                contributor: modelData
                sections: block.summary
            }
        }
    }
}
