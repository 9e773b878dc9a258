// The Agents tab: the Tarnel integration prompt, the header with its section picker
// (Left and Right switch it) and the selected view.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.Workspaces
import Halvern.AIAgentsView
import Halvern.TarnelView

FocusScope {
    id: workspace
    required property QtObject appState
    readonly property alias model: agents
    readonly property alias picker: picker
    WorkspaceTone { id: tones }

    AgentsWorkspaceModel {
        id: agents
        appState: workspace.appState
        resting: !workspace.visible || workspace.Window.visibility === Window.Minimized
    }
    onVisibleChanged: if (visible) agents.shown()

    // Read once per change: each read of the model's property scans the snapshot.
    readonly property var presentation: agents.presentation
    readonly property color tint: tones.color(presentation.tint)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "agentsPrompt"
            Layout.fillWidth: true
            implicitHeight: prompt.implicitHeight + 24
            color: Qt.alpha(workspace.tint, 0.07)
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 1
                color: Qt.alpha(workspace.tint, 0.16)
            }
            RowLayout {
                id: prompt
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 14; rightMargin: 14; topMargin: 12 }
                spacing: 14
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 34
                    implicitHeight: 34
                    radius: 17
                    color: Qt.alpha(workspace.tint, 0.12)
                    SymbolIcon { anchors.centerIn: parent; name: workspace.presentation.symbol; size: 22; color: workspace.tint }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true
                        Text {
                            objectName: "promptHeadline"
                            text: workspace.presentation.headline
                            textFormat: Text.PlainText
                            font: HalvernDesign.headline
                            color: HalvernDesign.textPrimary
                        }
                        Text {
                            objectName: "promptBody"
                            Layout.fillWidth: true
                            text: workspace.presentation.body
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption
                            color: HalvernDesign.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                    // Adaptive columns: as many cells as the width holds, each at least 92
                    // and as wide as the widest cell's texts, so a value elides only once
                    // the row has no more room.
                    Flow {
                        id: metrics
                        objectName: "promptMetrics"
                        Layout.fillWidth: true
                        spacing: 8
                        property real widest: 0
                        function measure() {
                            let most = 0;
                            for (let i = 0; i < cells.count; ++i) {
                                const cell = cells.itemAt(i);
                                if (cell) most = Math.max(most, cell.natural);
                            }
                            widest = most;
                        }
                        readonly property real minimumCell: Math.min(width, Math.max(92, widest))
                        readonly property int columns: Math.max(1, Math.floor((width + 8) / (minimumCell + 8)))
                        readonly property real cellWidth: (width - (columns - 1) * 8) / columns
                        Repeater {
                            id: cells
                            model: RowsModel { rows: agents.promptMetrics }
                            onItemAdded: metrics.measure()
                            onItemRemoved: metrics.measure()
                            delegate: Rectangle {
                                id: cell
                                required property var modelData
                                readonly property real natural: Math.ceil(Math.max(cellTitle.implicitWidth, cellValue.implicitWidth)) + 16
                                onNaturalChanged: metrics.measure()
                                width: Math.max(Math.min(92, metrics.width), metrics.cellWidth)
                                height: cellColumn.implicitHeight + 10
                                radius: 8
                                color: HalvernDesign.surfaceCard
                                Column {
                                    id: cellColumn
                                    x: 8
                                    y: 5
                                    width: cell.width - 16
                                    spacing: 1
                                    Text {
                                        id: cellTitle
                                        width: parent.width
                                        text: cell.modelData.title.toUpperCase()
                                        textFormat: Text.PlainText
                                        font: HalvernDesign.caption2
                                        color: HalvernDesign.textTertiary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        id: cellValue
                                        objectName: "promptMetric-" + cell.modelData.title
                                        width: parent.width
                                        text: cell.modelData.value
                                        textFormat: Text.PlainText
                                        font.pointSize: HalvernDesign.caption.pointSize
                                        font.weight: Font.DemiBold
                                        color: HalvernDesign.textPrimary
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    Layout.leftMargin: 16
                    spacing: 8
                    Button {
                        objectName: "enrichedViewButton"
                        Layout.alignment: Qt.AlignRight
                        text: "Enriched view"
                        highlighted: true
                        onClicked: agents.selectedTab = "tarnel"
                    }
                    Button {
                        objectName: "processOnlyViewButton"
                        Layout.alignment: Qt.AlignRight
                        text: "Process-only view"
                        onClicked: agents.selectedTab = "aiAgents"
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 20
            color: HalvernDesign.surfaceCard
            RowLayout {
                id: header
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 14; rightMargin: 14 }
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: "Agents"; textFormat: Text.PlainText; font: HalvernDesign.headline; color: HalvernDesign.textPrimary }
                    Text {
                        Layout.fillWidth: true
                        text: "Use Tarnel when available; fall back to process-only AI agent telemetry."
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                        elide: Text.ElideRight
                    }
                }
                // A segmented picker: one focus stop, Left and Right switch the segment.
                FocusScope {
                    id: picker
                    objectName: "agentsSectionPicker"
                    Layout.preferredWidth: 260
                    implicitHeight: segments.implicitHeight
                    activeFocusOnTab: true
                    Accessible.role: Accessible.PageTabList
                    Accessible.name: "Agents section"
                    Keys.onLeftPressed: agents.stepTab(-1)
                    Keys.onRightPressed: agents.stepTab(1)
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -2
                        radius: 8
                        color: "transparent"
                        border.width: picker.activeFocus ? 1 : 0
                        border.color: HalvernDesign.accent
                    }
                    Row {
                        id: segments
                        width: parent.width
                        Repeater {
                            model: agents.tabs
                            delegate: Button {
                                id: segment
                                required property var modelData
                                objectName: "segment-" + modelData.key
                                width: segments.width / 2
                                focusPolicy: Qt.NoFocus
                                checkable: true
                                checked: agents.selectedTab === modelData.key
                                onClicked: agents.selectedTab = modelData.key
                                // The chosen segment is filled with the accent, its title in
                                // the window's colour: Fusion's checked face differs from its
                                // neighbour's by a shade, which the dark scheme does not show.
                                background: Rectangle {
                                    implicitWidth: 80
                                    implicitHeight: 24
                                    radius: 2
                                    color: segment.checked ? HalvernDesign.accent
                                         : segment.down ? Qt.darker(segment.palette.button, 1.1)
                                         : segment.hovered ? Qt.lighter(segment.palette.button, 1.06)
                                         : segment.palette.button
                                    border.color: segment.checked ? HalvernDesign.accent : HalvernDesign.separator
                                }
                                contentItem: Row {
                                    spacing: 6
                                    leftPadding: Math.max(0, (segment.availableWidth - implicitWidth) / 2)
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: segment.modelData.symbol
                                        size: 14
                                        color: segment.checked ? HalvernDesign.windowBackground : HalvernDesign.textSecondary
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: segment.modelData.title
                                        textFormat: Text.PlainText
                                        font: HalvernDesign.body
                                        color: segment.checked ? HalvernDesign.windowBackground : HalvernDesign.textSecondary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: HalvernDesign.separator }

        Loader {
            id: loader
            objectName: "agentsContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: agents.selectedTab === "aiAgents" ? aiAgentsView : tarnelView
        }
    }

    Component {
        id: tarnelView
        TarnelView {
            objectName: "tarnelView"
            appState: workspace.appState
        }
    }
    Component {
        id: aiAgentsView
        AIAgentsView {
            objectName: "aiAgentsView"
            appState: workspace.appState
        }
    }
}
