/*
 * Makes AppState known to QML as a type that views can name but not create themselves.
 */
#include "halvern/ui/appstate/app_state_qml.h"

#include <QtQml/qqml.h>

#include "halvern/ui/appstate/app_state.h"

namespace halvern_ui {

void registerAppStateQmlType() {
  qmlRegisterUncreatableType<AppState>(
      "Halvern", 1, 0, "AppState",
      QStringLiteral("AppState is made once by the application and handed to the views"));
}

}  // namespace halvern_ui
