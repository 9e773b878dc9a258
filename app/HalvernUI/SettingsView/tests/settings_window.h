// What the settings window's view tests share: the Settings tab loaded over the state,
// the store and the updater, and a click at an item's centre.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>

#include <tuple>

#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui::settingsview::testing {

// The window, the page and its model; all null when the document does not load. The
// window is not yet settled.
inline std::tuple<QQuickWindow*, QQuickItem*, SettingsViewModel*> loadSettingsWindow(
    halvern_ui::testing::ViewHarness& harness, QSize size, QObject* state, QObject* settings, QObject* updater) {
  QQuickWindow* window =
      harness.loadItem(halvern_ui::testing::pageHost("Halvern.SettingsView", "SettingsView", {.updater = true}), size);
  if (window == nullptr) return {};
  QQuickItem* root = window->contentItem()->childItems().front();
  root->setProperty("prefs", QVariant::fromValue<QObject*>(settings));
  root->setProperty("updates", QVariant::fromValue<QObject*>(updater));
  root->setProperty("st", QVariant::fromValue<QObject*>(state));
  auto* view = root->property("view").value<QQuickItem*>();
  return {window, view, qobject_cast<SettingsViewModel*>(view->property("model").value<QObject*>())};
}

inline void clickCentre(QQuickWindow* window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

}  // namespace halvern_ui::settingsview::testing
