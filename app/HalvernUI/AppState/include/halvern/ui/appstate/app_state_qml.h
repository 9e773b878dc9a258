// halvern/ui/appstate/app_state_qml.h
//
// Makes AppState known to QML as the uncreatable type "AppState" of module "Halvern"
// 1.0: views read its properties from the one instance the shell hands them, and an
// "AppState {}" in a document fails to load. Call once, before the first QML engine loads.
#pragma once

namespace halvern_ui {

void registerAppStateQmlType();

}  // namespace halvern_ui
