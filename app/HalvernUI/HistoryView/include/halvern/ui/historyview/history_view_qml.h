// halvern/ui/historyview/history_view_qml.h
//
// The History page's view model as the QML type HistoryViewModel of Halvern.HistoryView.
#pragma once

#include <QtQml/qqml.h>

#include "halvern/ui/historyview/history_view_model.h"

namespace halvern_ui {

struct HistoryViewModelForeign {
  Q_GADGET
  QML_FOREIGN(halvern_ui::HistoryViewModel)
  QML_NAMED_ELEMENT(HistoryViewModel)
};

}  // namespace halvern_ui
