// The Tarnel tab of the Agents workspace: the header, then the runtime summary, the
// session map with the selected session's panel and the later sections, or the
// unavailable state while Tarnel is not running. Each showing runs the model's appear
// task; hiding ends its reactions. PageUp, PageDown, Home and End scroll it; Tab reaches
// each session row, button, picker, approval row and link.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.TarnelView

ScrollView {
    id: view
    property QtObject appState
    readonly property alias model: tarnel

    TarnelModel {
        id: tarnel
        appState: view.appState
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }
    Component.onCompleted: if (visible) tarnel.shown()
    onVisibleChanged: visible ? tarnel.shown() : tarnel.hidden()

    clip: true
    // Not in the tab chain itself: as a focus scope it would hand Tab back to the row
    // focused last, so Tab could never leave it.
    focusPolicy: Qt.ClickFocus
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 32
    ScrollBar.vertical.policy: height > 0 && contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    // A row, button, picker or link reached by Tab scrolls into view.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: if (focusedItem && isInside(focusedItem)) reveal(focusedItem)
    function isInside(item) {
        for (let p = item; p; p = p.parent) if (p === column) return true
        return false
    }
    function reveal(item) {
        const flick = view.contentItem
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = Math.max(0, flick.contentHeight - flick.height)
        if (top < flick.contentY) flick.contentY = Math.max(0, top - 8)
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom, top + item.height - flick.height + 8)
    }

    // Rows pass these keys on, so they scroll the tab wherever the focus is inside it.
    Keys.onPressed: (event) => {
        const flick = view.contentItem
        const bottom = Math.max(0, flick.contentHeight - flick.height)
        let y = flick.contentY
        if (event.key === Qt.Key_PageDown) y += flick.height * 0.9
        else if (event.key === Qt.Key_PageUp) y -= flick.height * 0.9
        else if (event.key === Qt.Key_Home) y = 0
        else if (event.key === Qt.Key_End) y = bottom
        else {
            // Tab and the rest go on to focus navigation and the controls.
            event.accepted = false
            return
        }
        flick.contentY = Math.max(0, Math.min(bottom, y))
        event.accepted = true
    }

    ColumnLayout {
        id: column
        x: 20
        y: 16
        width: view.availableWidth - 40
        spacing: 16

        // 1. The header.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "tarnelTitle"
                text: "Tarnel"
                textFormat: Text.PlainText
                font.family: HalvernDesign.body.family
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "App-focused operational view for Tarnel: app core, embedded sessions, memory truth, before/after changes, and freeze forensics."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: HalvernDesign.body
                color: HalvernDesign.textSecondary
            }
        }

        // 2. The runtime summary.
        RuntimeSummary {
            objectName: "runtimeSummary"
            visible: tarnel.hasTarnel
            model: tarnel
            Layout.fillWidth: true
        }

        // 3. The session map and the selected session.
        SessionMap {
            objectName: "sessionMap"
            visible: tarnel.hasTarnel
            model: tarnel
            Layout.fillWidth: true
        }

        // 4 to 10: the process tree, memory, compare, approval queue, recommendations,
        // recent changes and freeze forensics sections.
        ColumnLayout {
            objectName: "laterSections"
            visible: tarnel.hasTarnel
            Layout.fillWidth: true
            spacing: 16
            TarnelProcessTree { objectName: "processTreeSection"; model: tarnel; Layout.fillWidth: true }
            TarnelMemory { objectName: "memorySection"; model: tarnel; Layout.fillWidth: true }
            TarnelCompare { objectName: "compareSection"; model: tarnel; Layout.fillWidth: true }
            TarnelApprovals { objectName: "approvalSection"; model: tarnel; Layout.fillWidth: true }
            TarnelRecommendations { objectName: "recommendationsSection"; model: tarnel; Layout.fillWidth: true }
            TarnelRecentChanges { objectName: "recentChangesSection"; model: tarnel; Layout.fillWidth: true }
            FreezeForensics { objectName: "forensicsSection"; model: tarnel; Layout.fillWidth: true }
        }

        // In place of 2 to 10 while Tarnel is not running.
        Item {
            objectName: "unavailableSlot"
            visible: !tarnel.hasTarnel
            Layout.fillWidth: true
            Layout.minimumHeight: 320
            implicitHeight: Math.max(320, unavailable.implicitHeight)
            TarnelUnavailable {
                id: unavailable
                objectName: "tarnelUnavailable"
                anchors.fill: parent
                model: tarnel
            }
        }
    }
}
