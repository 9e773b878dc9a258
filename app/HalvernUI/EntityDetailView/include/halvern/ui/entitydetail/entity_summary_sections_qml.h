// halvern/ui/entitydetail/entity_summary_sections_qml.h
//
// The summary sections' model as the QML type EntitySummarySectionsModel of
// Halvern.EntityDetailView: each block view makes one over the pane it is given.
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
