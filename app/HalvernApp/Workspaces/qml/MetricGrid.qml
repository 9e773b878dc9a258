// Adaptive columns of ActivityMetric tiles, each at least minimumColumnWidth wide.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

GridLayout {
    id: grid
    property var metrics: []
    property int minimumColumnWidth: 170
    columnSpacing: 12
    rowSpacing: 12
    columns: Math.max(1, Math.floor((width + 12) / (minimumColumnWidth + 12)))
    Repeater {
        model: RowsModel { rows: grid.metrics }
        delegate: ActivityMetric {
            required property var modelData
            Layout.fillWidth: true
            Layout.preferredWidth: grid.minimumColumnWidth
            metric: modelData
        }
    }
}
