// The Tarnel tab on the window's background, and the count of its items by object name
// that the offscreen view tests share.
#pragma once

#include <QByteArray>
#include <QQuickItem>
#include <QString>

#include <cstddef>

#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"

namespace halvern_ui::tarnel {

inline QByteArray tarnelTabHost() {
  return halvern_ui::testing::pageHost("Halvern.TarnelView", "TarnelView", {.settings = false, .focus = true});
}

// The items on screen whose object name starts with prefix.
inline std::size_t tarnelItemCount(QQuickItem* item, const QString& prefix) {
  return static_cast<std::size_t>(halvern_ui::testing::countNamed(item, prefix, halvern_ui::testing::Match::Prefix,
                                                                  halvern_ui::testing::Visibility::WithAncestors));
}

}  // namespace halvern_ui::tarnel
