// A horizontal rule with 4 px above and below.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Item {
    Layout.fillWidth: true
    implicitHeight: 9
    Rectangle {
        y: 4
        width: parent.width
        height: 1
        color: HalvernDesign.separator
    }
}
