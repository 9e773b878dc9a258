// The Tarnel app between two persisted snapshots: two pickers, the window, six delta
// cards and the linked-session line, or the placeholder. Space opens a picker; Up and
// Down move in it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews

ColumnLayout {
    id: section
    required property QtObject model
    readonly property var compare: model.compare

    spacing: 12

    function indexOf(millis) {
        const choices = compare.choices
        for (let i = 0; i < choices.length; ++i) if (choices[i].millis === millis) return i
        return -1
    }

    component Picker: RowLayout {
        id: picker
        property string label
        property var millis
        signal picked(var millis)
        spacing: 6
        Text {
            text: picker.label
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textSecondary
        }
        ComboBox {
            id: box
            objectName: "picker-" + picker.label
            Layout.minimumWidth: 180
            // The symbol font's chevron: the style's coloured image indicator leaks its
            // texture in this Qt.
            indicator: SymbolIcon {
                x: box.width - width - 8
                y: (box.height - height) / 2
                name: "chevron.down"
                size: 14
                color: HalvernDesign.textSecondary
            }
            focusPolicy: Qt.StrongFocus
            font: HalvernDesign.caption
            model: section.compare.choices
            textRole: "label"
            currentIndex: section.indexOf(picker.millis)
            onActivated: (index) => picker.picked(section.compare.choices[index].millis)
        }
    }

    Text {
        text: "Before / After"
        textFormat: Text.PlainText
        font.family: HalvernDesign.title.family
        font.pointSize: HalvernDesign.body.pointSize * 1.2
        font.weight: Font.DemiBold
        color: HalvernDesign.textPrimary
    }
    AnalysisMetadataStrip {
        objectName: "compareStrip"
        Layout.fillWidth: true
        descriptor: ({label: "Persisted compare", confidence: "Persisted", overhead: "Low overhead",
                      detail: "Compares Tarnel-specific metrics across two selected persisted snapshots."})
    }
    Flow {
        objectName: "comparePickers"
        visible: section.compare.showPickers
        Layout.fillWidth: true
        spacing: 12
        Picker {
            label: "Before"
            millis: section.model.compareBeforeMillis
            onPicked: (millis) => section.model.compareBeforeMillis = millis
        }
        Picker {
            label: "After"
            millis: section.model.compareAfterMillis
            onPicked: (millis) => section.model.compareAfterMillis = millis
        }
    }
    SectionPlaceholder {
        objectName: "comparePlaceholder"
        visible: !section.compare.hasReport
        Layout.fillWidth: true
        text: "Load at least two persisted snapshots to compare Tarnel across a selected window."
    }
    Text {
        objectName: "compareWindow"
        visible: section.compare.hasReport
        Layout.fillWidth: true
        text: section.compare.window ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
    AdaptiveGrid {
        objectName: "deltaCards"
        visible: section.compare.hasReport
        Layout.fillWidth: true
        minimumColumnWidth: 180
        spacing: 12
        Repeater {
            model: section.model.deltaCards
            delegate: TarnelMetricCard {
                required property var rowData
                objectName: "deltaCard-" + rowData.title
                title: rowData.title
                value: rowData.value
                subtitle: rowData.subtitle
                samples: rowData.samples
                tone: HalvernDesign.dark, HalvernDesign.tokenColour(rowData.tone)
                minHeight: 116
                valuePixelSize: 22
            }
        }
    }
    Text {
        objectName: "linkedLine"
        visible: section.compare.hasReport
        Layout.fillWidth: true
        text: section.compare.linkedLine ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
    }
}
