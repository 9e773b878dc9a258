// halvern/ui/timelineview/timeline_view_qml.h
//
// The Timeline page's view model as the QML type TimelineViewModel of Halvern.TimelineView.
#pragma once

#include <QtQml/qqml.h>

#include "halvern/ui/timelineview/timeline_view_model.h"

namespace halvern_ui {

struct TimelineViewModelForeign {
  Q_GADGET
  QML_FOREIGN(halvern_ui::TimelineViewModel)
  QML_NAMED_ELEMENT(TimelineViewModel)
};

}  // namespace halvern_ui
