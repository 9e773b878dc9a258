// The System workspace's startup-item scanner: one list over the shown section's items,
// grouped by kind, whose header holds the page header, the loading row or the empty state,
// and, once a report is there, the controls, the section switcher, the error, the
// truncation banner and the Summary or Locations content. Only the visible rows are built.
// Each showing scans once while there is neither a report nor a running scan.
// PageUp, PageDown, Home and End scroll it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.PersistenceScannerView

FocusScope {
    id: view
    property QtObject appState
    // Set on every System page; the scanner reads no setting.
    property QtObject settings: null
    readonly property alias model: scanner
    readonly property alias list: list

    PersistenceScannerViewModel {
        id: scanner
        appState: view.appState
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }
    Component.onCompleted: if (visible) scanner.shown()
    onVisibleChanged: if (visible) scanner.shown()

    ListView {
        id: list
        objectName: "scannerList"
        anchors.fill: parent
        clip: true
        focus: true
        activeFocusOnTab: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        readonly property real pageWidth: Math.max(0, Math.min(1180, width - 48))
        model: scanner.rows
        ScrollBar.vertical: ScrollBar {
            policy: list.height > 0 && list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        Keys.onPressed: (event) => {
            const top = list.originY
            const bottom = Math.max(top, list.originY + list.contentHeight - list.height)
            let y = list.contentY
            if (event.key === Qt.Key_PageDown) y += list.height * 0.9
            else if (event.key === Qt.Key_PageUp) y -= list.height * 0.9
            else if (event.key === Qt.Key_Home) y = top
            else if (event.key === Qt.Key_End) y = bottom
            else return
            list.contentY = Math.max(top, Math.min(bottom, y))
            event.accepted = true
        }

        header: Item {
            width: list.width
            height: page.implicitHeight + 24 + (scanner.face === "report" && scanner.showsItemList && !scanner.listIsEmpty ? 12 : 0)

            ColumnLayout {
                id: page
                objectName: "scannerPage"
                x: 24
                y: 24
                width: list.pageWidth
                spacing: 20

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: "Startup & persistence"
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.title.family
                        font.pixelSize: 28
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "What starts on this machine, where it comes from, whether it is active, and what deserves review."
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                }

                RowLayout {
                    objectName: "scannerLoading"
                    visible: scanner.face === "loading"
                    Layout.topMargin: 20
                    spacing: 8
                    Spinner {
                        implicitWidth: 22
                        implicitHeight: 22
                    }
                    Text {
                        text: "Building lightweight startup inventory..."
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: HalvernDesign.textSecondary
                    }
                }

                ColumnLayout {
                    objectName: "scannerEmpty"
                    visible: scanner.face === "empty"
                    Layout.fillWidth: true
                    spacing: 12
                    ContentUnavailable {
                        Layout.fillWidth: true
                        title: "No scan yet"
                        symbol: "lock.shield"
                        description: "Run a fast scan to enumerate this machine's startup and persistence surface."
                    }
                    Button {
                        id: scanNow
                        objectName: "scanNowButton"
                        Layout.alignment: Qt.AlignHCenter
                        highlighted: true
                        text: "Scan now"
                        Keys.onReturnPressed: scanNow.clicked()
                        Keys.onEnterPressed: scanNow.clicked()
                        onClicked: scanner.scanNow()
                        contentItem: RowLayout {
                            spacing: 6
                            SymbolIcon {
                                name: "magnifyingglass"
                                size: 15
                                color: scanNow.palette.highlightedText
                            }
                            Text {
                                text: scanNow.text
                                textFormat: Text.PlainText
                                font: HalvernDesign.body
                                color: scanNow.palette.highlightedText
                            }
                        }
                    }
                    Text {
                        objectName: "emptyError"
                        Layout.fillWidth: true
                        visible: scanner.hasError
                        text: scanner.errorText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.statusWarning
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }

                ColumnLayout {
                    objectName: "scannerReport"
                    visible: scanner.face === "report"
                    Layout.fillWidth: true
                    spacing: 16

                    ScanControls {
                        objectName: "scanControls"
                        Layout.fillWidth: true
                        scanner: view.model
                    }

                    AdaptiveGrid {
                        objectName: "sectionSwitcher"
                        Layout.fillWidth: true
                        minimumColumnWidth: 170
                        spacing: 8
                        Repeater {
                            model: scanner.sections
                            delegate: ScannerSectionButton {
                                required property var modelData
                                key: modelData.key
                                title: modelData.title
                                symbol: modelData.symbol
                                subtitle: modelData.subtitle
                                count: modelData.count
                                selected: modelData.selected
                                onClicked: scanner.selectSection(key)
                            }
                        }
                    }
                    // The switcher follows the hide switch and the search; Summary does not.
                    Text {
                        objectName: "countsNote"
                        Layout.fillWidth: true
                        text: scanner.countsNote
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }

                    Text {
                        objectName: "reportError"
                        Layout.fillWidth: true
                        visible: scanner.hasError
                        text: scanner.errorText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.statusWarning
                        wrapMode: Text.Wrap
                    }

                    WarningBanner {
                        objectName: "truncatedBanner"
                        visible: scanner.showBanner
                        Layout.fillWidth: true
                        message: "Inventory reached the safety cap. Results are truncated to keep Halvern responsive."
                    }

                    // Summary: the strip, then the guidance.
                    SummaryStrip {
                        objectName: "summaryStrip"
                        visible: scanner.selectedSection === "summary"
                        Layout.fillWidth: true
                        cards: scanner.summaryCards
                    }
                    Rectangle {
                        objectName: "scanGuidance"
                        visible: scanner.selectedSection === "summary"
                        Layout.fillWidth: true
                        implicitHeight: guidance.implicitHeight + 24
                        radius: 8
                        color: HalvernDesign.surfaceCard
                        border.width: 1
                        border.color: HalvernDesign.separator
                        ColumnLayout {
                            id: guidance
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 8
                            Text {
                                text: "How to use this scan"
                                textFormat: Text.PlainText
                                font: HalvernDesign.headline
                                color: HalvernDesign.textPrimary
                            }
                            Repeater {
                                model: scanner.guidance
                                delegate: GuidanceLine {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    Layout.topMargin: index === 0 ? 4 : 0
                                    required property int index
                                    title: modelData.title
                                    detail: modelData.detail
                                    symbol: modelData.symbol
                                }
                            }
                        }
                    }

                    // Locations: the scanned paths behind a closed disclosure, then the
                    // sources the scan could not read.
                    ColumnLayout {
                        objectName: "scanLocations"
                        visible: scanner.selectedSection === "locations"
                        Layout.fillWidth: true
                        spacing: 16
                        // Closed at first; the caption style of the page's small headings.
                        Disclosure {
                            objectName: "scannedLocations"
                            Layout.fillWidth: true
                            title: "Scanned locations"
                            titleFont: HalvernDesign.caption
                            titleColour: HalvernDesign.textSecondary
                            chevronSize: 14
                            header.objectName: "disclosure-Scanned locations"
                            body.spacing: 4
                            onToggled: open => expanded = open
                            Repeater {
                                model: scanner.scannedLocations
                                delegate: TextEdit {
                                    required property string modelData
                                    Layout.fillWidth: true
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.WrapAnywhere
                                    text: modelData
                                    font.family: HalvernDesign.monospacedFamily
                                    font.pixelSize: 11
                                    color: HalvernDesign.textSecondary
                                    selectionColor: Qt.alpha(HalvernDesign.accent, 0.35)
                                    selectedTextColor: HalvernDesign.textPrimary
                                }
                            }
                        }
                        ContentUnavailable {
                            objectName: "allSourcesAvailable"
                            visible: scanner.degradedSources.length === 0
                            Layout.fillWidth: true
                            title: "All sources available"
                            symbol: "checkmark.shield"
                            description: "Halvern did not report unavailable startup sources for this scan."
                        }
                        Rectangle {
                            objectName: "unavailableSources"
                            visible: scanner.degradedSources.length > 0
                            Layout.fillWidth: true
                            implicitHeight: degraded.implicitHeight + 24
                            radius: 8
                            color: HalvernDesign.surfaceCard
                            ColumnLayout {
                                id: degraded
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 8
                                Text {
                                    text: "Unavailable sources"
                                    textFormat: Text.PlainText
                                    font: HalvernDesign.headline
                                    color: HalvernDesign.textPrimary
                                }
                                Repeater {
                                    model: scanner.degradedSources
                                    delegate: RowLayout {
                                        required property var modelData
                                        Layout.fillWidth: true
                                        spacing: 8
                                        SymbolIcon {
                                            Layout.alignment: Qt.AlignTop
                                            name: "lock.slash"
                                            size: 14
                                            color: HalvernDesign.textSecondary
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: modelData.reason
                                            textFormat: Text.PlainText
                                            font: HalvernDesign.caption
                                            color: HalvernDesign.textSecondary
                                            wrapMode: Text.Wrap
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // An item list's title, and its empty panel when nothing is left.
                    Text {
                        objectName: "listTitle"
                        visible: scanner.showsItemList
                        Layout.fillWidth: true
                        text: scanner.listTitle
                        textFormat: Text.PlainText
                        font.family: HalvernDesign.headline.family
                        font.pointSize: HalvernDesign.headline.pointSize * 1.15
                        font.weight: Font.DemiBold
                        color: HalvernDesign.textPrimary
                    }
                    Text {
                        objectName: "listHidden"
                        visible: scanner.showsItemList && scanner.listHiddenText !== ""
                        Layout.fillWidth: true
                        text: scanner.listHiddenText
                        textFormat: Text.PlainText
                        font: HalvernDesign.caption
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                    ContentUnavailable {
                        objectName: "listEmpty"
                        visible: scanner.showsItemList && scanner.listIsEmpty
                        Layout.fillWidth: true
                        title: scanner.listEmptyTitle
                        symbol: "line.3.horizontal.decrease.circle"
                        description: scanner.listEmptyDescription
                    }
                }
            }
        }

        section.property: "section"
        section.criteria: ViewSection.FullString
        // The group being read keeps its title at the top.
        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
        section.delegate: KindGroup {
            width: list.width
            pageWidth: list.pageWidth
            title: scanner.groupTitle(section)
            count: scanner.groupCounts[section] || 0
        }

        delegate: StartupItemRow {
            width: list.width
            pageWidth: list.pageWidth
            scanner: view.model
        }

        footer: Item { width: list.width; height: 24 }
    }
}
