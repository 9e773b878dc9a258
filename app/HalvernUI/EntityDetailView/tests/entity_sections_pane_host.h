// The detail pane alone on the window's background, for the section view tests.
#pragma once

namespace halvern_ui::testing {

inline constexpr const char* kEntitySectionsPaneHost = R"(
import QtQuick
import Halvern.Design
import Halvern.EntityDetailView

Rectangle {
    id: host
    property QtObject pane: null
    color: HalvernDesign.windowBackground
    EntityDetailView {
        objectName: "detailPane"
        anchors.fill: parent
        pane: host.pane
    }
}
)";

}  // namespace halvern_ui::testing
