// In place of the sections while Tarnel is not running: what the tab would show, the
// capability's detail when there is one, and the product and source links (build
// constants, https only) as highlighted buttons that open in the desktop's handler.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ContentUnavailable {
    id: panel
    required property QtObject model

    title: "Tarnel isn't running"
    symbol: "terminal"
    description: "Halvern is optimized to communicate with Tarnel. When Tarnel is running, this tab surfaces live terminal sessions, AI-agent activity, and per-session resource attribution."

    actions: [
        Text {
            objectName: "capabilityDetail"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(420, panel.width - 48)
            visible: panel.model.capabilityDetail.length > 0
            text: panel.model.capabilityDetail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        },
        Flow {
            objectName: "tarnelLinks"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            visible: panel.model.links.length > 0
            spacing: 12
            Repeater {
                model: RowsModel { rows: panel.model.links }
                delegate: AbstractButton {
                    id: link
                    required property var modelData
                    required property int index
                    objectName: "tarnelLink-" + index
                    text: modelData.label
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    padding: 6
                    leftPadding: 12
                    rightPadding: 12
                    Accessible.name: text
                    Accessible.role: Accessible.Link
                    onClicked: panel.model.openLink(index)
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: link.modelData.symbol
                            size: 14
                            color: HalvernDesign.windowBackground
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: link.text
                            textFormat: Text.PlainText
                            font: HalvernDesign.body
                            color: HalvernDesign.windowBackground
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        color: link.down ? Qt.darker(HalvernDesign.accent, 1.2) : HalvernDesign.accent
                        border.width: link.activeFocus ? 2 : 0
                        border.color: HalvernDesign.textPrimary
                    }
                }
            }
        }
    ]
}
