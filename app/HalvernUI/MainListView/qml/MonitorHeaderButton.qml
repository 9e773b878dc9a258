// A sortable column's header: its title and, while active, the direction symbol; the
// whole cell is clickable and takes Tab and Space. `column` is "name", "cpu", "memory",
// "wakeups", "processCount" or "friction"; a click emits clicked (the caller's action).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

AbstractButton {
    id: button
    property string column: "name"
    property bool isActive: false
    property string indicatorSymbol
    readonly property var info: {
        const columns = MonitorRows.headerColumns();
        for (let i = 0; i < columns.length; ++i) {
            if (columns[i].column === column) return columns[i];
        }
        return ({title: "", width: 0, tooltip: ""});
    }

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Layout.fillWidth: info.width === 0
    Layout.preferredWidth: info.width === 0 ? implicitWidth : info.width
    Layout.maximumWidth: info.width === 0 ? Number.POSITIVE_INFINITY : info.width
    implicitWidth: content.implicitWidth + 4
    implicitHeight: content.implicitHeight + 4
    Accessible.name: info.title

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            spacing: 3
            anchors.verticalCenter: parent.verticalCenter
            x: button.column === "name" ? 0 : (parent.width - width) / 2
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.info.title
                textFormat: Text.PlainText
                font: button.font
                color: button.isActive ? HalvernDesign.textPrimary : HalvernDesign.textTertiary
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.indicatorSymbol.length > 0
                name: button.indicatorSymbol
                size: 10
                font.bold: true
                color: button.isActive ? HalvernDesign.textPrimary : HalvernDesign.textTertiary
            }
        }
    }
    background: Rectangle {
        color: "transparent"
        radius: 4
        border.width: button.visualFocus ? 1 : 0
        border.color: HalvernDesign.accent
    }
    PlainToolTip { shown: button.hovered; text: button.info.tooltip }
}
