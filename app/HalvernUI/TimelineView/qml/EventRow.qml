// One timeline event: a dot coloured by severity, then the title with its category badge
// and entity id, the detail when there is one, and the event's age.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

RowLayout {
    id: row
    // {title, detail, entityId, hasEntity, category, severity, time}
    property var event: ({})
    spacing: 12

    Rectangle {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 6
        implicitWidth: 10
        implicitHeight: 10
        radius: 5
        color: row.event.severity === "critical" ? HalvernDesign.statusError
             : row.event.severity === "warning" ? HalvernDesign.statusWarning
             : HalvernDesign.statusReady
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            // Its whole width while there is room; it gives way (elided) once the entity id
            // beside it has given all of its own.
            NaturalWidthText {
                objectName: "eventTitle"
                text: row.event.title ?? ""
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            Rectangle {
                implicitWidth: badge.implicitWidth + 16
                implicitHeight: badge.implicitHeight + 4
                radius: height / 2
                color: HalvernDesign.surfaceBadge
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: row.event.category ?? ""
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.caption2.family
                    font.pointSize: HalvernDesign.caption2.pointSize
                    font.weight: Font.Medium
                    color: HalvernDesign.textSecondary
                }
            }
            // What the title and its badge leave.
            Text {
                visible: row.event.hasEntity === true
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                text: row.event.entityId ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font: HalvernDesign.caption2
                color: HalvernDesign.textTertiary
            }
            Item { Layout.fillWidth: row.event.hasEntity !== true }
        }
        Text {
            visible: text.length > 0
            Layout.fillWidth: true
            text: row.event.detail ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            text: row.event.time ?? ""
            textFormat: Text.PlainText
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }
}
