// The Settings tab: the sidebar of ten sections with their statuses, a divider, and the
// selected section under its header in a scrolling column. Up and Down move in the
// sidebar, Space or Return selects. The window's state lives in the view model made
// here, so every new window starts on Setup.
//
// A section's page is a Component listed in `pages` under its raw value.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

// A scope of its own: the sidebar's focus stays inside the tab.
FocusScope {
    id: view
    property QtObject appState
    property QtObject settings
    property QtObject updater
    readonly property alias model: settingsModel
    readonly property alias resetDialog: resetDialog

    SettingsViewModel {
        id: settingsModel
        appState: view.appState
        settings: view.settings
        updater: view.updater
        resting: !view.visible || view.Window.visibility === Window.Minimized
    }

    onVisibleChanged: {
        settingsModel.setShown(visible);
        if (visible) sidebar.forceActiveFocus(Qt.OtherFocusReason);
    }
    Component.onCompleted: if (visible) settingsModel.setShown(true)

    function statusOf(section) {
        const status = settingsModel.statuses[section];
        return status ? status : {label: "", tone: 0};
    }
    function toneOf(section) {
        return HalvernDesign.dark, HalvernDesign.tokenColour(statusOf(section).tone);
    }
    readonly property var currentInfo: {
        const sections = settingsModel.sections;
        for (let i = 0; i < sections.length; ++i) {
            if (sections[i].section === settingsModel.selectedSection) return sections[i];
        }
        return sections[0];
    }

    readonly property var pages: ({
        "setup": setupPage,
        "integrations": integrationsPage,
        "aiClients": aiClientsPage,
        "privacy": privacyPage,
        "updates": updatesPage,
        "general": generalPage,
        "collection": collectionPage,
        "notifications": notificationsPage,
        "automation": automationPage,
        "advanced": advancedPage
    })

    RowLayout {
        anchors.fill: parent
        spacing: 0

        FocusScope {
            id: sidebar
            objectName: "settingsSidebar"
            Layout.preferredWidth: 238
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            property int cursor: 0

            function selectedIndex() {
                const sections = settingsModel.sections;
                for (let i = 0; i < sections.length; ++i) {
                    if (sections[i].section === settingsModel.selectedSection) return i;
                }
                return 0;
            }
            Connections {
                target: settingsModel
                function onSelectedSectionChanged() { sidebar.cursor = sidebar.selectedIndex() }
            }
            Keys.onUpPressed: cursor = Math.max(0, cursor - 1)
            Keys.onDownPressed: cursor = Math.min(settingsModel.sections.length - 1, cursor + 1)
            Keys.onSpacePressed: settingsModel.selectedSection = settingsModel.sections[cursor].section
            Keys.onReturnPressed: settingsModel.selectedSection = settingsModel.sections[cursor].section
            Keys.onEnterPressed: settingsModel.selectedSection = settingsModel.sections[cursor].section

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Qt.rgba(HalvernDesign.surfaceCard.r, HalvernDesign.surfaceCard.g,
                                       HalvernDesign.surfaceCard.b, HalvernDesign.surfaceCard.a * 0.65)
                    }
                    GradientStop { position: 1; color: "transparent" }
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 20
                spacing: 8

                Text {
                    text: "Settings"
                    textFormat: Text.PlainText
                    font.family: HalvernDesign.title.family
                    font.pointSize: HalvernDesign.title.pointSize
                    font.weight: Font.DemiBold
                    color: HalvernDesign.textPrimary
                    bottomPadding: 12
                }
                Repeater {
                    model: settingsModel.sections
                    delegate: AbstractButton {
                        id: sectionButton
                        required property var modelData
                        required property int index
                        readonly property bool selected: settingsModel.selectedSection === modelData.section
                        readonly property var status: view.statusOf(modelData.section)
                        objectName: "sectionButton-" + modelData.section
                        Layout.fillWidth: true
                        focusPolicy: Qt.NoFocus
                        text: modelData.title
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title + ", " + status.label
                        onClicked: {
                            sidebar.forceActiveFocus(Qt.MouseFocusReason);
                            settingsModel.selectedSection = modelData.section;
                        }
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 8
                        bottomPadding: 8
                        background: Rectangle {
                            radius: 12
                            color: sectionButton.selected ? HalvernDesign.surfaceRowSelected : "transparent"
                            border.width: sidebar.activeFocus && sidebar.cursor === sectionButton.index ? 2 : 0
                            border.color: HalvernDesign.accent
                        }
                        contentItem: RowLayout {
                            spacing: 12
                            SymbolIcon {
                                Layout.preferredWidth: 18
                                name: sectionButton.modelData.symbol
                                size: 16
                                color: sectionButton.selected ? HalvernDesign.textPrimary : HalvernDesign.textSecondary
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Text {
                                        text: sectionButton.modelData.title
                                        textFormat: Text.PlainText
                                        font.family: HalvernDesign.body.family
                                        font.pointSize: HalvernDesign.body.pointSize
                                        font.weight: Font.DemiBold
                                        color: sectionButton.selected ? HalvernDesign.textPrimary : HalvernDesign.textSecondary
                                    }
                                    Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
                                    SettingsMiniStatusBadge {
                                        objectName: "sidebarStatus-" + sectionButton.modelData.section
                                        Layout.maximumWidth: 90
                                        label: sectionButton.status.label
                                        color: view.toneOf(sectionButton.modelData.section)
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: sectionButton.modelData.subtitle
                                    textFormat: Text.PlainText
                                    font: HalvernDesign.caption2
                                    color: HalvernDesign.textSecondary
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: HalvernDesign.separator
        }

        ScrollView {
            id: scroll
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: content.implicitHeight + 48
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            clip: true

            ColumnLayout {
                id: content
                x: 24
                y: 24
                width: Math.max(0, Math.min(860, scroll.availableWidth - 48))
                spacing: 20

                ColumnLayout {
                    objectName: "sectionHeader"
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        spacing: 8
                        SymbolIcon {
                            name: view.currentInfo.symbol
                            size: 26
                            color: HalvernDesign.textSecondary
                        }
                        Text {
                            objectName: "sectionTitle"
                            text: view.currentInfo.title
                            textFormat: Text.PlainText
                            font.family: HalvernDesign.body.family
                            font.pixelSize: 30
                            font.weight: Font.DemiBold
                            color: HalvernDesign.textPrimary
                        }
                        SettingsBadge {
                            objectName: "sectionStatus"
                            label: view.statusOf(view.currentInfo.section).label
                            color: view.toneOf(view.currentInfo.section)
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: view.currentInfo.subtitle
                        textFormat: Text.PlainText
                        font: HalvernDesign.body
                        color: HalvernDesign.textSecondary
                        wrapMode: Text.Wrap
                    }
                }

                Loader {
                    id: sectionLoader
                    objectName: "sectionLoader"
                    Layout.fillWidth: true
                    sourceComponent: view.pages[view.currentInfo.section]
                }
            }
        }
    }

    Component {
        id: setupPage
        SettingsCard {
            title: "First-run setup"
            subtitle: "A short checklist for making Halvern useful without forcing every advanced option."
            status: view.statusOf("setup")
            SetupSection {
                Layout.fillWidth: true
                model: settingsModel
            }
        }
    }

    Component {
        id: integrationsPage
        IntegrationsSection {
            model: settingsModel
            settings: view.settings
            pageStatus: view.statusOf("integrations")
        }
    }
    Component {
        id: aiClientsPage
        AiClientsSection {
            model: settingsModel
            settings: view.settings
            pageStatus: view.statusOf("aiClients")
        }
    }
    Component {
        id: privacyPage
        PrivacySection {
            model: settingsModel
            settings: view.settings
            pageStatus: view.statusOf("privacy")
        }
    }
    Component {
        id: updatesPage
        UpdatesSection {
            updater: view.updater
            pageStatus: view.statusOf("updates")
        }
    }

    Component {
        id: generalPage
        GeneralSection {
            settings: view.settings
            status: view.statusOf("general")
        }
    }

    Component {
        id: collectionPage
        SettingsCard {
            title: "Runtime collection"
            status: view.statusOf("collection")
            CollectionSection {
                model: settingsModel
                settings: view.settings
            }
        }
    }

    Component {
        id: notificationsPage
        NotificationsSection {
            settings: view.settings
            appState: view.appState
            status: view.statusOf("notifications")
        }
    }

    Component {
        id: automationPage
        AutomationSection { model: settingsModel }
    }

    Component {
        id: advancedPage
        AdvancedSection { model: settingsModel }
    }

    // Each section opens at its top: the offset of the one before means nothing there.
    Connections {
        target: settingsModel
        function onSelectedSectionChanged() {
            const flickable = scroll.contentItem;
            flickable.cancelFlick();
            flickable.contentY = flickable.originY;
        }
    }

    Connections {
        target: settingsModel
        function onShowResetLocalDataConfirmationChanged() {
            if (settingsModel.showResetLocalDataConfirmation) resetDialog.open();
            else resetDialog.close();
        }
    }

    Dialog {
        id: resetDialog
        objectName: "resetDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(460, view.width - 48)
        modal: true
        title: "Reset Halvern local data?"
        closePolicy: Popup.CloseOnEscape
        padding: 20
        topPadding: 12
        onClosed: settingsModel.showResetLocalDataConfirmation = false
        onOpened: cancelButton.forceActiveFocus(Qt.OtherFocusReason)
        onAccepted: settingsModel.resetLocalHalvernData()

        header: Item {
            implicitHeight: dialogTitle.implicitHeight + 20
            Text {
                id: dialogTitle
                x: 20
                y: 20
                width: parent.width - 40
                text: resetDialog.title
                textFormat: Text.PlainText
                font: HalvernDesign.headline
                color: HalvernDesign.textPrimary
                elide: Text.ElideRight
            }
        }
        contentItem: Item {
            implicitWidth: 380
            implicitHeight: resetMessage.implicitHeight
            Text {
            id: resetMessage
            objectName: "resetMessage"
            width: parent.width
            text: "This clears persisted history and diagnostics, restores conservative defaults, and reapplies runtime settings. It does not delete exported support bundles or rewrite existing AI-client configuration files."
            textFormat: Text.PlainText
            font: HalvernDesign.body
            color: HalvernDesign.textSecondary
            wrapMode: Text.Wrap
            }
        }
        footer: DialogButtonBox {
            Button {
                id: cancelButton
                objectName: "resetCancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Keys.onReturnPressed: resetDialog.reject()
                Keys.onEnterPressed: resetDialog.reject()
            }
            WarningButton {
                objectName: "resetConfirm"
                text: "Reset local data"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: resetDialog.accept()
            }
        }
    }
}
