// Tiles in adaptive columns of at least 150, 8 apart.
import QtQuick
import Halvern.Design

AdaptiveGrid {
    id: grid
    property var tiles: []
    minimumColumnWidth: 150
    spacing: 8
    Repeater {
        model: RowsModel { rows: grid.tiles }
        delegate: SensorTile {
            required property var modelData
            title: modelData.title
            value: modelData.value
            tone: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone)
        }
    }
}
