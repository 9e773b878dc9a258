// What to look at in Tarnel: one card per recommendation with its tone dot.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: section
    required property QtObject model

    spacing: 12

    Text {
        text: "Recommendations"
        textFormat: Text.PlainText
        font.family: HalvernDesign.title.family
        font.pointSize: HalvernDesign.body.pointSize * 1.2
        font.weight: Font.DemiBold
        color: HalvernDesign.textPrimary
    }
    SectionPlaceholder {
        objectName: "noRecommendationsPlaceholder"
        visible: advice.count === 0
        Layout.fillWidth: true
        text: "No Tarnel-specific recommendations are available yet."
    }
    Repeater {
        id: advice
        model: section.model.recommendations
        delegate: Rectangle {
            required property var rowData
            objectName: "recommendation-" + rowData.id
            Layout.fillWidth: true
            implicitHeight: body.implicitHeight + 24
            radius: 12
            color: HalvernDesign.surfaceCard
            ColumnLayout {
                id: body
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: rowData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: HalvernDesign.body.family
                        font.pointSize: HalvernDesign.body.pointSize
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                    }
                    Rectangle {
                        objectName: "toneDot"
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: HalvernDesign.dark, HalvernDesign.tokenColour(rowData.tone)
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: rowData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption
                    color: HalvernDesign.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: rowData.footer
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: HalvernDesign.caption2
                    color: HalvernDesign.textTertiary
                }
            }
        }
    }
}
