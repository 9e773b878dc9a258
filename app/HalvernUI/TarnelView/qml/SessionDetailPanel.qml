// The selected session's card: its header, four totals cards over its entities, its
// metadata lines, its attributed processes and the process tree of its most burdened
// linked entity.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AgentPresentation
import Halvern.ProcessTreeView

Rectangle {
    id: panel
    required property QtObject model
    readonly property var header: model.panelHeader

    implicitHeight: body.implicitHeight + 32
    radius: 16
    color: HalvernDesign.surfaceCard

    ColumnLayout {
        id: body
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 12

        // 1. The header. Anchored, not a row layout: a row layout made while the panel was
        // hidden kept the provider, shown since, over the title when the panel appeared.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(titleText.implicitHeight, badge.visible ? badge.implicitHeight : 0)
            Text {
                id: titleText
                objectName: "panelTitle"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                // Whole pixels, so that a title that fits is not cut by a fraction of one;
                // a long one gives way to the provider beside it and the badge at the end.
                width: Math.max(0, Math.min(Math.ceil(implicitWidth), parent.width
                                            - (providerText.visible ? providerText.anchors.leftMargin + Math.ceil(providerText.implicitWidth) : 0)
                                            - (badge.visible ? badge.width + 12 : 0)))
                text: panel.header.title ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.title.family
                font.pointSize: HalvernDesign.body.pointSize * 1.2
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                id: providerText
                objectName: "panelProvider"
                visible: panel.header.hasProvider ?? false
                anchors.left: titleText.right
                anchors.leftMargin: 6
                anchors.baseline: titleText.baseline
                text: panel.header.provider ?? ""
                textFormat: Text.PlainText
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize * 0.92
                color: HalvernDesign.textSecondary
            }
            AgentStateBadge {
                id: badge
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: panel.header.hasStatus ?? false
                text: panel.header.statusText ?? ""
                tone: HalvernDesign.dark, HalvernDesign.tokenColour(panel.header.statusTone ?? 12)
            }
        }

        // 2. The totals.
        AdaptiveGrid {
            objectName: "totalsCards"
            Layout.fillWidth: true
            minimumColumnWidth: 160
            spacing: 12
            Repeater {
                model: panel.model.totalsCards
                delegate: TarnelMetricCard {
                    required property var rowData
                    objectName: "totalsCard-" + rowData.title
                    title: rowData.title
                    value: rowData.value
                    subtitle: rowData.subtitle
                    samples: rowData.samples
                    tone: HalvernDesign.dark, HalvernDesign.tokenColour(rowData.tone)
                }
            }
        }

        // 3. The metadata lines.
        ColumnLayout {
            objectName: "detailLines"
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: panel.model.detailLines
                delegate: RowLayout {
                    required property var rowData
                    Layout.fillWidth: true
                    spacing: 12
                    Text {
                        Layout.alignment: Qt.AlignTop
                        text: rowData.label
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        horizontalAlignment: Text.AlignRight
                        text: rowData.value
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                    }
                }
            }
        }

        // 4. The attributed processes.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Attributed child processes"
                textFormat: Text.PlainText
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            SectionPlaceholder {
                objectName: "noProcessesPlaceholder"
                visible: processRepeater.count === 0
                Layout.fillWidth: true
                text: "No child process attribution is currently linked to this Tarnel session."
            }
            Repeater {
                id: processRepeater
                model: panel.model.processes
                delegate: SessionProcessRow {
                    required property string rowId
                    required property var rowData
                    objectName: "processRow-" + rowId
                    Layout.fillWidth: true
                    process: rowData
                }
            }
        }

        // 5. The linked process tree.
        ColumnLayout {
            objectName: "linkedTree"
            visible: panel.model.hasRootEntity
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Linked process tree"
                textFormat: Text.PlainText
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
            }
            ProcessTreeView {
                objectName: "linkedProcessTree"
                Layout.fillWidth: true
                inputs: panel.model.treeInputs
            }
        }
    }
}
