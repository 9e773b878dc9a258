// The AI tab of the Agents workspace: the title, then the summary strip and the sections
// in their fixed order, or the empty state when nothing AI-related is known. Each showing
// asks for persisted history when none is loaded or loading. Once focused it scrolls with
// the arrows, PageUp, PageDown, Home and End; it has no controls.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import Halvern.AIAgentsView

ScrollView {
    id: view
    property QtObject appState
    readonly property alias model: aiAgents

    // A section's place: made while its flag holds, gone (with its rows) otherwise.
    component SectionSlot: Loader {
        property bool wanted
        active: wanted
        visible: active
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
    }

    AiAgentsModel {
        id: aiAgents
        appState: view.appState
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }
    Component.onCompleted: if (visible) aiAgents.shown()
    onVisibleChanged: if (visible) aiAgents.shown()

    clip: true
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 16
    // The indicator stays on screen whenever there is more than the view shows.
    ScrollBar.vertical.policy: height > 0 && contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    Keys.onPressed: (event) => {
        const flick = view.contentItem
        const bottom = Math.max(0, flick.contentHeight - flick.height)
        let y = flick.contentY
        if (event.key === Qt.Key_Down) y += 40
        else if (event.key === Qt.Key_Up) y -= 40
        else if (event.key === Qt.Key_PageDown) y += flick.height * 0.9
        else if (event.key === Qt.Key_PageUp) y -= flick.height * 0.9
        else if (event.key === Qt.Key_Home) y = 0
        else if (event.key === Qt.Key_End) y = bottom
        else return
        flick.contentY = Math.max(0, Math.min(bottom, y))
        event.accepted = true
    }

    ColumnLayout {
        id: column
        width: view.availableWidth
        spacing: 16

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            text: "AI & Agents"
            textFormat: Text.PlainText
            // The second title size.
            font.family: HalvernDesign.title.family
            font.pointSize: HalvernDesign.body.pointSize * 1.3
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
        }

        AgentsEmptyState {
            objectName: "agentsEmptyState"
            visible: !aiAgents.hasContent
            Layout.fillWidth: true
        }

        // 1. The summary strip.
        Grid {
            id: strip
            objectName: "summaryStrip"
            visible: aiAgents.hasContent
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            columns: AiAgentsLayout.columns(width, 118)
            columnSpacing: 8
            rowSpacing: 8
            readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns
            Repeater {
                model: RowsModel { rows: aiAgents.chips }
                delegate: Item {
                    id: cell
                    required property var modelData
                    visible: modelData.shown
                    width: strip.cellWidth
                    height: chip.implicitHeight
                    SummaryChip {
                        id: chip
                        objectName: "chip-" + cell.modelData.symbol
                        width: implicitWidth
                        height: implicitHeight
                        maximumWidth: cell.width
                        label: cell.modelData.label
                        symbol: cell.modelData.symbol
                        tone: MonitorRows.colour(cell.modelData.tone, HalvernDesign.dark)
                    }
                }
            }
        }

        // 2. The burden leaders.
        BurdenLeaders {
            objectName: "burdenLeaders"
            visible: aiAgents.hasContent && aiAgents.showBurdenLeaders
            agents: aiAgents
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // 3. The historical group trends, always (with their own waiting text).
        HistoricalTrends {
            objectName: "historicalTrends"
            visible: aiAgents.hasContent
            agents: aiAgents
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // 4. The approval queue and 5. the delegated sessions.
        SectionSlot {
            id: approvalQueueSlot
            objectName: "approvalQueueSlot"
            wanted: aiAgents.hasContent && aiAgents.showApprovalQueue
            sourceComponent: ApprovalQueue { objectName: "approvalQueue"; agents: aiAgents }
        }
        SectionSlot {
            id: delegatedSessionsSlot
            objectName: "delegatedSessionsSlot"
            wanted: aiAgents.hasContent && aiAgents.showDelegatedSessions
            sourceComponent: DelegatedSessions { objectName: "delegatedSessions"; agents: aiAgents }
        }

        // 6. The runtime groups.
        RuntimeGroups {
            objectName: "runtimeGroups"
            visible: aiAgents.hasContent && aiAgents.showRuntimeGroups
            agents: aiAgents
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // 7. The active agents' cards, or else the inactive notice.
        SectionSlot {
            id: activeAgentsSlot
            objectName: "activeAgentsSlot"
            wanted: aiAgents.hasContent && aiAgents.showActiveAgents
            sourceComponent: ActiveAgents { objectName: "activeAgents"; agents: aiAgents }
        }
        InactiveAgentsNotice {
            objectName: "inactiveAgentsNotice"
            visible: aiAgents.hasContent && !aiAgents.showActiveAgents
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        // 8. The project costs, 9. the recent changes and 10. the recent activity.
        SectionSlot {
            id: projectCostsSlot
            objectName: "projectCostsSlot"
            wanted: aiAgents.hasContent && aiAgents.showProjectCosts
            sourceComponent: ProjectCosts { objectName: "projectCosts"; agents: aiAgents }
        }
        SectionSlot {
            id: recentChangesSlot
            objectName: "recentChangesSlot"
            wanted: aiAgents.hasContent && aiAgents.showRecentChanges
            sourceComponent: RecentChanges { objectName: "recentChanges"; agents: aiAgents }
        }
        SectionSlot {
            id: recentActivitySlot
            objectName: "recentActivitySlot"
            wanted: aiAgents.hasContent && aiAgents.showRecentActivity
            sourceComponent: RecentActivity { objectName: "recentActivity"; agents: aiAgents }
        }
    }
}
