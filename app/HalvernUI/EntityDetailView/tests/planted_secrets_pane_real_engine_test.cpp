// The detail pane and its Inspect over libhalvern_ffi.so in a home of its own, for
// children whose arguments hold planted secrets, each form started one of the ways people
// start programs (by path, under another argv[0], as a script, from a shell line): every
// section of the pane and the inspection of each child show the command line with its
// option names and masked form, and none of the texts the rendered items carry (tooltips
// among them) holds a secret.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "entity_sections_pane_host.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "planted_secrets.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

std::optional<halvern_bindings::EntitySnapshot> entityWith(const AppState& state, std::uint32_t pid) {
  for (const auto& entity : state.snapshot().entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == pid) return entity;
    }
  }
  return std::nullopt;
}

// The secrets of the children found in texts, whole or in part, as "form, way: text".
QStringList secretsIn(const QStringList& texts, const std::vector<PlantedChild>& children) {
  QStringList found;
  for (const QString& text : texts) {
    for (const PlantedChild& child : children) {
      if (text.contains(QString::fromStdString(child.core))) {
        found.push_back(QString::fromStdString(child.describe()) + ": " + text);
      }
    }
  }
  return found;
}

bool anyContains(const QStringList& texts, const std::string& part) {
  const QString wanted = QString::fromStdString(part);
  for (const QString& text : texts) {
    if (text.contains(wanted)) return true;
  }
  return false;
}

TEST(PlantedSecretsPaneRealEngine, NoSectionOfThePaneAndNoInspectionShowsASecret) {
  // Running before the engine's first discovery scan; every form once, the ways in turn.
  halvern_platform::testing::TempTree folder;
  PlantedChildren planted(folder.path(), PlantedOptions{.rotate = true});
  ASSERT_TRUE(planted.started());
  const std::vector<PlantedChild>& children = planted.children();
  RealEngineStateRig rig;
  // New processes show at the engine's discovery scans: a quick cadence brings them soon.
  rig.bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  AppState& state = *rig.state;
  ASSERT_TRUE(waitUntil(
      [&] {
        state.refresh(true);
        return std::all_of(children.begin(), children.end(),
                           [&](const PlantedChild& child) { return entityWith(state, child.pid).has_value(); });
      },
      4 * kConditionCeiling))
      << "not every child is in the state's snapshot";

  EntityDetailViewModel pane(state);
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(halvern_ui::testing::kEntitySectionsPaneHost, {560, 1400});
  ASSERT_NE(window, nullptr);
  QQuickItem* host = window->contentItem()->childItems().front();
  host->setProperty("pane", QVariant::fromValue<QObject*>(&pane));
  const auto settle = [&] {
    QTest::qWait(HalvernDesign::motionStandard() + 100);
    harness.settle(window);
  };

  for (const PlantedChild& child : children) {
    SCOPED_TRACE(child.describe());
    const std::string& kept = child.form().kept;
    state.refresh(true);
    const auto entity = entityWith(state, child.pid);
    ASSERT_TRUE(entity);
    pane.setInputs(*entity, std::nullopt, std::nullopt);
    settle();
    QStringList texts;
    for (const char* section : {"summary", "why", "processes", "analysis", "components"}) {
      pane.selectSection(QString::fromLatin1(section));
      settle();
      // The loads the section started, then what they show.
      (void)waitUntil(
          [&] { return !state.entityAnalysisIsLoading(entity->entity_id, EntityAnalysisKind::processTree); });
      settle();
      texts.append(carriedTexts(window->contentItem()));
    }
    EXPECT_TRUE(anyContains(texts, child.marker) && anyContains(texts, kept))
        << "the Components section shows the command line with \"" << kept << "\"";

    ProcessOperatorPanelModel& panel = pane.operatorPanel();
    panel.inspect(child.pid);
    QQuickItem* line = nullptr;
    QString shown;
    EXPECT_TRUE(waitUntil([&] {
      harness.settle(window);
      line = findNamed(window->contentItem(), QStringLiteral("commandLine"));
      shown = line != nullptr && line->isVisible() ? line->property("text").toString() : QString();
      return shown.contains(QString::fromStdString(child.marker)) && shown.contains(QString::fromStdString(kept));
    })) << "Inspect shows the command line with \""
        << kept << "\", not \"" << shown.toStdString() << "\"";
    settle();
    texts.append(carriedTexts(window->contentItem()));
    EXPECT_EQ(secretsIn(texts, children).join(QLatin1Char('\n')).toStdString(), "");
  }
  harness.screenshot(window, "planted-secrets-pane");
}

}  // namespace
}  // namespace halvern_ui::testing
