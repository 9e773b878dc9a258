// The Tarnel tab on the window's background, and the lookups of its items by object name
// and text that the offscreen view tests share.
#pragma once

#include <QQuickItem>
#include <QString>

#include <cstddef>

namespace halvern_ui::tarnel {

inline constexpr const char* kTarnelTabHost = R"(
import QtQuick
import Halvern.Design
import Halvern.TarnelView

Rectangle {
    id: host
    property QtObject st: null
    readonly property Item view: tab
    color: HalvernDesign.windowBackground
    TarnelView {
        id: tab
        anchors.fill: parent
        focus: true
        appState: host.st
    }
}
)";

inline QQuickItem* tarnelItemNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (auto* found = tarnelItemNamed(child, name)) return found;
  }
  return nullptr;
}

// An item that is there and visible with all its ancestors.
inline bool tarnelItemShown(QQuickItem* item) {
  for (QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (!up->isVisible()) return false;
  }
  return item != nullptr;
}

// A plain-text item on screen whose text is text, or with whole false starts with it.
inline bool tarnelItemShowsText(QQuickItem* item, const QString& text, bool whole = true) {
  if (item->inherits("QQuickText")) {
    const QString shown = item->property("text").toString();
    if (whole ? shown == text : shown.startsWith(text)) {
      return item->property("textFormat").toInt() == Qt::PlainText && tarnelItemShown(item);
    }
  }
  for (QQuickItem* child : item->childItems()) {
    if (tarnelItemShowsText(child, text, whole)) return true;
  }
  return false;
}

// The items on screen whose object name starts with prefix.
inline std::size_t tarnelItemCount(QQuickItem* item, const QString& prefix) {
  std::size_t n = item->objectName().startsWith(prefix) && tarnelItemShown(item) ? 1 : 0;
  for (QQuickItem* child : item->childItems()) n += tarnelItemCount(child, prefix);
  return n;
}

}  // namespace halvern_ui::tarnel
