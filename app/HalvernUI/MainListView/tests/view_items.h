// What the monitor list's view tests look for in a loaded window: an item by its object
// name, and a condition awaited while the event loop turns.
#pragma once

#include <QElapsedTimer>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include <functional>

namespace halvern_ui::testing {

// The first item named name, item itself included, depth first; null when none is.
inline QQuickItem* findNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findNamed(child, name)) return found;
  }
  return nullptr;
}

// Whether done() came to hold within five seconds.
inline bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 5000) return false;
    QTest::qWait(20);
  }
  return true;
}

}  // namespace halvern_ui::testing
