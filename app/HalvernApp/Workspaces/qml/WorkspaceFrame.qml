// The frame the Activity and System workspaces share: a header of title, subtitle and
// status pills, a rail of grouped module buttons and the selected module in a Loader,
// made anew on each selection. In the rail Up and Down move between the buttons, Space
// or Return selects.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

FocusScope {
    id: frame
    property string title
    property string subtitle
    property var pills: []
    // The model's WorkspaceRailModel: rows of {key, title, eyebrow, symbol, description,
    // summary, tone, group, groupStart}, changed in place as the texts change.
    property var railModel: null
    property int groupSpacing: 16
    property string selectedKey
    property Component content
    readonly property alias loader: loader
    signal selected(string key)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: HalvernDesign.surfaceCard
            RowLayout {
                id: header
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12; leftMargin: 14; rightMargin: 14 }
                spacing: 18
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    Text {
                        text: frame.title
                        textFormat: Text.PlainText
                        font: HalvernDesign.title
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: frame.subtitle
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    Repeater {
                        model: RowsModel { rows: frame.pills }
                        delegate: StatusPill {
                            required property var modelData
                            objectName: "pill-" + modelData.title
                            title: modelData.title
                            value: modelData.value
                            symbol: modelData.symbol
                            tone: modelData.tone
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: HalvernDesign.separator }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ScrollView {
                id: railScroll
                Layout.preferredWidth: 292
                Layout.fillHeight: true
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                background: Rectangle { color: HalvernDesign.surfaceCard }
                ColumnLayout {
                    id: rail
                    objectName: "rail"
                    x: 12
                    y: 12
                    width: 268
                    spacing: 7
                    Repeater {
                        model: frame.railModel
                        delegate: ColumnLayout {
                            id: entry
                            required property var model
                            required property int index
                            Layout.fillWidth: true
                            Layout.topMargin: model.groupStart && index > 0 ? frame.groupSpacing - rail.spacing : 0
                            spacing: 7
                            Text {
                                Layout.leftMargin: 12
                                visible: entry.model.groupStart
                                text: entry.model.group.toUpperCase()
                                textFormat: Text.PlainText
                                font.family: HalvernDesign.caption2.family
                                font.pointSize: HalvernDesign.caption2.pointSize
                                font.weight: Font.DemiBold
                                color: HalvernDesign.textTertiary
                            }
                            ModuleButton {
                                Layout.fillWidth: true
                                module: entry.model
                                selected: entry.model.key === frame.selectedKey
                                onClicked: frame.selected(entry.model.key)
                                Keys.onPressed: (event) => {
                                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                                        frame.moveFocus(entry.model.key, event.key === Qt.Key_Down ? 1 : -1)
                                        event.accepted = true
                                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                        frame.selected(entry.model.key)
                                        event.accepted = true
                                    }
                                }
                            }
                        }
                    }
                    Item { Layout.preferredHeight: 12; Layout.topMargin: frame.groupSpacing - rail.spacing }
                }
            }
            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: HalvernDesign.separator }

            Loader {
                id: loader
                objectName: "moduleContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: frame.content
            }
        }
    }

    // Focus to the neighbouring button, which the arrow also selects.
    function moveFocus(fromKey, delta) {
        const key = frame.railModel ? frame.railModel.neighbour(fromKey, delta) : ""
        if (key === "") return
        const button = findButton(rail, "module-" + key)
        if (button) button.forceActiveFocus(Qt.TabFocusReason)
        frame.selected(key)
    }

    function findButton(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findButton(item.children[i], name)
            if (found) return found
        }
        return null
    }
}
