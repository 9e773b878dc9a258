// The offscreen window of an operator panel view test and the lookups by object name
// its cases share.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include "view_items.h"

namespace halvern_ui::testing {

struct OperatorScreenLookups {
  QQuickWindow* window = nullptr;

  QQuickItem* named(const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  bool shows(const char* name) {
    QQuickItem* item = named(name);
    return item != nullptr && item->isVisible();
  }
  // The text of the item inner inside the item name; empty when either is missing.
  QString textOf(const char* name, const char* inner) {
    QQuickItem* item = named(name);
    QQuickItem* text = item ? findNamed(item, QString::fromLatin1(inner)) : nullptr;
    return text ? text->property("text").toString() : QString();
  }
};

}  // namespace halvern_ui::testing
