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
    // [{title, modules: [{key, title, eyebrow, symbol, description, summary, tone}]}]
    property var groups: []
    property int groupSpacing: 16
    property string selectedKey
    property Component content
    readonly property alias loader: loader
    // The rail is rebuilt whenever its modules' texts change; a button that held the focus
    // hands it to its successor.
    property string railFocusKey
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
                        model: frame.pills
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
                    spacing: frame.groupSpacing
                    Repeater {
                        model: frame.groups
                        delegate: ColumnLayout {
                            id: group
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 7
                            Text {
                                Layout.leftMargin: 12
                                text: group.modelData.title.toUpperCase()
                                textFormat: Text.PlainText
                                font.family: HalvernDesign.caption2.family
                                font.pointSize: HalvernDesign.caption2.pointSize
                                font.weight: Font.DemiBold
                                color: HalvernDesign.textTertiary
                            }
                            Repeater {
                                model: group.modelData.modules
                                delegate: ModuleButton {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    module: modelData
                                    selected: modelData.key === frame.selectedKey
                                    onClicked: frame.selected(modelData.key)
                                    Component.onDestruction: if (activeFocus) frame.railFocusKey = modelData.key
                                    Component.onCompleted: {
                                        if (frame.railFocusKey !== modelData.key) return
                                        frame.railFocusKey = ""
                                        forceActiveFocus(Qt.OtherFocusReason)
                                    }
                                    Keys.onPressed: (event) => {
                                        if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                                            frame.moveFocus(modelData.key, event.key === Qt.Key_Down ? 1 : -1)
                                            event.accepted = true
                                        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                            frame.selected(modelData.key)
                                            event.accepted = true
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Item { Layout.preferredHeight: 12 }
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

    // The module keys in rail order.
    function moduleKeys() {
        let keys = []
        for (let g = 0; g < frame.groups.length; ++g) {
            const modules = frame.groups[g].modules
            for (let m = 0; m < modules.length; ++m) keys.push(modules[m].key)
        }
        return keys
    }

    // Focus to the neighbouring button, which the arrow also selects.
    function moveFocus(fromKey, delta) {
        const keys = moduleKeys()
        const index = keys.indexOf(fromKey) + delta
        if (index < 0 || index >= keys.length) return
        const button = findButton(rail, "module-" + keys[index])
        if (button) button.forceActiveFocus(Qt.TabFocusReason)
        frame.selected(keys[index])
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
