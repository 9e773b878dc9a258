// The System tab: hardware health first, then startup review, Halvern's diagnostics and
// the fleet. The sensor dashboard, the startup-item scanner, the diagnostics window and the
// Fleet screen are modules of their own; the Fleet screen holds a fresh discovery service
// each time it is selected.
import QtQuick
import Halvern.Design
import Halvern.Workspaces
import Halvern.SensorDashboardView
import Halvern.PersistenceScannerView
import Halvern.FleetView
import Halvern.DiagnosticsView

FocusScope {
    id: workspace
    required property QtObject appState
    property QtObject settings: null
    readonly property alias model: system
    readonly property alias frame: frame

    SystemWorkspaceModel {
        id: system
        appState: workspace.appState
        settings: workspace.settings
        resting: !workspace.visible || workspace.Window.visibility === Window.Minimized
    }

    WorkspaceFrame {
        id: frame
        anchors.fill: parent
        focus: true
        title: "System"
        subtitle: "Hardware health first, with startup review, Halvern diagnostics, and local fleet tools one level deeper."
        pills: system.statusPills
        railModel: system.rail
        selectedKey: system.selectedTab
        onSelected: (key) => system.selectedTab = key
        content: {
            switch (system.selectedTab) {
            case "persistence": return persistenceView
            case "diagnostics": return diagnosticsView
            case "fleet": return fleetView
            }
            return sensorsView
        }
    }

    Component {
        id: sensorsView
        SensorDashboardView {
            objectName: "sensorsView"
            appState: workspace.appState
            settings: workspace.settings
        }
    }
    Component {
        id: persistenceView
        PersistenceScannerView {
            objectName: "persistenceView"
            appState: workspace.appState
            settings: workspace.settings
        }
    }
    Component {
        id: diagnosticsView
        DiagnosticsView {
            objectName: "diagnosticsView"
            appState: workspace.appState
            settings: workspace.settings
        }
    }
    Component {
        id: fleetView
        FleetView {
            objectName: "fleetView"
            appState: workspace.appState
        }
    }
}
