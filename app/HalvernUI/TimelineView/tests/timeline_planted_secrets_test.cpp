// The Timeline page over libhalvern_ffi.so in a home of its own, for children whose
// arguments hold planted secrets: once their start reaches the page as a lifecycle event,
// none of the texts its rendered items carry holds a secret.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/timelineview/timeline_view_model.h"
#include "planted_secrets.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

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

  PlantedChildren children(rig.home.tree.path());
  ASSERT_TRUE(children.started());
  model->setCategoryFilterText(QStringLiteral("Lifecycle"));
  model->setSearchText(QStringLiteral("planted-"));
  ASSERT_TRUE(waitFor(
      [&] {
        state.refresh(true);
        return !model->isFiltering() && !model->filteredEvents().empty();
      },
      90'000))
      << "no lifecycle event names the children";
  harness.settle(window);

  const QStringList texts = carriedTexts(window->contentItem());
  EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("planted-"))) << "the children's event is on the page";
  for (const QString& text : texts) {
    for (const PlantedSecret& row : plantedSecrets()) {
      EXPECT_FALSE(text.contains(QString::fromStdString(row.secret))) << row.form << ": " << text.toStdString();
    }
  }
}

}  // namespace
}  // namespace halvern_ui::testing
