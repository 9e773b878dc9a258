// A BusyIndicator that turns only while its work is pending and it is on screen. The
// style's own turns whenever its content item is visible, running or not, and every turn
// is a frame; here the content item shows only while running, so a spinner that waits in
// a shown layout, or sits in a hidden tab, draws nothing. The size is the caller's, as
// with a BusyIndicator.
//
//   Spinner { pending: model.isLoading; implicitWidth: 18; implicitHeight: 18 }
import QtQuick
import QtQuick.Controls

BusyIndicator {
    id: spinner
    property bool pending: true
    running: pending && visible
    contentItem.visible: running
}
