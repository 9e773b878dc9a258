// One agent that needs the user: its name with the session and count badges, its
// workspace on one line, why it waits or what it delegates, and the footnote below.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import Halvern.AgentPresentation

SectionCard {
    id: card
    // {name, hasSession, sessionBadge, sessionTone, hasCount, countBadge, countTone,
    //  hasWorkspace, workspace, detail, footnote}
    property var lines: ({})

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            Layout.fillWidth: true
            text: card.lines.name ?? ""
            textFormat: Text.PlainText
            font.family: HalvernDesign.body.family
            font.pointSize: HalvernDesign.body.pointSize * 0.92
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AgentStateBadge {
            objectName: "sessionBadge"
            visible: card.lines.hasSession ?? false
            text: card.lines.sessionBadge ?? ""
            tone: MonitorRows.colour(card.lines.sessionTone ?? 0, HalvernDesign.dark)
        }
        AgentStateBadge {
            objectName: "countBadge"
            visible: card.lines.hasCount ?? false
            text: card.lines.countBadge ?? ""
            tone: MonitorRows.colour(card.lines.countTone ?? 0, HalvernDesign.dark)
        }
    }
    Text {
        objectName: "workspace"
        Layout.fillWidth: true
        visible: card.lines.hasWorkspace ?? false
        text: card.lines.workspace ?? ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textSecondary
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
    Text {
        Layout.fillWidth: true
        text: card.lines.detail ?? ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        text: card.lines.footnote ?? ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption2
        color: HalvernDesign.textTertiary
        wrapMode: Text.Wrap
    }
}
