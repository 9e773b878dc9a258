// One startup item in the scanner's list: a card with a bar of its risk along the leading
// edge, whose header (chips, title, target line, four columns, chevron) is one button that
// expands the row, collapsing any other, or collapses it. Only the expanded row builds
// its cards. Space or Return on the focused header does the same as a click.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

Item {
    id: row
    required property var fields
    required property string itemId
    required property QtObject scanner
    property real pageWidth: width
    readonly property bool expanded: scanner.expandedItemID === itemId
    // The line height the column values reserve, measured once for the row.
    FontMetrics { id: valueMetrics; font: HalvernDesign.caption }
    objectName: "row-" + itemId
    height: card.height + 8

    Rectangle {
        id: card
        x: 24
        width: row.pageWidth
        height: column.implicitHeight + 24
        radius: 8
        color: HalvernDesign.surfaceCard
        clip: true
        Behavior on height {
            NumberAnimation { duration: HalvernDesign.motionStandard; easing.type: Easing.InOutQuad }
        }

        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: card.width - 24
            spacing: 8

            AbstractButton {
                id: header
                objectName: "rowHeader-" + row.itemId
                Layout.fillWidth: true
                activeFocusOnTab: true
                implicitHeight: headerRow.implicitHeight
                Keys.onReturnPressed: header.clicked()
                Keys.onEnterPressed: header.clicked()
                onClicked: row.scanner.toggleExpanded(row.itemId)
                background: Rectangle {
                    x: -4
                    y: -4
                    width: header.width + 8
                    height: header.height + 8
                    color: "transparent"
                    radius: 4
                    border.width: header.visualFocus ? 2 : 0
                    border.color: HalvernDesign.accent
                }
                contentItem: RowLayout {
                    id: headerRow
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Row {
                            spacing: 8
                            Repeater {
                                model: row.fields.chips
                                delegate: Chip {
                                    required property var modelData
                                    text: modelData.text
                                    colour: modelData.colour
                                }
                            }
                        }
                        Text {
                            objectName: "rowTitle"
                            Layout.fillWidth: true
                            text: row.fields.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: HalvernDesign.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "rowTarget"
                            Layout.fillWidth: true
                            text: row.fields.target
                            textFormat: Text.PlainText
                            font.family: HalvernDesign.monospacedFamily
                            font.pixelSize: 11
                            color: HalvernDesign.textSecondary
                            elide: Text.ElideMiddle
                        }
                    }
                    Repeater {
                        model: row.fields.columns
                        delegate: ColumnLayout {
                            required property var modelData
                            Layout.preferredWidth: 118
                            Layout.maximumWidth: 118
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: parent.modelData.title.toUpperCase()
                                textFormat: Text.PlainText
                                font.family: HalvernDesign.caption2.family
                                font.pointSize: HalvernDesign.caption2.pointSize
                                font.weight: Font.DemiBold
                                color: HalvernDesign.textTertiary
                                elide: Text.ElideRight
                            }
                            // A value wider than its column takes a second line, beside the
                            // title's three: on one it was cut with the header's height to spare.
                            // Each holds the room of two, so the columns' titles stay in line.
                            Text {
                                objectName: "columnValue"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 2 * Math.ceil(valueMetrics.lineSpacing)
                                verticalAlignment: Text.AlignTop
                                text: parent.modelData.value
                                textFormat: Text.PlainText
                                font: HalvernDesign.caption
                                color: HalvernDesign.textSecondary
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                    }
                    SymbolIcon {
                        name: row.expanded ? "chevron.up" : "chevron.down"
                        size: 14
                        color: HalvernDesign.textSecondary
                    }
                }
            }

            // Only the expanded row has cards to build.
            StartupItemCards {
                objectName: "rowCards"
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: row.expanded
                cards: row.expanded ? row.scanner.expandedCards : []
                onTriggered: action => row.scanner.cardAction(action)
            }
        }

        Rectangle {
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 3
            color: (HalvernDesign.dark, HalvernDesign.tokenColour(row.fields.riskColour, 0.65))
        }
    }
}
