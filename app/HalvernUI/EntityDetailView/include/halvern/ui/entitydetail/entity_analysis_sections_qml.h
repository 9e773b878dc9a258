// halvern/ui/entitydetail/entity_analysis_sections_qml.h
//
// The analysis sections' model as the QML type EntityAnalysisSectionsModel of
// Halvern.EntityDetailView. The block views read the pane's own (EntityDetailViewModel.analysis);
// a view outside the pane may make one over a pane of its own.
#pragma once

#include <QtQml/qqml.h>

#include "halvern/ui/entitydetail/entity_analysis_sections_model.h"

namespace halvern_ui {

struct EntityAnalysisSectionsModelForeign {
  Q_GADGET
  QML_FOREIGN(halvern_ui::EntityAnalysisSectionsModel)
  QML_NAMED_ELEMENT(EntityAnalysisSectionsModel)
};

}  // namespace halvern_ui
