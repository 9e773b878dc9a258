// The executable's reputation: verdict, four counts, a status line by verdict and, when
// the engine gave the service's own page, a link to it.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

ColumnLayout {
    id: root
    // OperatorPanelSectionsModel.reputation.
    property var view: ({})
    readonly property var statusLine: root.view.status ?? ({})
    // The link was activated; the owner opens it.
    signal openRequested(string url)

    objectName: "reputationSection"
    spacing: 6
    SectionHeader {
        Layout.fillWidth: true
        title: "Binary reputation"
        detail: root.view.verdict ?? ""
    }
    AdaptiveGrid {
        Layout.fillWidth: true
        minimumColumnWidth: 140
        spacing: 10
        Repeater {
            model: RowsModel { rows: root.view.cells ?? [] }
            delegate: MetricLabel {
                required property var modelData
                objectName: "reputationCell-" + modelData.title
                title: modelData.title
                value: modelData.value
            }
        }
    }
    StatusLine {
        objectName: "reputationStatus"
        Layout.fillWidth: true
        visible: root.statusLine.text !== undefined
        icon: root.statusLine.symbol ?? ""
        color: root.statusLine.tone === "error" ? HalvernDesign.statusError
             : root.statusLine.tone === "warning" ? HalvernDesign.statusWarning : HalvernDesign.textSecondary
        text: root.statusLine.text ?? ""
    }
    Text {
        id: link
        objectName: "reputationLink"
        visible: (root.view.link ?? "") !== ""
        text: "View on VirusTotal"
        textFormat: Text.PlainText
        font.family: HalvernDesign.caption.family
        font.pointSize: HalvernDesign.caption.pointSize
        font.underline: linkArea.containsMouse || link.activeFocus
        color: HalvernDesign.accent
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: text
        Keys.onReturnPressed: root.openRequested(root.view.link)
        Keys.onSpacePressed: root.openRequested(root.view.link)
        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.openRequested(root.view.link)
        }
    }
}
