// The diagnostics window's state over libhalvern_ffi.so in a home of its own: the
// application's own events arrive by the live reload, the search and the Warn filter
// narrow them, Persisted off still shows this session's events, and Clear empties both
// the list and the engine's store.
#include <gtest/gtest.h>

#include <algorithm>

#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

using diagnostics::DiagnosticsViewModel;
using halvern_bindings::DiagnosticsLevel;

bool hasType(const AppState& state, const std::string& type) {
  const auto& events = state.diagnosticsEvents();
  return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.event_type == type; });
}

bool onlyTypesIn(const AppState& state, std::initializer_list<const char*> allowed) {
  for (const auto& e : state.diagnosticsEvents()) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* t) { return e.event_type == t; })) return false;
  }
  return true;
}

TEST(DiagnosticsRealEngine, TheWindowFollowsTheEnginesEvents) {
  RealEngineStateRig rig;
  AppState& state = *rig.state;
  DiagnosticsViewModel model;
  model.setAppStateObject(&state);
  model.setWindowVisible(true);
  model.setItemVisible(true);
  model.setSelectedSection(QStringLiteral("eventStream"));
  ASSERT_TRUE(waitFor([&] { return state.lastDiagnosticsQueryDate().has_value(); })) << "no load at show";

  state.recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "window-probe-info", "Probe cobalt seen.");
  state.recordAppDiagnosticsEvent(DiagnosticsLevel::Warn, "window-probe-warn", "Probe amber raised.");
  // The next live turn (every 2 s) brings them in without a button.
  ASSERT_TRUE(waitFor([&] { return hasType(state, "window-probe-info") && hasType(state, "window-probe-warn"); }))
      << "the live reload did not bring the events";
  EXPECT_GT(model.clusterModel().rowCount(), 0);

  model.setSearchText(QStringLiteral("cobalt"));
  ASSERT_TRUE(waitFor([&] { return !hasType(state, "window-probe-warn") && hasType(state, "window-probe-info"); }));
  EXPECT_TRUE(onlyTypesIn(state, {"window-probe-info"}));

  model.setSearchText(QString());
  model.setLevelFilter(QStringLiteral("warn"));
  ASSERT_TRUE(waitFor([&] { return hasType(state, "window-probe-warn") && !hasType(state, "window-probe-info"); }));
  for (const auto& e : state.diagnosticsEvents()) EXPECT_GE(e.level, DiagnosticsLevel::Warn) << e.event_type;

  model.setLevelFilter(QStringLiteral("all"));
  model.setIncludePersisted(false);
  ASSERT_TRUE(waitFor([&] { return hasType(state, "window-probe-info"); })) << "this session's events stay";

  model.requestClear();
  model.confirmClear();
  EXPECT_TRUE(state.diagnosticsEvents().empty());
  EXPECT_EQ(model.clusterModel().rowCount(), 0);
  // Nothing comes back from the store on the next turns, from memory or the log file.
  model.setIncludePersisted(true);
  ASSERT_TRUE(waitFor([&] { return state.lastDiagnosticsQueryDate().has_value(); }));
  model.reload();
  const auto cleared = *state.lastDiagnosticsQueryDate();
  ASSERT_TRUE(waitFor([&] { return *state.lastDiagnosticsQueryDate() > cleared; }));
  EXPECT_FALSE(hasType(state, "window-probe-info"));
  EXPECT_FALSE(hasType(state, "window-probe-warn"));
}

}  // namespace
}  // namespace halvern_ui::testing
