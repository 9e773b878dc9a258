// halvern/ui/testing/view_harness.h
//
// What the view tests share: documents loaded into windows on the offscreen platform
// with the software renderer, every Qt warning while a view loads or runs failing the
// test, exposure and polish awaited, and PNGs of each view in the light and the dark
// scheme in the build tree's screenshots/ folder. Snapshots for the fake engine come from
// SnapshotBuilder.
//
//   ViewHarness harness;                     // before the QGuiApplication: see prepare()
//   auto* window = harness.loadItem("import Halvern.Design\nContentUnavailable { title: \"x\" }",
//                                   {400, 300});
//   harness.screenshot(window, "content-unavailable");   // …-light.png and …-dark.png
//   EXPECT_TRUE(harness.takeWarnings().empty());
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "halvern/bindings/records.h"

class QQmlEngine;
class QQuickWindow;

namespace halvern_ui::testing {

class ViewHarness {
 public:
  // The platform and renderer the views run on; call before the QGuiApplication exists.
  static void prepare();

  // engine: the QML engine to load into (the harness makes one when null). Installs the
  // warning handler until the harness ends.
  explicit ViewHarness(QQmlEngine* engine = nullptr);
  ~ViewHarness();
  ViewHarness(const ViewHarness&) = delete;
  ViewHarness& operator=(const ViewHarness&) = delete;

  [[nodiscard]] QQmlEngine& engine() { return *engine_; }

  // A document whose root is a window, shown and awaited; null (and a test failure) when
  // it does not load.
  QQuickWindow* loadWindow(const QUrl& url, const QVariantMap& initialProperties = {});
  // A document whose root is an item, in a window of its own of size.
  QQuickWindow* loadItem(const QByteArray& document, QSize size);
  // The window at size, the document loadItem put in it still 16 in from each edge; not
  // yet settled.
  static void resize(QQuickWindow* window, QSize size);
  // Waits until the window is exposed, polished and has rendered a frame.
  bool settle(QQuickWindow* window);
  // The window's current frame.
  QImage grab(QQuickWindow* window);
  // Both schemes, as <folder>/<name>-light.png and <name>-dark.png; returns the paths.
  std::pair<std::filesystem::path, std::filesystem::path> screenshot(QQuickWindow* window,
                                                                     const std::string& name);
  [[nodiscard]] static std::filesystem::path screenshotFolder();

  // The warnings so far, cleared; the destructor fails the test on any left.
  QStringList takeWarnings();

 private:
  std::unique_ptr<QQmlEngine> ownedEngine_;
  QQmlEngine* engine_;
  std::vector<std::unique_ptr<QQuickWindow>> windows_;
};

// Snapshots for the fake engine, one entity at a time.
class SnapshotBuilder {
 public:
  explicit SnapshotBuilder(std::uint64_t sequence = 1, std::uint64_t capturedAtMillis = 1'700'000'000'000);
  SnapshotBuilder& entity(const std::string& id, const std::string& name, float friction);
  SnapshotBuilder& host(float cpuPercent, std::uint64_t memoryUsed, std::uint64_t memoryTotal);
  [[nodiscard]] halvern_bindings::SystemSnapshot build() const { return snapshot_; }

 private:
  halvern_bindings::SystemSnapshot snapshot_;
};

}  // namespace halvern_ui::testing
