// A row's tooltip over this machine's real engine, on the test's X server with the pointer
// moved through it, while two programs of the test take turns at a core so that their rows
// change places at the refreshes: the tip of the row the person points at is as large as
// its text, and no frame draws it once a refresh has moved the row from under the resting
// pointer; nor does a row moved under it open one.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <optional>
#include <string>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/tool_tips.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "halvern/ui/testing/x_pointer.h"
#include "real_program.h"

namespace halvern_app::tool_tips_real {
namespace {

using halvern_ui::testing::drawnRect;
using halvern_ui::testing::ShownTip;
using halvern_ui::testing::shownTips;
using halvern_ui::testing::XPointer;

// A real engine's first ticks in the sanitizer tree, on a machine busy with other suites.
constexpr auto kEngineCeiling = halvern_ui::testing::kConditionCeiling * 4;

// Busy for about two seconds, then idle for two, for good; the other one starts idle.
std::vector<std::string> takingTurns(bool idleFirst) {
  return {"-c", std::string(idleFirst ? "sleep 2; " : "") +
                    "while :; do e=$((SECONDS + 2)); while ((SECONDS < e)); do :; done; sleep 2; done"};
}

std::optional<std::string> entityOf(const halvern_bindings::SystemSnapshot& snapshot, pid_t pid) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == static_cast<std::uint32_t>(pid)) return entity.entity_id;
    }
  }
  return std::nullopt;
}

// The row frame an item of a row is drawn in: the row's tip is its.
QQuickItem* frameOf(QQuickItem* item) {
  while (item != nullptr && !QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("EntityRow_QML"))) {
    item = item->parentItem();
  }
  return item;
}

QString described(const ShownTip& tip) { return halvern_ui::testing::describeTip(tip); }

TEST(MonitorToolTipsRealEngine, ARowsTipFitsItsTextAndGoesWithTheRefreshThatMovesTheRowAway) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the test display offers no XTEST";
  const std::filesystem::path bash = std::filesystem::exists("/usr/bin/bash") ? "/usr/bin/bash" : "/bin/bash";
  halvern_platform::testing::TempTree programs;
  testing::DetachedProgram first(programs.at("first"), "tips-turns-first", bash, takingTurns(false));
  testing::DetachedProgram second(programs.at("second"), "tips-turns-second", bash, takingTurns(true));
  ASSERT_GT(first.pid(), 0);
  ASSERT_GT(second.pid(), 0);

  testing::RealProgram program;
  halvern_ui::testing::ViewHarness harness(&program.app->qmlEngine());
  program.app->openMainWindow();
  QQuickWindow* window = program.app->mainWindow();
  ASSERT_NE(window, nullptr);
  window->resize(window->minimumSize());
  ASSERT_TRUE(harness.settle(window));
  // Off the window until the person comes to it.
  pointer.moveTo(window->screen()->geometry().bottomRight());
  auto* monitor = halvern_ui::testing::findNamed(window->contentItem(), "monitorTab");
  ASSERT_NE(monitor, nullptr);
  monitor->property("model").value<QObject*>()->setProperty("listMode", QStringLiteral("flat"));
  const auto& state = program.app->state();
  // The first program's row, shown in the list.
  const auto rowOfFirst = [&]() -> QQuickItem* {
    const auto id = entityOf(state.snapshot(), first.pid());
    QQuickItem* row = id ? halvern_ui::testing::findNamed(window->contentItem(), QString::fromStdString("row-" + *id)) : nullptr;
    return row != nullptr && drawnRect(row).height() >= row->height() - 1 ? row : nullptr;
  };
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return rowOfFirst() != nullptr; }, kEngineCeiling))
      << "the first program's row never showed whole";

  // The person points at the row's name until its tip opens (a refresh may move the row
  // away first).
  QPointer<QQuickItem> row;
  QPointer<QQuickItem> owner;
  QPointF at;
  int nudge = 0;
  const bool opened = halvern_ui::testing::waitUntil(
      [&] {
        if (owner != nullptr) {
          const auto tips = shownTips(window);
          if (std::ranges::any_of(tips, [&](const ShownTip& tip) { return tip.owner == owner; })) return true;
          if (drawnRect(row).contains(at)) return false;
        }
        row = rowOfFirst();
        QQuickItem* name = row != nullptr ? halvern_ui::testing::findNamed(row, "entityName") : nullptr;
        if (name == nullptr) return false;
        owner = frameOf(name);
        const QPoint global = name->mapToGlobal(QPointF(name->width() / 2 + (++nudge % 2), name->height() / 2)).toPoint();
        at = window->mapFromGlobal(global);
        pointer.moveTo(global);
        return false;
      },
      kEngineCeiling);
  ASSERT_TRUE(opened) << "the row's tip never opened";
  for (const auto& tip : shownTips(window)) {
    EXPECT_TRUE(halvern_ui::testing::fitsItsText(tip, window->width())) << described(tip).toStdString();
  }

  // The pointer rests. Until the refreshes have moved the row away and three more came, no
  // frame draws a tip over an item the pointer is not on, nor a tip it did not point at.
  QStringList astray;
  QStringList unasked;
  bool movedAway = false;
  {
    halvern_ui::testing::TipWatch watch(window, [&](const std::vector<ShownTip>& shown) {
      for (const auto& tip : shown) {
        if (!drawnRect(tip.owner).contains(at)) astray << described(tip);
        if (movedAway) unasked << described(tip);
      }
    });
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return row.isNull() || !drawnRect(row).contains(at); },
                                               kEngineCeiling))
        << "the refreshes never moved the row from under the pointer";
    movedAway = true;
    for (int refresh = 0; refresh < 3; ++refresh) {
      const std::uint64_t seen = state.snapshot().sequence;
      ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return state.snapshot().sequence > seen; }, kEngineCeiling));
    }
  }
  EXPECT_TRUE(astray.isEmpty()) << "drawn away from the pointer: " << astray.join(", ").toStdString();
  EXPECT_TRUE(unasked.isEmpty()) << "opened over a row moved under the resting pointer: "
                                 << unasked.join(", ").toStdString();
}

}  // namespace
}  // namespace halvern_app::tool_tips_real
