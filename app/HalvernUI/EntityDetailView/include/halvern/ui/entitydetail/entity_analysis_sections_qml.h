// halvern/ui/entitydetail/entity_analysis_sections_qml.h
//
// The analysis sections' model as the QML type EntityAnalysisSectionsModel of
// Halvern.EntityDetailView: each block view makes one over the pane it is given.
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
