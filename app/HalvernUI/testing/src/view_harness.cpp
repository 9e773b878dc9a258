/*
 * Loads QML documents into windows for tests, waits until they have rendered, and grabs or saves
 * their pictures. While a harness lives, its message handler gathers warnings, and the destructor
 * fails the test on those that takeWarnings has not fetched. Loading, resizing and scheme changes
 * take effect over later frames, so settle has to run before items or pixels are read. The harness
 * owns the windows it returns. SnapshotBuilder separately assembles model data through chained
 * calls.
 */
#include "halvern/ui/testing/view_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "halvern/platform/testing/beside_binary.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/design/qml_modules.h"
#include "halvern/ui/testing/wait_until.h"

namespace halvern_ui::testing {

namespace {

// Qt may call the message handler from any thread, so the list is touched only under the mutex.
// These variables are shared by the whole process, so one harness must be gone before the next is
// made.
QMutex warningsMutex;
QStringList collectedWarnings;
QtMessageHandler previousHandler = nullptr;

// Debug and info messages are not gathered, but every message still goes on to the earlier
// handler.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) {
    const QMutexLocker lock(&warningsMutex);
    collectedWarnings.append(message);
  }
  if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

// Must run before the QGuiApplication is constructed, which is when Qt picks its platform plugin.
void ViewHarness::prepare() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  // Same text metrics on every machine: the application font is DejaVu Sans.
  qputenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype");
}

// An engine passed in is borrowed and must outlive the harness; with null the harness makes and
// owns one.
ViewHarness::ViewHarness(QQmlEngine* engine) {
  if (engine == nullptr) {
    ownedEngine_ = std::make_unique<QQmlEngine>();
    engine = ownedEngine_.get();
  }
  engine_ = engine;
  registerQmlModules(*engine_);
  previousHandler = qInstallMessageHandler(collectWarnings);
}

ViewHarness::~ViewHarness() {
  // The documents loaded as items go before their windows, and a last frame follows:
  // images made at run time (the controls' tinted icons) hand their textures to the
  // render loop when they go, and it frees those at its next frame; once the last
  // window's scene graph is gone, the software renderer never does.
  for (const auto& window : windows_) {
    // loadWindow's windows come from a component and so have a QML context; loadItem's are made in
    // C++ and have none.
    if (qmlContext(window.get()) != nullptr) continue;  // a document's own window keeps its items
    for (QQuickItem* item : window->contentItem()->childItems()) {
      if (item->parent() == window.get()) item->deleteLater();
    }
  }
  // deleteLater only posts an event; this carries it out now, so the items are gone before the
  // last frame below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& window : windows_) {
    if (window->isVisible()) settle(window.get());
  }
  windows_.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The handler comes off only after the windows are destroyed, so warnings raised while they go
  // down are still checked.
  qInstallMessageHandler(previousHandler);
  const QStringList left = takeWarnings();
  EXPECT_TRUE(left.isEmpty()) << "warnings: " << left.join(QStringLiteral("\n")).toStdString();
  // The engine goes last, since the objects destroyed above were created by it.
  ownedEngine_.reset();
}

// Empties the list as it hands it over, so a test that expects warnings calls this before the
// harness ends.
QStringList ViewHarness::takeWarnings() {
  const QMutexLocker lock(&warningsMutex);
  return std::exchange(collectedWarnings, {});
}

QQuickWindow* ViewHarness::loadWindow(const QUrl& url, const QVariantMap& initialProperties) {
  QQmlComponent component(engine_, url);
  if (!component.isReady()) {
    ADD_FAILURE() << url.toString().toStdString() << ": " << component.errorString().toStdString();
    return nullptr;
  }
  QObject* created = component.createWithInitialProperties(initialProperties);
  auto* window = qobject_cast<QQuickWindow*>(created);
  if (window == nullptr) {
    ADD_FAILURE() << url.toString().toStdString() << " is no window";
    // created may be an object of another type or null; delete accepts both.
    delete created;
    return nullptr;
  }
  windows_.emplace_back(window);
  window->show();
  settle(window);
  return window;
}

QQuickWindow* ViewHarness::loadItem(const QByteArray& document, QSize size) {
  QQmlComponent component(engine_);
  component.setData(document, QUrl(QStringLiteral("qrc:/view-test/Document.qml")));
  if (!component.isReady()) {
    ADD_FAILURE() << component.errorString().toStdString();
    return nullptr;
  }
  auto window = std::make_unique<QQuickWindow>();
  window->resize(size);
  window->setColor(HalvernDesign::shared().windowBackground());
  QObject::connect(&HalvernDesign::shared(), &HalvernDesign::schemeChanged, window.get(),
                   [w = window.get()] { w->setColor(HalvernDesign::shared().windowBackground()); });
  // Creation is split in two so that the item already has its visual parent when completeCreate
  // runs Component.onCompleted handlers.
  QObject* created = component.beginCreate(engine_->rootContext());
  auto* item = qobject_cast<QQuickItem*>(created);
  if (item == nullptr) {
    ADD_FAILURE() << "the document's root is no item";
    // A begun creation has to be completed even when the object is about to be thrown away.
    component.completeCreate();
    delete created;
    return nullptr;
  }
  item->setParentItem(window->contentItem());
  component.completeCreate();
  // The QObject parent makes the window own the item, and it is also the mark by which the
  // destructor finds it.
  item->setParent(window.get());
  // Fills the window, with a margin like a panel's.
  item->setPosition(QPointF(16, 16));
  // 16 px on either side: a 400 by 300 window gives a width of 368. An item with an implicit
  // height keeps it; otherwise its height becomes 268.
  item->setWidth(size.width() - 32);
  if (item->implicitHeight() <= 0) item->setHeight(size.height() - 32);
  window->show();
  auto* raw = window.get();
  windows_.push_back(std::move(window));
  settle(raw);
  return raw;
}

// For windows from loadItem: the document must be the first child of the content item. Unlike
// loadItem, this sets the height even when the item has an implicit one.
void ViewHarness::resize(QQuickWindow* window, QSize size) {
  window->resize(size);
  window->contentItem()->childItems().front()->setSize(QSizeF(size.width() - 32, size.height() - 32));
}

// Returns false when the window was not exposed or no frame came in time.
bool ViewHarness::settle(QQuickWindow* window) {
  if (!QTest::qWaitForWindowExposed(window)) return false;
  bool rendered = false;
  const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { rendered = true; });
  // An unchanged scene draws no frame by itself, so one is requested, after connecting so that it
  // cannot be missed.
  window->update();
  // A loaded machine may take seconds for a frame; returning before it came would leave
  // the caller reading items that were never laid out.
  const bool came = waitUntil([&] { return rendered; });
  // The lambda refers to a local variable, so it must not outlive this call.
  QObject::disconnect(connection);
  // Polish runs before the frame; another turn delivers what the frame posted.
  QCoreApplication::processEvents();
  return came;
}

QImage ViewHarness::grab(QQuickWindow* window) {
  settle(window);
  return window->grabWindow();
}

std::filesystem::path ViewHarness::screenshotFolder() {
  // The build tree is the nearest folder above the test binary that holds CMakeCache.txt.
  std::filesystem::path folder = std::filesystem::path(halvern_platform::testing::beside_this_binary(".")).parent_path();
  // The walk stops before the root folder; without a build tree above, the pictures go to the
  // temporary folder.
  for (auto at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (std::filesystem::exists(at / "CMakeCache.txt")) return at / "screenshots";
  }
  return std::filesystem::temp_directory_path() / "halvern-screenshots";
}

// The scheme is shared by the whole process, so the earlier one is put back and the window settled
// in it. A picture that cannot be saved fails the test, but both paths are returned all the same.
std::pair<std::filesystem::path, std::filesystem::path> ViewHarness::screenshot(QQuickWindow* window,
                                                                                const std::string& name) {
  const auto folder = screenshotFolder();
  std::filesystem::create_directories(folder);
  auto& design = HalvernDesign::shared();
  const bool wasDark = design.dark();
  std::pair<std::filesystem::path, std::filesystem::path> paths{folder / (name + "-light.png"),
                                                               folder / (name + "-dark.png")};
  design.setDark(false);
  EXPECT_TRUE(grab(window).save(QString::fromStdString(paths.first.string())));
  design.setDark(true);
  EXPECT_TRUE(grab(window).save(QString::fromStdString(paths.second.string())));
  design.setDark(wasDark);
  settle(window);
  return paths;
}

// The host starts with 16 GiB of total memory, 16 * 2^30 = 17179869184 bytes, which holds until
// host() replaces it.
SnapshotBuilder::SnapshotBuilder(std::uint64_t sequence, std::uint64_t capturedAtMillis) {
  snapshot_.sequence = sequence;
  snapshot_.captured_at_millis = capturedAtMillis;
  snapshot_.host.memory_total_bytes = 16ull << 30;
}

// Entities keep the order of the calls, and a repeated id adds a second entry.
SnapshotBuilder& SnapshotBuilder::entity(const std::string& id, const std::string& name, float friction) {
  halvern_model::EntitySnapshot entity;
  entity.entity_id = id;
  entity.display_name = name;
  entity.friction.total_score = friction;
  snapshot_.entities.push_back(std::move(entity));
  return *this;
}

SnapshotBuilder& SnapshotBuilder::host(float cpuPercent, std::uint64_t memoryUsed, std::uint64_t memoryTotal) {
  snapshot_.host.cpu_percent = cpuPercent;
  snapshot_.host.memory_used_bytes = memoryUsed;
  snapshot_.host.memory_total_bytes = memoryTotal;
  return *this;
}

}  // namespace halvern_ui::testing
