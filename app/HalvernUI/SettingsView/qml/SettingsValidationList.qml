// The validation messages of one field: errors with an octagon, warnings with a
// triangle, each in its colour. With no issue it is hidden and takes no room.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    id: list
    // [{id, severity: "error" | "warning", message}]
    property var issues: []

    visible: issues.length > 0
    Layout.fillWidth: true
    implicitWidth: visible ? column.implicitWidth : 0
    implicitHeight: visible ? column.implicitHeight : 0

    ColumnLayout {
        id: column
        width: list.width
        spacing: 4
        Repeater {
            model: list.issues
            delegate: RowLayout {
                id: issueRow
                required property var modelData
                objectName: "issue-" + modelData.id
                readonly property bool isError: modelData.severity === "error"
                readonly property color tone: isError ? HalvernDesign.statusError : HalvernDesign.statusWarning
                Layout.fillWidth: true
                spacing: 4
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: issueRow.isError ? "xmark.octagon.fill" : "exclamationmark.triangle.fill"
                    size: 13
                    color: issueRow.tone
                }
                Text {
                    Layout.fillWidth: true
                    text: issueRow.modelData.message
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: issueRow.tone
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
