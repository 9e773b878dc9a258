// Short tags as capsules in as many columns of at least 120 as fit, 8 apart both ways;
// each capsule fills its cell. Badges are placed by position, so a repeated text shows
// each time.
import QtQuick
import Halvern.Design

AdaptiveGrid {
    id: row
    property var badges: []
    // The ColourToken of the capsules (the secondary colour).
    property int fillColour

    minimumColumnWidth: 120
    spacing: 8

    Repeater {
        model: RowsModel { rows: row.badges }
        delegate: Rectangle {
            required property string modelData
            required property int index
            objectName: "badge-" + index
            implicitHeight: badgeText.implicitHeight + 12
            radius: height / 2
            color: HalvernDesign.dark, HalvernDesign.tokenColour(row.fillColour, 0.08)
            Text {
                id: badgeText
                objectName: "badgeText"
                x: 10
                y: 6
                width: parent.width - 20
                text: parent.modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }
}
