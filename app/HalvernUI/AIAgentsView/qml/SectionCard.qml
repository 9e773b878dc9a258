// The card every section of the AI tab draws its items on: the content in a column,
// 12 in from each side, on the card surface with rounded corners.
import QtQuick
import QtQuick.Layouts
import Halvern.Design

Rectangle {
    id: card
    default property alias content: body.data
    property alias spacing: body.spacing
    implicitHeight: body.implicitHeight + 24
    radius: 12
    color: HalvernDesign.surfaceCard

    ColumnLayout {
        id: body
        x: 12
        y: 12
        width: card.width - 24
        spacing: 4
    }
}
