// The row menu's peers: a file manager on a private bus that records what it was asked to
// show (and the parent-folder fallback without one), and the offscreen clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include "halvern/platform/testing/private_bus.h"
#include "halvern/ui/mainlistview/file_manager_reveal.h"
#include "halvern/ui/testing/wait_until.h"
#include "list_view_rig.h"

namespace halvern_ui {
namespace {

using halvern_platform::testing::PrivateBus;
using testing::EntityFixture;
using testing::ListViewRig;
using testing::processComponent;

// Qt's meta-object data exports ShowItems under the interface name given here. The class is
// defined in a .cpp file, so the generated .moc has to be included at the end.
class FakeFileManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  std::vector<std::pair<QStringList, QString>> shown;

 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startupId) { shown.emplace_back(uris, startupId); }
};

// A private message bus with two connections, one for the fake file manager and one for the code
// under test. If the bus fails to start, bus stays null and error says why, so tests assert on bus
// first.
struct BusRig {
  BusRig() {
    auto started = PrivateBus::start();
    if (!started) {
      error = started.error();
      return;
    }
    bus = std::move(*started);
    const QString address = QString::fromStdString(bus->address());
    server = QDBusConnection::connectToBus(address, QStringLiteral("fm-server"));
    client = QDBusConnection::connectToBus(address, QStringLiteral("fm-client"));
  }
  // Qt keeps connections by name, and the next rig uses the same two names. Without the disconnect
  // it would be handed the connection to the old bus. The body runs before the members are
  // destroyed, so the bus is still alive here.
  ~BusRig() {
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-server"));
  }
  bool serve(FakeFileManager& manager) {
    // The object is registered before the service name, so whoever sees the name can already call
    // it. The connection doesn't own the manager.
    return server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots) &&
           server.registerService(QStringLiteral("org.freedesktop.FileManager1"));
  }

  std::string error;
  std::unique_ptr<PrivateBus> bus;
  // QDBusConnection has no default constructor, so both start as unconnected handles until the
  // constructor assigns them.
  QDBusConnection server{QString()};
  QDBusConnection client{QString()};
};

TEST(MonitorFileManagerReveal, ShowsTheFileOrOpensItsFolder) {
  BusRig rig;
  ASSERT_TRUE(rig.bus) << rig.error;
  std::vector<QUrl> opened;
  // The callback records what would be opened and reports success, so no real folder window
  // appears.
  FileManagerReveal reveal(rig.client, [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });

  // No file manager on the bus: the folder, never the file.
  std::optional<RevealOutcome> outcome;
  reveal.reveal("/opt/My Tool/bin/tool", [&](RevealOutcome o) { outcome = o; });
  // The answer comes through the bus, so the event loop must run until the callback has fired.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, RevealOutcome::folderOpened);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile("/opt/My Tool/bin"));

  FakeFileManager manager;
  ASSERT_TRUE(rig.serve(manager));
  // Without the reset the old value would end the next wait at once.
  outcome.reset();
  reveal.reveal("/opt/My Tool/bin/tool", [&](RevealOutcome o) { outcome = o; });
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, RevealOutcome::shown);
  ASSERT_EQ(manager.shown.size(), 1u);
  // The file itself is passed as a URI, with the space encoded as %20.
  EXPECT_EQ(manager.shown[0].first, QStringList{"file:///opt/My%20Tool/bin/tool"});
  EXPECT_EQ(manager.shown[0].second, QString());
  // Still one from the first reveal: the folder is not opened when the file manager answers.
  EXPECT_EQ(opened.size(), 1u);

  // A relative path is refused before anything is asked.
  outcome.reset();
  reveal.reveal("bin/tool", [&](RevealOutcome o) { outcome = o; });
  // Checked without waiting, because the refusal arrives before reveal() returns.
  EXPECT_EQ(outcome, RevealOutcome::failed);
  EXPECT_EQ(manager.shown.size(), 1u);
}

TEST(MonitorFileManagerReveal, TheRowMenuRevealsThroughIt) {
  BusRig bus;
  ASSERT_TRUE(bus.bus) << bus.error;
  FakeFileManager manager;
  ASSERT_TRUE(bus.serve(manager));
  FileManagerReveal reveal(bus.client, [](const QUrl&) { return false; });
  ListViewRig rig;
  // The model is given a plain pointer. reveal is declared before rig and so outlives the model.
  rig.model->setFileManagerReveal(&reveal);
  rig.model->setListMode(ListMode::flat);
  auto app = EntityFixture("zed", "Zed").component(processComponent(4100, 3, 1));
  app.entity.executable_path = "/snap/zed/12/bin/zed";
  auto tool = EntityFixture("tool", "tool").component(processComponent(4200, 3, 1));
  tool.entity.executable_path = "/usr/local/bin/tool";
  rig.publish(6, {app, tool});
  // This goes first on purpose: had it been sent, its path would be the first one recorded and the
  // check on shown[0] would fail.
  rig.model->triggerMenuAction("tool", false, "showInFileManager");  // not offered: nothing asked
  rig.model->triggerMenuAction("zed", false, "showInFileManager");
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return manager.shown.size() == 1u; }));
  EXPECT_EQ(manager.shown[0].first, QStringList{"file:///snap/zed/12/bin/zed"});
}

TEST(MonitorClipboard, CopiesReadBack) {
  ListViewRig rig;
  auto& model = *rig.model;
  model.setListMode(ListMode::flat);
  // The name has a non-ASCII letter and angle brackets, which must reach the clipboard as plain
  // text, neither escaped nor read as markup.
  auto root = EntityFixture("a", "Äpp <one>").component(processComponent(412, 1, 1)).component(processComponent(413, 1, 1));
  rig.publish(6, {root, EntityFixture("b", "no processes").sessionContext("s")});
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("before");
  model.triggerMenuAction("a", false, "copyProcessIDs");
  EXPECT_EQ(clipboard->text(), "412, 413");
  model.triggerMenuAction("a", false, "copyName");
  EXPECT_EQ(clipboard->text(), QString::fromUtf8("Äpp <one>"));
  // No process id: the clipboard is still cleared.
  model.triggerMenuAction("b", false, "copyProcessIDs");
  EXPECT_EQ(clipboard->text(), QString());
}

}  // namespace
}  // namespace halvern_ui

#include "list_view_peers_test.moc"
