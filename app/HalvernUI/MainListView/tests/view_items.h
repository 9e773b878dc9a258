// What the monitor list's view tests look for in a loaded window: an item by its object
// name (the shared item searches), the row menu, and a condition awaited while the event
// loop turns (the shared wait).
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>

#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/wait_until.h"

namespace halvern_ui::testing {

// The row menu that is open (a closed one may linger until its deferred destruction).
inline QObject* openRowMenu(QObject* object) {
  if (object->objectName() == "rowMenu" && object->property("opened").toBool()) return object;
  for (QObject* child : object->children()) {
    if (QObject* found = openRowMenu(child)) return found;
  }
  return nullptr;
}

inline QQuickItem* menuEntry(QObject* menu, const QString& name) {
  const int count = menu->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    if (item != nullptr && item->objectName() == name) return item;
  }
  return nullptr;
}

}  // namespace halvern_ui::testing
