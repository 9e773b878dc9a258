// One friction contributor: its label, score and share of the entity's score, a bar of
// that share in the contributor's colour, and its detail.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: row
    // ContributorRowLook: label, scoreText, shareText, ratio, colour, detail, hasDetail.
    property var contributor: ({})
    // The EntitySummarySectionsModel, which sizes the bar.
    property var sections: null

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: HalvernDesign.dark, HalvernDesign.tokenColour(row.sections ? row.sections.secondaryColour : 0, 0.05)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "contributorLabel"
                Layout.fillWidth: true
                text: row.contributor.label ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize * 0.92
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                objectName: "contributorScore"
                text: row.contributor.scoreText ?? ""
                textFormat: Text.PlainText
                font.family: HalvernDesign.monospacedFamily
                font.pointSize: HalvernDesign.caption.pointSize
                color: HalvernDesign.textSecondary
            }
            Text {
                objectName: "contributorShare"
                text: row.contributor.shareText ?? ""
                textFormat: Text.PlainText
                font.family: HalvernDesign.caption2.family
                font.pointSize: HalvernDesign.caption2.pointSize
                font.weight: Font.Medium
                color: HalvernDesign.textTertiary
            }
        }
        Item {
            id: track
            Layout.fillWidth: true
            implicitHeight: 8
            Rectangle {
                anchors.fill: parent
                radius: 4
                color: HalvernDesign.dark, HalvernDesign.tokenColour(row.sections ? row.sections.secondaryColour : 0, 0.1)
            }
            Rectangle {
                objectName: "contributorBar"
                height: parent.height
                width: row.sections ? row.sections.contributorBarWidth(track.width, row.contributor.ratio ?? 0) : 6
                radius: 4
                color: HalvernDesign.dark, HalvernDesign.tokenColour(row.contributor.colour ?? 0, 0.85)
            }
        }
        Text {
            objectName: "contributorDetail"
            Layout.fillWidth: true
            visible: row.contributor.hasDetail ?? false
            text: row.contributor.detail ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }
}
