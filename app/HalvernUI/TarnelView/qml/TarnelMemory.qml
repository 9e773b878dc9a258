// Where the Tarnel app's memory goes: four cards (the malloc- and graphics-backed sums
// of the cached region capture) and the capture's note and top regions. A running
// capture disables its button and hides the older regions, not the cards' sums.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    required property QtObject model
    readonly property var memory: model.memory

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "Memory"
            textFormat: Text.PlainText
            font.family: HalvernDesign.title.family
            font.pointSize: HalvernDesign.body.pointSize * 1.2
            font.weight: Font.DemiBold
            color: HalvernDesign.textPrimary
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "captureMemoryButton"
            text: "Capture memory map breakdown"
            font: HalvernDesign.caption
            focusPolicy: Qt.StrongFocus
            enabled: section.memory.captureEnabled
            onClicked: section.model.captureMemory()
        }
    }
    AnalysisMetadataStrip {
        objectName: "memoryStrip"
        Layout.fillWidth: true
        descriptor: ({label: "Memory breakdown", confidence: "Sampled", overhead: "Medium overhead",
                      detail: "Uses a live /proc smaps region breakdown from the running app."})
        updatedAt: section.memory.updatedAt
    }
    AdaptiveGrid {
        objectName: "memoryCards"
        Layout.fillWidth: true
        minimumColumnWidth: 180
        spacing: 12
        Repeater {
            model: section.model.memoryCards
            delegate: TarnelMetricCard {
                required property var rowData
                objectName: "memoryCard-" + rowData.title
                title: rowData.title
                value: rowData.value
                subtitle: rowData.subtitle
                samples: rowData.samples
                tone: HalvernDesign.dark, HalvernDesign.tokenColour(rowData.tone)
            }
        }
    }
    RowLayout {
        objectName: "memoryLoading"
        visible: section.memory.body === 3
        spacing: 8
        Spinner { Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
        Text {
            text: "Capturing live memory breakdown…"
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
    }
    SectionPlaceholder {
        objectName: "memoryErrorPlaceholder"
        visible: section.memory.body === 2
        Layout.fillWidth: true
        text: section.memory.errorText ?? ""
    }
    Text {
        objectName: "memoryNote"
        Layout.fillWidth: true
        visible: section.memory.body === 1
        text: section.memory.note ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    Repeater {
        model: RowsModel { rows: section.memory.body === 1 ? section.memory.regions : [] }
        delegate: RowLayout {
            required property var modelData
            objectName: "regionRow-" + modelData.regionType
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Text {
                Layout.fillWidth: true
                text: modelData.regionType
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: HalvernDesign.body.family
                font.pointSize: HalvernDesign.body.pointSize * 0.92
                font.weight: Font.DemiBold
                color: HalvernDesign.textPrimary
            }
            Text {
                text: modelData.bytes
                textFormat: Text.PlainText
                font: HalvernDesign.caption
                color: HalvernDesign.textSecondary
            }
        }
    }
}
