// One Tarnel tab or session: its title line with provider and badges, the workspace, the
// metric pills, the detail and the attribution notice. A flat button: pressing it (or
// Space or Return while it has the focus) selects the session.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AgentPresentation

AbstractButton {
    id: row
    // A session row's data of TarnelModel.sessions.
    property var session: ({})
    property bool isSelected: false

    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    hoverEnabled: true
    padding: 12
    implicitWidth: 320
    implicitHeight: body.implicitHeight + topPadding + bottomPadding
    // The title and provider at their full widths beside the badges fit the row: in whole
    // pixels, as the title line hands them out, with its spacing on both sides of the spacer.
    readonly property bool badgesInline: {
        const provider = (session.hasProvider ?? false)
            ? Math.ceil(dot.implicitWidth) + Math.ceil(providerText.implicitWidth) + 2 * titleLine.spacing : 0
        return Math.ceil(titleText.implicitWidth) + provider + 2 * titleLine.spacing
            + Math.ceil(inlineBadges.implicitWidth) <= availableWidth
    }
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    component BadgeRow: Row {
        spacing: 6
        AgentStateBadge {
            objectName: "statusBadge"
            visible: row.session.hasStatus ?? false
            text: row.session.statusText ?? ""
            tone: HalvernDesign.dark, HalvernDesign.tokenColour(row.session.statusTone ?? 12)
        }
        AgentStateBadge {
            objectName: "approvalBadge"
            visible: row.session.approvalNeeded ?? false
            text: "Approval needed"
            tone: HalvernDesign.statusWarning
        }
        AgentStateBadge {
            objectName: "sessionIdBadge"
            visible: row.session.hasSessionBadge ?? false
            text: row.session.sessionBadge ?? ""
            tone: HalvernDesign.statusReady
        }
    }
    // Measures the badges on one line; never seen (hidden rows would measure nothing).
    BadgeRow {
        id: inlineBadges
        opacity: 0
    }

    background: Rectangle {
        radius: 12
        color: row.isSelected ? HalvernDesign.surfaceRowSelected : HalvernDesign.surfaceCard
        border.width: row.isSelected ? 1 : (row.visualFocus ? 1 : 0)
        border.color: row.isSelected ? Qt.rgba(HalvernDesign.statusReady.r, HalvernDesign.statusReady.g, HalvernDesign.statusReady.b, 0.45)
                                     : HalvernDesign.textTertiary
        Behavior on color { ColorAnimation { duration: HalvernDesign.motionStandard; easing.type: HalvernDesign.motionEasing } }
    }

    contentItem: ColumnLayout {
        id: body
        spacing: 8

        // The title line: the title, the provider, then the badges at the trailing edge;
        // the badges go onto a line of their own, still trailing, when they do not fit.
        RowLayout {
            id: titleLine
            Layout.fillWidth: true
            spacing: 6
            // What the provider and the inline badges leave; the title is cut first.
            NaturalWidthText {
                id: titleText
                objectName: "sessionTitle"
                Layout.minimumWidth: Math.min(40, Layout.preferredWidth)
                Layout.alignment: Qt.AlignBaseline
                text: row.session.title ?? ""
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            Text {
                id: dot
                visible: row.session.hasProvider ?? false
                Layout.alignment: Qt.AlignBaseline
                text: "\u00B7"
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: HalvernDesign.textTertiary
            }
            Text {
                id: providerText
                objectName: "sessionProvider"
                visible: row.session.hasProvider ?? false
                Layout.alignment: Qt.AlignBaseline
                text: row.session.provider ?? ""
                textFormat: Text.PlainText
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize * 0.92
                color: HalvernDesign.textSecondary
            }
            Item { Layout.fillWidth: true }
            BadgeRow {
                visible: row.badgesInline && inlineBadges.implicitWidth > 0
                Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            }
        }
        BadgeRow {
            objectName: "wrappedBadges"
            visible: !row.badgesInline && inlineBadges.implicitWidth > 0
            Layout.alignment: Qt.AlignRight
        }
        Text {
            visible: row.session.hasWorkspace ?? false
            Layout.fillWidth: true
            text: row.session.workspace ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: RowsModel { rows: row.session.pills ?? [] }
                delegate: MetricPill {
                    required property var modelData
                    label: modelData.label
                    tone: HalvernDesign.dark, HalvernDesign.tokenColour(modelData.tone)
                }
            }
        }
        Text {
            visible: row.session.hasDetail ?? false
            Layout.fillWidth: true
            text: row.session.detail ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textTertiary
        }
        Text {
            objectName: "attributionNotice"
            visible: row.session.showNotice ?? false
            Layout.fillWidth: true
            text: "Visible from Tarnel, but Halvern has not linked live child processes to this tab yet."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption2
            color: HalvernDesign.textSecondary
        }
    }
}
