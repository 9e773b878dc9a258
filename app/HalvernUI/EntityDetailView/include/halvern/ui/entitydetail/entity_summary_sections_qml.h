// halvern/ui/entitydetail/entity_summary_sections_qml.h
//
// The summary sections' model as the QML type EntitySummarySectionsModel of
// Halvern.EntityDetailView. The block views read the pane's own (EntityDetailViewModel.summary);
// a view outside the pane may make one over a pane of its own.
#pragma once

#include <QtQml/qqml.h>

#include "halvern/ui/entitydetail/entity_summary_sections_model.h"

namespace halvern_ui {

struct EntitySummarySectionsModelForeign {
  Q_GADGET
  QML_FOREIGN(halvern_ui::EntitySummarySectionsModel)
  QML_NAMED_ELEMENT(EntitySummarySectionsModel)
};

}  // namespace halvern_ui
