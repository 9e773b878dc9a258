// What the diagnostics window's view tests share: the page loaded over the state and the
// settings store.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>

#include <tuple>

#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui::testing {

// The window, the page and its model; all null when the document does not load. The
// window is not yet settled. focus: the page takes the keyboard focus.
inline std::tuple<QQuickWindow*, QQuickItem*, diagnostics::DiagnosticsViewModel*> loadDiagnosticsWindow(
    ViewHarness& harness, QSize size, QObject* state, QObject* settings, bool focus = false) {
  QQuickWindow* window =
      harness.loadItem(pageHost("Halvern.DiagnosticsView", "DiagnosticsView", {.focus = focus}), size);
  if (window == nullptr) return {};
  QQuickItem* root = window->contentItem()->childItems().front();
  root->setProperty("prefs", QVariant::fromValue<QObject*>(settings));
  root->setProperty("st", QVariant::fromValue<QObject*>(state));
  auto* view = root->property("view").value<QQuickItem*>();
  return {window, view, qobject_cast<diagnostics::DiagnosticsViewModel*>(view->property("model").value<QObject*>())};
}

}  // namespace halvern_ui::testing
