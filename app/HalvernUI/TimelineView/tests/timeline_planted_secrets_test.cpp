// The Timeline page over libhalvern_ffi.so in a home of its own, for children whose
// arguments hold planted secrets: once their start reaches the page as a lifecycle event,
// none of the texts its rendered items carry holds a secret.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <optional>
#include <string>

#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/timelineview/timeline_view_model.h"
#include "planted_secrets.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

// The children run one copy of their program, so they are one entity and their start one
// burst of new processes: the engine reports a start only as three or more new processes of
// an entity in one tick, a hot one or a relaunch, and a sleeping child alone in its entity
// never reaches the timeline.
constexpr const char* kProgram = "planted-all";

// The shown snapshot's entity of the children holds every one of them.
bool holdsEveryChild(const AppState& state) {
  const std::string suffix = std::string("/") + kProgram;
  for (const auto& entity : state.snapshot().entities) {
    if (entity.entity_id.ends_with(suffix)) return entity.metrics.process_count >= plantedSecrets().size();
  }
  return false;
}

TEST(TimelinePlantedSecretsRealEngine, TheChildrensEventsShowNoSecret) {
  RealEngineStateRig rig;
  // Every tick a discovery scan, so new processes show at the next one.
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);
  AppState& state = *rig.state;
  SettingsStore settings(rig.defaults);
  ASSERT_TRUE(waitFor(
      [&] {
        state.refresh(true);
        return state.snapshot().sequence > 1;
      },
      90'000))
      << "no snapshot";

  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(loadedPageHost("Halvern.TimelineView", "TimelineView"), {900, 1400});
  ASSERT_NE(window, nullptr);
  QQuickItem* root = window->contentItem()->childItems().front();
  root->setProperty("st", QVariant::fromValue<QObject*>(&state));
  root->setProperty("prefs", QVariant::fromValue<QObject*>(&settings));
  root->setProperty("shown", true);
  auto* model = qobject_cast<TimelineViewModel*>(
      root->property("view").value<QQuickItem*>()->property("model").value<QObject*>());
  ASSERT_NE(model, nullptr);

  model->setCategoryFilterText(QStringLiteral("Lifecycle"));
  model->setSearchText(QStringLiteral("planted-"));
  // A busy machine can spread the starts over ticks, or let a tick see children before their
  // exec (they count then as this test program's), and the burst is never reported: once the
  // shown snapshot holds every child and no event names them, none will, and the set is
  // started again. The engine reports that start as a relaunch of the ended set's program.
  std::optional<PlantedChildren> children;
  bool named = false;
  for (int set = 0; set < 3 && !named; ++set) {
    children.reset();
    children.emplace(rig.home.tree.path(), PlantedOptions{.starts = {PlantedStart::byPath}, .shared = kProgram});
    ASSERT_TRUE(children->started());
    ASSERT_TRUE(waitFor(
        [&] {
          state.refresh(true);
          if (model->isFiltering()) return false;
          named = !model->filteredEvents().empty();
          return named || holdsEveryChild(state);
        },
        90'000))
        << "the children never showed";
  }
  ASSERT_TRUE(named) << "no lifecycle event names the children";
  // Operator-safe mode, the default, keeps the rows collapsed until they are expanded.
  model->expandRows();
  harness.settle(window);

  const QStringList texts = carriedTexts(window->contentItem());
  EXPECT_TRUE(texts.contains(QString::fromStdString(model->filteredEvents().front().title)))
      << "the children's event is on the page";
  for (const QString& text : texts) {
    for (const PlantedChild& child : children->children()) {
      EXPECT_FALSE(text.contains(QString::fromStdString(child.core))) << child.describe() << ": " << text.toStdString();
    }
  }
}

}  // namespace
}  // namespace halvern_ui::testing
