// halvern/ui/design/qml_modules.h
//
// Registers the application's shared QML modules (Halvern.Design,
// Halvern.AnalysisMetadataViews, Halvern.HorizonGraph, Halvern.MainListView) and adds their resource folder to
// an engine's import paths. Static modules register only once something calls them.
//
//   QQmlEngine engine;
//   halvern_ui::registerQmlModules(engine);
#pragma once

class QQmlEngine;

namespace halvern_ui {

// The resource folder the modules live under.
inline constexpr const char* kQmlImportPath = "qrc:/qt/qml";

void registerQmlModules(QQmlEngine& engine);

}  // namespace halvern_ui
