// One sampled call stack of a profile or wakeup attribution: the shared stack body on the
// analysis cards' surface.
import QtQuick
import Halvern.Design
import Halvern.AgentPresentation

Rectangle {
    id: card
    // agents::SampledStackLines.
    property var lines: ({})
    // The ColourToken of the fill (the secondary colour).
    property int fillColour

    implicitHeight: body.implicitHeight + 20
    radius: 12
    color: HalvernDesign.dark, HalvernDesign.tokenColour(fillColour, 0.05)

    SampledStackBody {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        lines: card.lines
    }
}
