// The detail pane's operator panel place: the panel over the pane's panel model, shown
// for as long as this document is loaded.
import QtQuick
import Halvern.ProcessOperatorPanel

ProcessOperatorPanel {
    id: block
    // The pane's EntityDetailViewModel.
    required property var pane
    model: pane ? pane.operatorPanel : null
    // The model the view attached to, detached from the same one.
    property QtObject attached: null
    Component.onCompleted: {
        attached = model;
        if (attached) attached.attachView();
    }
    Component.onDestruction: if (attached) attached.detachView()
}
