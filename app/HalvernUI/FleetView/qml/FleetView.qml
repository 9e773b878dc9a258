// The Fleet screen: a header with the on/off capsule, then the opt-in setup while the
// screen's fleet service is off, or the peers (a searching placeholder while none) once
// it is on. Each screen holds a service of its own, stopped when the screen goes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.FleetView

Item {
    id: root
    property QtObject appState: null
    readonly property alias model: fleet

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }
    // From off (0) to on (1): the capsule's colours blend by it, so a switch animates and a
    // change of scheme does not.
    property real onness: fleet.isEnabled ? 1 : 0
    Behavior on onness { NumberAnimation { duration: HalvernDesign.motionQuick; easing.type: HalvernDesign.motionEasing } }
    function blend(off, on) {
        const t = onness
        return Qt.rgba(off.r + (on.r - off.r) * t, off.g + (on.g - off.g) * t, off.b + (on.b - off.b) * t,
                       off.a + (on.a - off.a) * t)
    }

    FleetViewModel {
        id: fleet
        appState: root.appState
        resting: !root.visible || root.Window.visibility === Window.Minimized
    }

    // The last-seen texts keep counting while the screen shows.
    Timer {
        interval: 1000
        repeat: true
        running: !fleet.resting && fleet.isEnabled && fleet.peerCount > 0
        onTriggered: fleet.redraw()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            objectName: "fleetHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: "Fleet Monitoring"
                    textFormat: Text.PlainText
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: "Discover other Halvern instances on your local network."
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    elide: Text.ElideRight
                }
            }

            AbstractButton {
                id: capsule
                objectName: "fleetCapsule"
                focusPolicy: Qt.StrongFocus
                activeFocusOnTab: true
                Accessible.name: fleet.isEnabled ? "Fleet on" : "Fleet off"
                Keys.onReturnPressed: capsule.clicked()
                Keys.onEnterPressed: capsule.clicked()
                onClicked: fleet.capsuleClicked()
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                contentItem: RowLayout {
                    spacing: 4
                    Rectangle {
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: root.blend(root.faded(HalvernDesign.statusNeutral, 0.3), HalvernDesign.statusSuccess)
                    }
                    Text {
                        objectName: "fleetCapsuleText"
                        text: fleet.isEnabled ? "On" : "Off"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: HalvernDesign.textPrimary
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: root.blend(HalvernDesign.surfaceBadge, root.faded(HalvernDesign.statusSuccess, 0.12))
                    border.width: capsule.activeFocus ? 2 : 1
                    border.color: capsule.activeFocus ? HalvernDesign.accent
                                  : root.blend(root.faded(HalvernDesign.statusNeutral, 0.15),
                                               root.faded(HalvernDesign.statusSuccess, 0.3))
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: HalvernDesign.separator
        }

        FleetSetup {
            objectName: "fleetSetup"
            visible: !fleet.isEnabled
            Layout.fillWidth: true
            Layout.fillHeight: true
            onEnableClicked: fleet.enableClicked()
        }

        Item {
            objectName: "fleetContent"
            visible: fleet.isEnabled
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "fleetSearching"
                visible: fleet.peerCount === 0
                anchors.fill: parent
                spacing: 12
                Item { Layout.fillHeight: true }
                ContentUnavailable {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignHCenter
                    title: "Searching for peers..."
                    symbol: "antenna.radiowaves.left.and.right"
                    description: "Browsing for other Halvern instances on the local network. Make sure fleet is enabled on other machines too."
                }
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    text: "While Fleet is enabled, this machine is advertising Halvern on the local network and can serve its current snapshot to peers."
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item { Layout.fillHeight: true }
            }

            ListView {
                id: peerList
                objectName: "peerList"
                visible: fleet.peerCount > 0
                anchors.fill: parent
                anchors.topMargin: 12
                clip: true
                spacing: 4
                model: fleet.peers
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                header: Item {
                    width: peerList.width
                    height: columnHeader.implicitHeight + 4
                    RowLayout {
                        id: columnHeader
                        objectName: "peerColumnHeader"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 8 + 16
                        anchors.rightMargin: 8 + 16
                        spacing: 8
                        Repeater {
                            model: [{"title": "Peer", "width": 0}, {"title": "CPU", "width": 50},
                                    {"title": "Friction", "width": 55}, {"title": "Entities", "width": 50},
                                    {"title": "No package", "width": 60}, {"title": "Last seen", "width": 70}]
                            delegate: Text {
                                required property var modelData
                                Layout.fillWidth: modelData.width === 0
                                Layout.preferredWidth: modelData.width === 0 ? 0 : modelData.width
                                text: modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 9
                                font.weight: Font.DemiBold
                                color: HalvernDesign.textTertiary
                                horizontalAlignment: modelData.width === 0 ? Text.AlignLeft : Text.AlignRight
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
                delegate: PeerRow {
                    width: peerList.width - 16
                    x: 8
                }
            }
        }
    }
}
