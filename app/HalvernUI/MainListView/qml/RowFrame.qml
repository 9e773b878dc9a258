// What both monitor rows share: the rounded background in the friction colour at an
// opacity that follows friction, selection and hover, the selection stroke, the pointer
// tracking and the row's help text.
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView
import "rowHover.js" as RowHover

Item {
    id: frame
    property int frictionColour: 0
    property real frictionScore: 0
    property bool isSelected: false
    property string helpText
    readonly property bool isHovered: hoverShown
    // Set by the hover handler together with hoverByPerson, so that the background knows
    // the cause of the change it follows.
    property bool hoverShown: false
    property bool hoverByPerson: false
    // The row's scene place when it took the hover, and where this row last saw the pointer.
    property point hoverTakenAt
    property point pointerAt
    // Whether the person pointed at the row: its tip, and those of its parts with help texts
    // of their own, may open.
    readonly property bool pointedAt: hoverShown && hoverByPerson
    // Whether such a part (origin chip, badge) is under the pointer: that part's tip shows,
    // not the row's, which covered it.
    property bool partHovered: false
    readonly property real backgroundOpacity: MonitorRows.backgroundOpacity(frictionScore, isSelected, isHovered)
    default property alias columns: layout.data

    implicitHeight: layout.implicitHeight + 8
    implicitWidth: layout.implicitWidth + 16

    Rectangle {
        id: background
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 8
        color: MonitorRows.colour(frame.frictionColour, HalvernDesign.dark)
        NumberAnimation {
            id: fade
            target: background
            property: "opacity"
            duration: HalvernDesign.motionQuick
            easing.type: HalvernDesign.motionEasing
        }
    }
    // A change of hover or selection fades; a new friction from a refresh is drawn at
    // once, so a changed row costs one frame, not a fade's train of them.
    property bool shownSelected: false
    property bool shownHovered: false
    onBackgroundOpacityChanged: {
        const byPerson = isSelected !== shownSelected || (isHovered !== shownHovered && hoverByPerson)
        shownSelected = isSelected
        shownHovered = isHovered
        if (byPerson || fade.running) {
            fade.to = backgroundOpacity
            fade.restart()
        } else {
            background.opacity = backgroundOpacity
        }
    }
    Component.onCompleted: {
        shownSelected = isSelected
        shownHovered = isHovered
        background.opacity = backgroundOpacity
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: frame.isSelected ? Qt.rgba(HalvernDesign.accent.r, HalvernDesign.accent.g, HalvernDesign.accent.b, 0.5)
                                       : "transparent"
    }
    // A refresh that moves the rows under a pointer at rest moves the hover with them: that
    // is the refresh's change, drawn at once like its friction, not a fade a person started.
    // The pointer moved when the row takes the hover at another place than a row last saw
    // it, moves on over the row, or leaves a row that kept its place. Rows shown under a
    // pointer at rest (the window opening where it rests, the list showing again) have seen
    // none yet: the first of them takes the hover as the list's, not the person's.
    HoverHandler {
        id: hover
        onHoveredChanged: {
            const place = frame.mapToItem(null, 0, 0)
            if (hovered) {
                const at = point.scenePosition
                const moved = RowHover.pointer !== null && (RowHover.pointer.x !== at.x || RowHover.pointer.y !== at.y)
                RowHover.pointer = Qt.point(at.x, at.y)
                frame.pointerAt = RowHover.pointer
                frame.hoverTakenAt = place
                frame.hoverByPerson = moved
            } else {
                frame.hoverByPerson = place.x === frame.hoverTakenAt.x && place.y === frame.hoverTakenAt.y
            }
            frame.hoverShown = hovered
        }
        onPointChanged: {
            const at = point.scenePosition
            if (!hovered || (at.x === frame.pointerAt.x && at.y === frame.pointerAt.y)) return
            RowHover.pointer = Qt.point(at.x, at.y)
            frame.pointerAt = RowHover.pointer
            frame.hoverByPerson = true
        }
    }
    // The help text of the row the person pointed at; a row moved under a resting pointer
    // opens none (a tip opening and closing on every refresh would be frames of its own).
    PlainToolTip { shown: frame.pointedAt && !frame.partHovered; text: frame.helpText }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 6
    }
}
