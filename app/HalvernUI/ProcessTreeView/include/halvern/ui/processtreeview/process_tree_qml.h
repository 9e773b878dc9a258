// halvern/ui/processtreeview/process_tree_qml.h
//
// The process tree model as the QML type ProcessTreeModel of Halvern.ProcessTreeView.
#pragma once

#include <QtQml/qqml.h>

#include "halvern/ui/processtreeview/process_tree_model.h"

namespace halvern_ui {

struct ProcessTreeModelForeign {
  Q_GADGET
  QML_FOREIGN(halvern_ui::ProcessTreeModel)
  QML_NAMED_ELEMENT(ProcessTreeModel)
};

}  // namespace halvern_ui
