// The detail pane's operator panel place: the panel over the pane's panel model, shown
// for as long as this document is loaded.
import QtQuick
import Halvern.ProcessOperatorPanel

ProcessOperatorPanel {
    id: block
    // The pane's EntityDetailViewModel.
    required property var pane
    model: pane ? pane.operatorPanel : null
    Component.onCompleted: if (model) model.shown = true
    Component.onDestruction: if (model) model.shown = false
}
