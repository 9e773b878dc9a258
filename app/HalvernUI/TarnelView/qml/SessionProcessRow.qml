// One process attributed to the selected session: title and pid, owner, metric pills,
// working folder and detail, on a faint rounded box.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AgentPresentation

Rectangle {
    id: row
    // A process row's data of TarnelModel.processes.
    property var process: ({})

    implicitHeight: body.implicitHeight + 24
    radius: 12
    color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.06)

    ColumnLayout {
        id: body
        x: 12
        y: 12
        width: row.width - 24
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "processTitle"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                text: row.process.title ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize * 0.92
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                objectName: "processPid"
                visible: row.process.hasPid ?? false
                Layout.alignment: Qt.AlignBaseline
                text: row.process.pidText ?? ""
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption.family
                font.pointSize: HalvernDesign.caption.pointSize
                color: HalvernDesign.textTertiary
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.process.ownerName ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: RowsModel { rows: row.process.pills ?? [] }
                delegate: MetricPill {
                    required property var modelData
                    label: modelData.label
                    tone: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone)
                }
            }
        }
        Text {
            visible: row.process.hasCwd ?? false
            Layout.fillWidth: true
            text: row.process.cwd ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
        Text {
            visible: row.process.hasDetail ?? false
            Layout.fillWidth: true
            text: row.process.detail ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
    }
}
