// One entity of the monitor list: kind, name, origin chip and status marks, then CPU,
// memory, wakeups, live processes and friction, and the side-panel marker. It only draws:
// `entity` is the presenter's data (entityRowData) and the caller sets isSelected.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

RowFrame {
    id: row
    property var entity: ({})
    // Whether this entity's mark pulsed in an earlier delegate of its row; the caller keeps
    // it, told by anomalyPulseEnded.
    property bool anomalyPulsedBefore: false
    signal anomalyPulseEnded()

    frictionColour: entity.frictionColour || 0
    frictionScore: entity.frictionScore || 0
    helpText: entity.helpText || ""
    partHovered: chip.helpHovered || (hostsHover.hovered && hostsHelp.text.length > 0) || reputationBadge.helpHovered

    SymbolIcon {
        Layout.preferredWidth: 16
        name: row.entity.kindSymbol || ""
        size: 13
        color: MonitorRows.colour(row.frictionColour, HalvernDesign.dark, 0.8)
    }
    Text {
        objectName: "entityName"
        Layout.fillWidth: true
        text: row.entity.name || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pointSize: 12
        font.weight: Font.Medium
        color: HalvernDesign.textPrimary
    }
    ProcessOriginChip { id: chip; summary: row.entity.origin || ({}); tipAllowed: row.pointedAt }
    RowBadge {
        visible: row.entity.isNew === true
        label: "NEW"
        pointSize: 8
        colourToken: 3  // green: Status.success
    }
    Row {
        visible: badges.count > 0
        spacing: 3
        Repeater {
            id: badges
            model: row.entity.badges || []
            RowBadge {
                required property var modelData
                label: modelData.label
                colourToken: modelData.colour
            }
        }
    }
    Rectangle {
        visible: row.entity.foreground === true
        implicitWidth: 5
        implicitHeight: 5
        radius: 2.5
        color: MonitorRows.colour(7, HalvernDesign.dark)  // blue
    }
    SymbolIcon {
        id: anomaly
        objectName: "anomalyMark"
        visible: row.entity.anomaly === true
        name: "exclamationmark.triangle.fill"
        size: 12
        color: MonitorRows.colour(1, HalvernDesign.dark)  // orange
        // Pulses three times as the mark first appears on this row, then stays still: a mark
        // that never stops turning would draw a frame for every step of it. An anomaly
        // flag that comes and goes between refreshes does not start it again, nor does the
        // row's coming back into view.
        property bool pulsed: row.anomalyPulsedBefore
        SequentialAnimation on opacity {
            running: anomaly.visible && !anomaly.pulsed
            loops: 3
            NumberAnimation { to: 0.35; duration: HalvernDesign.motionSlow * 2; easing.type: Easing.InOutQuad }
            NumberAnimation { to: 1.0; duration: HalvernDesign.motionSlow * 2; easing.type: Easing.InOutQuad }
            // Hidden half-way, the mark shows again fully opaque.
            onRunningChanged: if (!running) { anomaly.pulsed = true; anomaly.opacity = 1.0; row.anomalyPulseEnded() }
        }
    }
    Row {
        visible: row.entity.hasHosts === true
        spacing: 2
        SymbolIcon { name: "network"; size: 11; color: HalvernDesign.toneNetwork }
        Text {
            text: row.entity.hostCount || ""
            textFormat: Text.PlainText
            font.family: HalvernDesign.monospacedFamily
            font.pointSize: 9
            font.weight: Font.Medium
            color: HalvernDesign.toneNetwork
        }
        HoverHandler { id: hostsHover }
        PlainToolTip { id: hostsHelp; shown: hostsHover.hovered && row.pointedAt; text: row.entity.hostsHelp || "" }
    }
    RowBadge {
        id: reputationBadge
        visible: !!row.entity.reputation
        label: row.entity.reputation ? row.entity.reputation.label : ""
        colourToken: row.entity.reputation ? row.entity.reputation.colour : 0
        helpText: "VirusTotal reputation for this binary."
        tipAllowed: row.pointedAt
    }
    MetricColumn { columnWidth: 64; text: row.entity.cpu || "" }
    MetricColumn { columnWidth: 84; text: row.entity.memory || "" }
    MetricColumn { columnWidth: 72; text: row.entity.wakeups || ""; pointSize: 10 }
    ProcessCountColumn { text: row.entity.processes || "" }
    Row {
        Layout.preferredWidth: 68
        spacing: 2
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: row.entity.trendSymbol || ""
            size: 11
            color: MonitorRows.colour(row.entity.trendColour || 0, HalvernDesign.dark)
        }
        FrictionNumber { text: row.entity.friction || ""; colourToken: row.frictionColour }
    }
    SidePanelMarker { highlighted: row.isSelected || row.isHovered }
}
