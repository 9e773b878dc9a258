// The compact HUD's panel until its own view comes: the tray's title and the top entity.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Window {
    id: hud
    required property QtObject app

    width: 220
    height: 300
    color: HalvernDesign.windowBackground
    title: "Halvern HUD"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 8
        Text {
            text: "Friction"
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Text {
            text: hud.app.menuBarDisplayTitle
            textFormat: Text.PlainText
            font: HalvernDesign.title
            color: HalvernDesign.toneFriction
        }
        Text {
            Layout.fillWidth: true
            text: hud.app.firstEntityName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: HalvernDesign.body
            color: HalvernDesign.textPrimary
        }
        Item { Layout.fillHeight: true }
    }
}
