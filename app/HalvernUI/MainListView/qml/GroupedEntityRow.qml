// One group of the monitor list, collapsed under its root: kind, name, origin chip and
// member count, then the summed columns; `group` is the presenter's data (groupRowData).
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

RowFrame {
    id: row
    property var group: ({})

    frictionColour: group.frictionColour || 0
    frictionScore: group.frictionScore || 0
    helpText: group.helpText || ""
    partHovered: chip.helpHovered

    SymbolIcon {
        Layout.preferredWidth: 16
        name: row.group.kindSymbol || ""
        size: 13
        color: MonitorRows.colour(row.frictionColour, HalvernDesign.dark, 0.8)
    }
    Text {
        objectName: "entityName"
        Layout.fillWidth: true
        text: row.group.name || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pointSize: 12
        font.weight: Font.Medium
        color: HalvernDesign.textPrimary
    }
    ProcessOriginChip { id: chip; summary: row.group.origin || ({}); tipAllowed: row.pointedAt }
    RowBadge {
        visible: (row.group.memberCount || "").length > 0
        label: row.group.memberCount || ""
        colourToken: 12  // secondary
        fillOpacity: 0.12
        horizontalPadding: 5
    }
    MetricColumn { columnWidth: 64; text: row.group.cpu || "" }
    MetricColumn { columnWidth: 84; text: row.group.memory || "" }
    MetricColumn { columnWidth: 72; text: row.group.wakeups || ""; pointSize: 10 }
    ProcessCountColumn { text: row.group.processes || "" }
    Row {
        Layout.preferredWidth: 68
        spacing: 2
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.triangle.branch"
            size: 11
            color: HalvernDesign.textSecondary
        }
        FrictionNumber { text: row.group.friction || ""; colourToken: row.frictionColour }
    }
    SidePanelMarker { highlighted: row.isSelected || row.isHovered }
}
