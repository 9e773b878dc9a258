// The detail pane and its Inspect over libhalvern_ffi.so in a home of its own, for
// children whose arguments hold planted secrets: every section of the pane and the
// inspection of each child show the command line with its option names, and none of the
// texts the rendered items carry (tooltips among them) holds a secret.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <map>
#include <optional>
#include <string>

#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "entity_sections_pane_host.h"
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

// The secrets found in texts, as "form: text".
QStringList secretsIn(const QStringList& texts) {
  QStringList found;
  for (const QString& text : texts) {
    for (const PlantedSecret& row : plantedSecrets()) {
      if (text.contains(QString::fromStdString(row.secret))) found.push_back(QString::fromLatin1(row.form) + ": " + text);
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
  RealEngineStateRig rig;
  // New processes show at the engine's discovery scans: a quick cadence brings them soon.
  rig.bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  PlantedChildren children(rig.home.tree.path());
  ASSERT_TRUE(children.started());
  const auto pids = children.pids();
  AppState& state = *rig.state;
  ASSERT_TRUE(waitFor(
      [&] {
        state.refresh(true);
        for (const auto pid : pids) {
          if (!entityWith(state, pid)) return false;
        }
        return true;
      },
      120'000))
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

  const auto& rows = plantedSecrets();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].form);
    state.refresh(true);
    const auto entity = entityWith(state, pids[i]);
    ASSERT_TRUE(entity);
    pane.setInputs(*entity, std::nullopt, std::nullopt);
    settle();
    QStringList texts;
    for (const char* section : {"summary", "why", "processes", "analysis", "components"}) {
      pane.selectSection(QString::fromLatin1(section));
      settle();
      // The loads the section started, then what they show.
      waitFor([&] { return !state.entityAnalysisIsLoading(entity->entity_id, EntityAnalysisKind::processTree); },
              60'000);
      settle();
      texts.append(carriedTexts(window->contentItem()));
    }
    EXPECT_TRUE(anyContains(texts, rows[i].kept)) << "the Components section shows the command line";

    ProcessOperatorPanelModel& panel = pane.operatorPanel();
    panel.inspect(pids[i]);
    QQuickItem* line = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
          harness.settle(window);
          line = findNamed(window->contentItem(), QStringLiteral("commandLine"));
          return line != nullptr && line->isVisible() &&
                 line->property("text").toString().contains(QString::fromStdString(rows[i].kept));
        },
        60'000))
        << "Inspect shows the command line";
    settle();
    texts.append(carriedTexts(window->contentItem()));
    EXPECT_EQ(secretsIn(texts), QStringList());
  }
  harness.screenshot(window, "planted-secrets-pane");
}

}  // namespace
}  // namespace halvern_ui::testing
