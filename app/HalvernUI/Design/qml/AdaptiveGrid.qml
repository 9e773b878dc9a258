// Equal columns, as many as fit its width at a minimum column width (and always one);
// the children are laid out row by row and each takes the column width.
//
//   AdaptiveGrid {
//       Layout.fillWidth: true
//       minimumColumnWidth: 144
//       spacing: 12
//       Repeater { model: cards; MetricCard { ... } }
//   }
import QtQuick
import Halvern.Design

Item {
    id: grid
    property real minimumColumnWidth: 144
    property real spacing: 12
    readonly property int columns: HalvernDesign.adaptiveColumnCount(width, minimumColumnWidth, spacing)
    readonly property real columnWidth: Math.max(0, (width - (columns - 1) * spacing) / columns)
    default property alias content: cells.data

    // Its own width comes from outside; the children's widths never feed back into it.
    implicitWidth: minimumColumnWidth
    implicitHeight: cells.implicitHeight

    function fitCells() {
        // A Repeater among them takes the width too; nothing reads it.
        for (let i = 0; i < cells.children.length; ++i) cells.children[i].width = Qt.binding(() => grid.columnWidth);
    }

    Grid {
        id: cells
        width: grid.width
        columns: grid.columns
        spacing: grid.spacing
        onChildrenChanged: grid.fitCells()
    }
}
