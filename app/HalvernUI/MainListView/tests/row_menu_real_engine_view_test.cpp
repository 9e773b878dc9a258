// The Monitor tab over libhalvern_ffi.so in a home of its own, with a copy of sleep named
// hvmenuchild that this test starts: each process item of its row's menu, chosen with the
// pointer, is carried out by the operator panel of the side panel it opens, for that pid.
// The two destructive items stage a dry-run preview naming the child, shown in the pane,
// and nothing is sent before the person confirms it: the child lives on.
#include <gtest/gtest.h>

#include <signal.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/reports/analysis_labels.h"
#include "halvern/ui/testing/view_harness.h"
#include "real_engine_rig.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

// A copy of sleep under a name of its own, so that its entity is the one row a search for
// the name leaves; in a process group of its own, ended with the test.
class NamedSleep {
 public:
  explicit NamedSleep(const std::string& name) {
    program_ = folder_.at(name);
    const char* original = std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    std::filesystem::copy_file(original, program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    group_.emplace(halvern_platform::testing::ChildSpawn{.argv = {program_.string(), "600"}});
  }
  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(group_->pid()); }
  // Running, neither stopped nor a zombie.
  [[nodiscard]] bool alive() const {
    if (::kill(group_->pid(), 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
  }

 private:
  halvern_platform::testing::TempTree folder_;
  std::filesystem::path program_;
  std::optional<halvern_platform::testing::ChildGroup> group_;
};

class RowMenuRealEngine : public ::testing::Test {
 protected:
  // Every tick scans for new processes, so the child shows at the next one.
  RowMenuRealEngine() { rig_.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000); }

  void SetUp() override {
    settings_ = std::make_unique<SettingsStore>(rig_.defaults);
    harness_.engine().rootContext()->setContextProperty("testState", rig_.state.get());
    harness_.engine().rootContext()->setContextProperty("testSettings", settings_.get());
    window_ = harness_.loadItem("import Halvern.MainListView\nMainListView { appState: testState; settings: testSettings }",
                                {1180, 760});
    ASSERT_NE(window_, nullptr);
    root_ = window_->contentItem()->childItems().front();
    model_ = qobject_cast<MainListViewModel*>(root_->property("model").value<QObject*>());
    ASSERT_NE(model_, nullptr);
    model_->setListMode(ListMode::flat);
    model_->setSearchText(QStringLiteral("hvmenuchild"));
    ASSERT_TRUE(waitFor(
        [&] {
          rig_.state->refresh(true);
          return rowOfChild() != nullptr;
        },
        120'000))
        << "no row lists the child";
  }

  // The child's row on screen, once its entity lists the child's pid.
  QQuickItem* rowOfChild() {
    for (const auto& entity : rig_.state->snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.process_id == child_.pid()) {
          entityID_ = entity.entity_id;
          return findNamed(root_, QString::fromStdString("row-" + entity.entity_id));
        }
      }
    }
    return nullptr;
  }
  ProcessOperatorPanelModel& panel() {
    auto* side = qobject_cast<MonitorSidePanelModel*>(model_->property("sidePanel").value<QObject*>());
    return side->entityDetail().operatorPanel();
  }
  // Right-clicks the child's row and clicks the entry named in the menu it opens.
  void choose(const QString& entryName) {
    QQuickItem* row = rowOfChild();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(harness_.settle(window_));
    QTest::mouseClick(window_, Qt::RightButton, {}, row->mapToScene(QPointF(40, row->height() / 2)).toPoint());
    QObject* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = openRowMenu(root_)) != nullptr; }));
    QQuickItem* entry = menuEntry(menu, entryName);
    ASSERT_NE(entry, nullptr) << entryName.toStdString();
    // Aimed at once drawn: until the menu's first frame its entries all sit at its top.
    ASSERT_TRUE(harness_.settle(window_));
    QTest::mouseClick(window_, Qt::LeftButton, {}, entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return openRowMenu(root_) == nullptr; }));
  }
  // Whether item shows in the detail pane's scrolled viewport from its top, whole or as
  // much of it as the viewport holds.
  bool inView(const QString& name) {
    QQuickItem* item = findNamed(root_, name);
    QQuickItem* scroll = findNamed(root_, QStringLiteral("detailScroll"));
    if (item == nullptr || scroll == nullptr || !item->isVisible() || item->height() <= 0) return false;
    const QRectF shown = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return at.top() >= shown.top() && at.top() < shown.bottom() &&
           (at.bottom() <= shown.bottom() || shown.bottom() - at.top() >= shown.height() / 2);
  }

  RealEngineStateRig rig_;
  NamedSleep child_{"hvmenuchild"};
  std::unique_ptr<SettingsStore> settings_;
  ViewHarness harness_;
  QQuickWindow* window_ = nullptr;
  QQuickItem* root_ = nullptr;
  MainListViewModel* model_ = nullptr;
  std::string entityID_;
};

TEST_F(RowMenuRealEngine, EachProcessItemRunsInThePanelItOpens) {
  const std::uint32_t pid = child_.pid();
  const std::string key = processAnalysisSubject(pid);
  const QString pidText = QString::number(pid);
  // The read-only items: the panel selects the pid and runs the analysis, whose report
  // (or, for a failed run, its cleared mark) follows.
  const struct {
    const char* entry;
    EntityAnalysisKind kind;
    const char* place;
  } readOnly[] = {{"menu-inspect", EntityAnalysisKind::processInspect, "inspectionPlace"},
                  {"menu-resources", EntityAnalysisKind::processResources, "openResourcesPlace"},
                  {"menu-sample", EntityAnalysisKind::processSample, "samplePlace"}};
  for (const auto& item : readOnly) {
    SCOPED_TRACE(item.entry);
    const auto runsBefore = rig_.state->entityAnalysisUpdatedAt(key, item.kind);
    choose(QString::fromLatin1(item.entry));
    ASSERT_TRUE(waitUntil([&] { return model_->selectedEntityID() == std::optional<std::string>(entityID_); }));
    ASSERT_TRUE(waitFor([&] { return panel().selectedPID() == std::optional<std::uint32_t>(pid); }, 30'000));
    ASSERT_TRUE(waitFor(
        [&] {
          return !rig_.state->entityAnalysisIsLoading(key, item.kind) &&
                 rig_.state->entityAnalysisUpdatedAt(key, item.kind) != runsBefore;
        },
        60'000))
        << "the panel never ran the request";
    harness_.settle(window_);
    EXPECT_NE(findNamed(root_, QString::fromLatin1(item.place)), nullptr);
  }
  // The destructive items: a preview card of the child's own pid, shown in the pane.
  for (const char* action : {"terminate", "force-kill"}) {
    SCOPED_TRACE(action);
    const auto kind = ProcessActionKind::fromRawValue(action);
    ASSERT_TRUE(kind);
    choose(QStringLiteral("menu-preview:") + QString::fromLatin1(action));
    ASSERT_TRUE(waitFor(
        [&] {
          const auto& draft = panel().pendingAction();
          return draft && draft->pid == pid && draft->action == *kind &&
                 panel().previewCardData().value("shape").toString() == "card";
        },
        60'000))
        << "no preview card of the child was staged";
    const auto card = panel().previewCardData();
    EXPECT_TRUE(card.value("subject").toString().contains(QStringLiteral("hvmenuchild"))) << card.value("subject").toString().toStdString();
    EXPECT_TRUE(card.value("subject").toString().contains(pidText)) << card.value("subject").toString().toStdString();
    EXPECT_TRUE(card.value("targets").toString().contains(pidText)) << card.value("targets").toString().toStdString();
    EXPECT_TRUE(waitUntil([&] {
      harness_.settle(window_);
      return inView(QStringLiteral("actionPreviewCard"));
    })) << "the card is not scrolled into view";
    // Nothing sent: no execution, no report of one, the child as it was.
    EXPECT_FALSE(panel().executingAction());
    EXPECT_FALSE(rig_.state->processActionController().processActionReports().contains(pid));
    EXPECT_TRUE(child_.alive());
  }
  harness_.screenshot(window_, "monitor-row-menu-preview-real");
  EXPECT_TRUE(child_.alive());
}

}  // namespace
}  // namespace halvern_ui::testing
