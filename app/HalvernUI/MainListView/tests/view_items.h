// What the monitor list's view tests look for in a loaded window: an item by its object
// name (the shared item searches), and a condition awaited while the event loop turns.
#pragma once

#include <QElapsedTimer>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include <functional>

#include "halvern/ui/testing/item_search.h"

namespace halvern_ui::testing {

// Whether done() came to hold within thirty seconds.
inline bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 30000) return false;
    QTest::qWait(20);
  }
  return true;
}

}  // namespace halvern_ui::testing
