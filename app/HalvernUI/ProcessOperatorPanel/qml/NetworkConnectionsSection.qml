// The entity's network connections: the first twelve, then how many more.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: root
    // OperatorPanelSectionsModel.networkConnections.
    property var view: ({})
    readonly property var rows: root.view.rows ?? []

    objectName: "networkConnectionsSection"
    spacing: 6
    SectionHeader {
        Layout.fillWidth: true
        title: "Network connections"
        detail: root.view.detail ?? ""
    }
    Repeater {
        model: RowsModel { rows: root.rows }
        delegate: RowLayout {
            required property var modelData
            required property int index
            objectName: "connectionRow-" + index
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "connectionProtocol"
                Layout.preferredWidth: 34
                text: modelData.protocol
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: 9 * HalvernDesign.body.pointSize / 13
                font.bold: true
                color: HalvernDesign.toneNetwork
            }
            SelectableLabel {
                objectName: "connectionEndpoint"
                Layout.fillWidth: true
                text: modelData.endpoint
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: 11 * HalvernDesign.body.pointSize / 13
                elide: Text.ElideMiddle
            }
            Text {
                objectName: "connectionState"
                text: modelData.state
                textFormat: Text.PlainText
                font: HalvernDesign.caption2
                color: HalvernDesign.textSecondary
            }
        }
    }
    Text {
        objectName: "connectionsMore"
        visible: text !== ""
        text: root.view.more ?? ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textTertiary
    }
}
