// A thin bar from 0 to its total in its tint; above the total it is full.
import QtQuick
import QtQuick.Controls
import Halvern.Design

ProgressBar {
    id: bar
    property color tint: HalvernDesign.accent
    implicitHeight: 6
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 6
        radius: 3
        color: HalvernDesign.surfaceBadge
    }
    contentItem: Item {
        implicitWidth: 80
        implicitHeight: 6
        Rectangle {
            objectName: "barFill"
            width: bar.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: bar.tint
        }
    }
}
