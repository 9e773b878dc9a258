// One peer of the Fleet screen: icon, name (with "(you)" or the stale triangle), CPU,
// friction, entities, unsigned binaries and the time since it was last seen. Texts and
// colours come from the peer list's roles; the peer's name is its own, shown as text.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: row
    required property string peerId
    required property string name
    required property bool isLocal
    required property bool stale
    required property string icon
    required property int iconTone
    required property real rowOpacity
    required property int backgroundTone
    required property real backgroundOpacity
    required property real cpuValue
    required property string cpuText
    required property real frictionValue
    required property string frictionText
    required property int frictionTone
    required property real entitiesValue
    required property string entitiesText
    required property real unsignedValue
    required property string unsignedText
    required property bool showsShield
    required property int unsignedTone
    required property string unsignedHelp
    required property string staleHelp
    required property string lastSeenText
    required property int lastSeenTone

    objectName: "peerRow-" + peerId
    implicitHeight: columns.implicitHeight + 8
    radius: 8
    opacity: rowOpacity
    color: HalvernDesign.dark, HalvernDesign.tokenColour(backgroundTone, backgroundOpacity)

    // The numbers count to their new value instead of jumping; at rest they read the
    // model's own text.
    component RollingNumber: Text {
        id: number
        property real value
        property string restingText
        property string suffix
        property real shown: value
        Behavior on shown { NumberAnimation { id: roll; duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing } }
        text: roll.running ? Math.round(shown) + suffix : restingText
        textFormat: Text.PlainText
        font.family: HalvernDesign.monospacedFamily
        font.pixelSize: 11
        horizontalAlignment: Text.AlignRight
    }

    RowLayout {
        id: columns
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        SymbolIcon {
            objectName: "peerIcon"
            name: row.icon
            size: 11
            color: HalvernDesign.dark, HalvernDesign.tokenColour(row.iconTone)
        }
        // The name takes what the fixed columns leave, and gives way first.
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            implicitHeight: nameLine.implicitHeight
            Row {
                id: nameLine
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    objectName: "peerName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, nameLine.parent.width - marks.width - (marks.width > 0 ? 4 : 0))
                    text: row.name
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: HalvernDesign.textPrimary
                }
                Row {
                    id: marks
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        objectName: "peerYou"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.isLocal
                        text: "(you)"
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.weight: Font.Medium
                        color: HalvernDesign.statusSuccess
                    }
                    SymbolIcon {
                        objectName: "peerStale"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.stale
                        name: "exclamationmark.triangle.fill"
                        size: 9
                        color: HalvernDesign.statusWarning
                        HoverHandler { id: staleHover }
                        PlainToolTip { shown: staleHover.hovered; text: row.staleHelp }
                    }
                }
            }
        }
        RollingNumber {
            objectName: "peerCpu"
            Layout.preferredWidth: 50
            value: row.cpuValue
            restingText: row.cpuText
            suffix: "%"
            color: HalvernDesign.textSecondary
        }
        RollingNumber {
            objectName: "peerFriction"
            Layout.preferredWidth: 55
            value: row.frictionValue
            restingText: row.frictionText
            color: HalvernDesign.dark, HalvernDesign.tokenColour(row.frictionTone)
        }
        RollingNumber {
            objectName: "peerEntities"
            Layout.preferredWidth: 50
            value: row.entitiesValue
            restingText: row.entitiesText
            color: HalvernDesign.textSecondary
        }
        Item {
            objectName: "peerUnsigned"
            Layout.preferredWidth: 60
            implicitHeight: unsignedRow.implicitHeight
            HoverHandler { id: unsignedHover }
            PlainToolTip { shown: unsignedHover.hovered; text: row.unsignedHelp }
            RowLayout {
                id: unsignedRow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                SymbolIcon {
                    objectName: "peerShield"
                    visible: row.showsShield
                    name: "exclamationmark.shield.fill"
                    size: 9
                    color: unsignedCount.color
                }
                RollingNumber {
                    id: unsignedCount
                    objectName: "peerUnsignedCount"
                    value: row.unsignedValue
                    restingText: row.unsignedText
                    color: HalvernDesign.dark, HalvernDesign.tokenColour(row.unsignedTone)
                }
            }
        }
        Text {
            objectName: "peerLastSeen"
            Layout.preferredWidth: 70
            text: row.lastSeenText
            textFormat: Text.PlainText
            font.pixelSize: 10
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
            color: HalvernDesign.dark, HalvernDesign.tokenColour(row.lastSeenTone)
        }
    }
}
