// The side-panel marker at a row's end: accent while the row is selected or hovered.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

SymbolIcon {
    property bool highlighted: false
    Layout.preferredWidth: 16
    name: "sidebar.right"
    size: 13
    font.weight: Font.DemiBold
    color: highlighted ? HalvernDesign.accent
                       : Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g, HalvernDesign.textSecondary.b, 0.55)
}
