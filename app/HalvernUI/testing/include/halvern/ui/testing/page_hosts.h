// halvern/ui/testing/page_hosts.h
//
// Documents that put one page of a QML module on the window's background, for
// ViewHarness::loadItem. The root takes the application state as `st`, the settings store
// as `prefs` and the updater as `updates`, and hands out the page as `view`.
//
//   auto* window = harness.loadItem(pageHost("Halvern.DiagnosticsView", "DiagnosticsView"), {1000, 760});
//   QQuickItem* root = window->contentItem()->childItems().front();
//   root->setProperty("st", QVariant::fromValue<QObject*>(state));
#pragma once

#include <QByteArray>

namespace halvern_ui::testing {

struct PageHostOptions {
  bool settings = true;  // the page's `settings` from `prefs`
  bool updater = false;  // the page's `updater` from `updates`
  bool focus = false;    // the page takes the keyboard focus
};

// The page filling the window.
QByteArray pageHost(const char* module, const char* page, PageHostOptions options = {});

// The page in a Loader that is active while the root's `shown` is true, with the focus;
// `view` is null until then.
QByteArray loadedPageHost(const char* module, const char* page);

}  // namespace halvern_ui::testing
