// The scanner's controls above every section: the two scans, the hide switch, the
// progress and the last scan's time; the filter (All Items only) and the search field;
// and a footnote on the scan mode. They change only the view model's state.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: controls
    required property QtObject scanner
    readonly property var state: scanner.controls
    spacing: 8

    component ScanButton: Button {
        id: scanButton
        property string symbol
        enabled: controls.state.scanButtonsEnabled === true
        activeFocusOnTab: true
        Keys.onReturnPressed: scanButton.clicked()
        Keys.onEnterPressed: scanButton.clicked()
        // The prominent one is filled with the accent, its label in the window's colour.
        readonly property color labelColour: highlighted ? HalvernDesign.windowBackground : HalvernDesign.textPrimary
        background: Rectangle {
            implicitHeight: 26
            radius: 6
            color: scanButton.highlighted ? HalvernDesign.accent
                                          : (scanButton.down ? HalvernDesign.surfaceBadge : HalvernDesign.surfaceCard)
            opacity: scanButton.enabled ? 1 : 0.5
            border.width: scanButton.visualFocus ? 2 : 1
            border.color: scanButton.visualFocus ? HalvernDesign.accent : HalvernDesign.separator
        }
        contentItem: RowLayout {
            spacing: 6
            SymbolIcon {
                name: scanButton.symbol
                size: 14
                color: scanButton.labelColour
                opacity: scanButton.enabled ? 1 : 0.5
            }
            Text {
                text: scanButton.text
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: scanButton.labelColour
                opacity: scanButton.enabled ? 1 : 0.5
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ScanButton {
            objectName: "fastRescanButton"
            text: "Fast rescan"
            symbol: "arrow.clockwise"
            onClicked: controls.scanner.runScan(false)
        }
        ScanButton {
            id: deepAudit
            objectName: "deepAuditButton"
            text: "Run deep audit"
            symbol: "signature"
            highlighted: true
            onClicked: controls.scanner.runScan(true)
            HoverHandler { id: deepHover }
            PlainToolTip {
                text: "Adds package verification detail."
                shown: deepHover.hovered
            }
        }
        Switch {
            id: hideSwitch
            objectName: "hideSystemSwitch"
            text: "Hide Debian/System"
            checked: controls.scanner.hideAppleSigned
            activeFocusOnTab: true
            onToggled: controls.scanner.hideAppleSigned = checked
            contentItem: Text {
                leftPadding: hideSwitch.indicator.width + hideSwitch.spacing
                text: hideSwitch.text
                textFormat: Text.PlainText
                font: HalvernDesign.body
                color: HalvernDesign.textPrimary
                verticalAlignment: Text.AlignVCenter
            }
        }
        Item { Layout.fillWidth: true }
        Spinner {
            objectName: "scanSpinner"
            visible: controls.state.showsSpinner === true
            implicitWidth: 24
            implicitHeight: 24
            scale: 0.75
        }
        Text {
            objectName: "scannedText"
            visible: text.length > 0
            text: controls.state.scannedText || ""
            textFormat: Text.PlainText
            font: HalvernDesign.caption
            color: HalvernDesign.textTertiary
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        SegmentedPicker {
            id: picker
            objectName: "filterPicker"
            visible: controls.state.showsFilterPicker === true
            label: "Filter"
            model: controls.scanner.filterSegments
            currentValue: controls.scanner.filter
            onActivated: value => controls.scanner.filter = value
        }
        TextField {
            id: search
            objectName: "scannerSearchField"
            Layout.fillWidth: true
            Layout.maximumWidth: controls.state.searchFieldMaxWidth || 520
            placeholderText: "Search label, path, executable, reason"
            placeholderTextColor: HalvernDesign.textTertiary
            color: HalvernDesign.textPrimary
            font: HalvernDesign.body
            selectByMouse: true
            activeFocusOnTab: true
            text: controls.scanner.searchText
            onTextEdited: controls.scanner.searchText = text
            UtilityTextInput.enabled: true
        }
        Item { Layout.fillWidth: true }
    }

    Text {
        objectName: "scanFootnote"
        Layout.fillWidth: true
        text: controls.state.footnote || ""
        textFormat: Text.PlainText
        font: HalvernDesign.caption
        color: HalvernDesign.textSecondary
        wrapMode: Text.Wrap
    }
}
