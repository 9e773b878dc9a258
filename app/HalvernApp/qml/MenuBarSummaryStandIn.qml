// The tray's popup until the menu-bar summary comes: the title, the top entity and a way
// to the window. Escape or a click elsewhere closes it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

Window {
    id: popup
    required property QtObject app
    property bool hadFocus: false

    width: 300
    height: column.implicitHeight + 28
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: HalvernDesign.windowBackground
    title: "Halvern summary"

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: HalvernDesign.separator
        radius: 0
    }

    FocusScope {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: popup.app.closeMenuBarPopup()

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 14
            spacing: 10

            RowLayout {
                spacing: 8
                SymbolIcon { name: "bolt.fill"; size: 18; color: HalvernDesign.toneFriction }
                Text {
                    text: "Halvern"
                    textFormat: Text.PlainText
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: popup.app.menuBarDisplayTitle
                    textFormat: Text.PlainText
                    font: HalvernDesign.title
                    color: HalvernDesign.toneFriction
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: popup.app.entityCount > 0
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: popup.app.firstEntityName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: HalvernDesign.body
                    color: HalvernDesign.textPrimary
                }
                FrictionStatusBadge { score: popup.app.firstEntityScore }
            }
            Text {
                visible: popup.app.entityCount === 0
                text: "Waiting for the first sample."
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    id: openButton
                    text: "Open Halvern"
                    focus: true
                    onClicked: { popup.app.closeMenuBarPopup(); popup.app.openMainWindow() }
                }
                Item { Layout.fillWidth: true }
                Button {
                    text: "Quit"
                    onClicked: popup.app.quit()
                }
            }
        }
    }
}
