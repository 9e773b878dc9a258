// The overview: the host metric cards as the placement and the pin arrange them, a
// column without pins beside the list, an adaptive grid above or below it, or the pinned
// card alone at full width. A change of arrangement fades in at the standard motion.
import QtQuick
import Halvern.Design
import Halvern.MainListView
import Halvern.TrendMetricCard

Item {
    id: summary
    required property MainListViewModel model
    // Builds its cards only while its slot shows.
    property bool active: true
    readonly property var layout: model.metricCardsLayout
    readonly property string arrangement: layout.arrangement
    readonly property var columns: model.metricGridColumns(width)
    implicitHeight: arrangement === "column" ? column.implicitHeight
                  : arrangement === "single" ? (repeaterSingle.count > 0 ? layout.cardMinHeight : 0)
                  : grid.implicitHeight

    onArrangementChanged: fade.restart()
    NumberAnimation {
        id: fade
        target: summary
        property: "opacity"
        from: 0.4
        to: 1
        duration: HalvernDesign.motionStandard
        easing.type: HalvernDesign.motionEasing
    }

    component Card: Item {
        id: slot
        required property var modelData
        property real cardWidth
        property bool pins
        property real minHeight
        objectName: "metricCard-" + modelData.id
        width: cardWidth
        height: minHeight
        TrendMetricCard {
            anchors.left: parent.left
            anchors.right: parent.right
            title: slot.modelData.title
            value: slot.modelData.value
            subtitle: slot.modelData.subtitle
            samples: slot.modelData.samples
            style: slot.modelData.style
            valueAppearance: slot.modelData.appearance
            sampleValueFormatter: (sample) => summary.model.formatMetricSample(slot.modelData.sampleFormat, sample)
            minHeight: slot.minHeight
            // The title, its hover header and the sparkline keep clear of the pin.
            topRightReserve: pin.visible ? Qt.size(pin.width + pin.anchors.rightMargin + 4, pin.height + pin.anchors.topMargin)
                                         : Qt.size(0, 0)
        }
        MonitorMetricPinButton {
            id: pin
            objectName: "metricPin-" + slot.modelData.id
            visible: slot.pins
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 7
            pinned: slot.modelData.pinned
            symbol: slot.modelData.pinSymbol
            helpText: slot.modelData.pinHelp
            label: slot.modelData.pinLabel
            onClicked: summary.model.toggleMetricPin(slot.modelData.id)
        }
    }

    Column {
        id: column
        objectName: "metricCardColumn"
        visible: summary.arrangement === "column"
        width: summary.width
        spacing: summary.layout.spacing
        Repeater {
            model: RowsModel { rows: summary.active && column.visible ? summary.model.metricCards : []; keyRole: "id" }
            delegate: Card {
                cardWidth: column.width
                pins: false
                minHeight: summary.layout.cardMinHeight
            }
        }
    }

    Grid {
        id: grid
        objectName: "metricCardGrid"
        visible: summary.arrangement === "grid"
        columns: summary.columns.count
        rowSpacing: summary.layout.spacing
        columnSpacing: summary.layout.spacing
        verticalItemAlignment: Grid.AlignTop
        Repeater {
            model: RowsModel { rows: summary.active && grid.visible ? summary.model.metricCards : []; keyRole: "id" }
            delegate: Card {
                cardWidth: summary.columns.width
                pins: summary.layout.pinsAllowed
                minHeight: summary.layout.cardMinHeight
            }
        }
    }

    Item {
        objectName: "metricCardSingle"
        visible: summary.arrangement === "single"
        width: summary.width
        Repeater {
            id: repeaterSingle
            model: RowsModel { rows: summary.active && summary.arrangement === "single" ? summary.model.metricCards : []; keyRole: "id" }
            delegate: Card {
                cardWidth: summary.width
                pins: true
                minHeight: summary.layout.cardMinHeight
            }
        }
    }
}
