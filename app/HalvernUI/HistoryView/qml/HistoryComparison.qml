// The comparison section of the History page: two persisted samples of the loaded range
// picked as Before and After, and the engine's diff between them (its summaries, the
// delta cards and the entities that changed most, each with a jump to the Monitor), or
// the progress row, or the message in its place. Engine texts show literally.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    property QtObject historyModel: null
    readonly property string face: historyModel ? historyModel.comparisonFace : "message"

    spacing: 12

    AnalysisMetadataStrip {
        objectName: "comparisonStrip"
        Layout.fillWidth: true
        Layout.topMargin: 4
        descriptor: ({label: "Persisted diff", confidence: "Persisted", overhead: "Low overhead",
                      detail: "Compares the selected persisted snapshots loaded for the current range."})
        trailing: section.historyModel ? section.historyModel.comparisonSpanLabel : undefined
    }

    Flow {
        objectName: "comparePickers"
        visible: section.historyModel !== null && section.historyModel.compareOptions.length >= 2
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: [{label: "Before", after: false}, {label: "After", after: true}]
            RowLayout {
                required property var modelData
                spacing: 8
                Text {
                    text: modelData.label
                    textFormat: Text.PlainText
                    font: HalvernDesign.body
                    color: HalvernDesign.textPrimary
                }
                ComboBox {
                    id: picker
                    objectName: modelData.after ? "compareAfter" : "compareBefore"
                    readonly property int shownIndex: !section.historyModel ? -1
                        : modelData.after ? section.historyModel.compareAfterIndex : section.historyModel.compareBeforeIndex
                    Layout.minimumWidth: 180
                    Layout.preferredWidth: Math.max(180, implicitWidth)
                    Accessible.name: modelData.label
                    model: section.historyModel ? section.historyModel.compareOptions : []
                    leftPadding: 6
                    rightPadding: 6 + indicator.width + 6
                    indicator: SymbolIcon {
                        x: picker.width - width - 6
                        y: (picker.height - height) / 2
                        name: "chevron.down"
                        size: 14
                        color: HalvernDesign.textSecondary
                    }
                    // Its whole width is the text's: the box is as wide as the choice and
                    // the text stops short of the arrow, eliding only in a narrower box.
                    contentItem: Text {
                        objectName: "compareChoice"
                        text: picker.displayText
                        textFormat: Text.PlainText
                        font: picker.font
                        color: HalvernDesign.textPrimary
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    // The state's choice, set again whenever the box may have moved it
                    // itself: a new model resets it, and choosing sets it.
                    function showChoice() { if (currentIndex !== shownIndex) currentIndex = shownIndex }
                    onShownIndexChanged: showChoice()
                    onModelChanged: Qt.callLater(showChoice)
                    onCountChanged: showChoice()
                    Component.onCompleted: showChoice()
                    onActivated: (index) => {
                        if (modelData.after) section.historyModel.setCompareAfter(index)
                        else section.historyModel.setCompareBefore(index)
                        showChoice()
                    }
                }
            }
        }
    }

    RowLayout {
        objectName: "comparisonLoading"
        visible: section.face === "loading"
        spacing: 8
        Spinner {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        Text {
            text: "Preparing persisted diff…"
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }

    Text {
        objectName: "comparisonMessage"
        visible: section.face === "message"
        Layout.fillWidth: true
        text: section.historyModel ? section.historyModel.comparisonMessage : ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        objectName: "comparisonDiff"
        visible: section.face === "diff"
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                objectName: "diffHostSummary"
                Layout.fillWidth: true
                text: section.historyModel ? section.historyModel.diffHostSummary : ""
                textFormat: Text.PlainText
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize
                font.weight: Font.Medium
                color: HalvernDesign.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "diffEntitySummary"
                Layout.fillWidth: true
                text: section.historyModel ? section.historyModel.diffEntitySummary : ""
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
                wrapMode: Text.Wrap
            }
        }

        AdaptiveGrid {
            objectName: "deltaCards"
            Layout.fillWidth: true
            minimumColumnWidth: 180
            spacing: 12
            Repeater {
                model: section.historyModel && section.face === "diff" ? section.historyModel.deltaCards : []
                HistoryDeltaMetricCard {
                    required property var modelData
                    objectName: "deltaCard-" + modelData.title
                    card: modelData
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "Biggest entity deltas"
                    textFormat: Text.PlainText
                    font: HalvernDesign.headline
                    color: HalvernDesign.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "diffTimes"
                    text: section.historyModel ? section.historyModel.diffTimesLabel : ""
                    textFormat: Text.PlainText
                    font: HalvernDesign.caption
                    color: HalvernDesign.textTertiary
                }
            }
            Repeater {
                model: section.historyModel && section.face === "diff" ? section.historyModel.entityDeltas : []
                Rectangle {
                    id: row
                    required property var modelData
                    objectName: "entityDelta-" + modelData.entityId
                    Layout.fillWidth: true
                    implicitHeight: rowColumn.implicitHeight + 20
                    radius: 12
                    color: Qt.rgba(HalvernDesign.textSecondary.r, HalvernDesign.textSecondary.g,
                                   HalvernDesign.textSecondary.b, 0.05)
                    ColumnLayout {
                        id: rowColumn
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    text: row.modelData.displayName
                                    textFormat: Text.PlainText
                                    font.family: HalvernDesign.body.family
                                    font.pointSize: HalvernDesign.body.pointSize
                                    font.weight: Font.DemiBold
                                    color: HalvernDesign.textPrimary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: row.modelData.summary
                                    textFormat: Text.PlainText
                                    font: HalvernDesign.caption
                                    color: HalvernDesign.textSecondary
                                    wrapMode: Text.Wrap
                                }
                            }
                            Button {
                                objectName: "focusInMonitor-" + row.modelData.entityId
                                Layout.alignment: Qt.AlignTop
                                text: "Focus in Monitor"
                                font: HalvernDesign.caption
                                focusPolicy: Qt.StrongFocus
                                onClicked: section.historyModel.focusInMonitor(row.modelData.entityId)
                            }
                        }
                        Text {
                            visible: row.modelData.recentChange.length > 0
                            Layout.fillWidth: true
                            text: row.modelData.recentChange
                            textFormat: Text.PlainText
                            font: HalvernDesign.caption2
                            color: HalvernDesign.textTertiary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
