// A HalvernApplication over the fake engine, a manual clock and scheduler, a defaults
// folder of its own, no tray and no settings portal; the steps it runs are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "halvern/app/halvern_application.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

namespace halvern_app::testing {

using namespace std::chrono_literals;
using halvern_ui::testing::FakeMonitorEngine;
using halvern_ui::testing::kNowMillis;

struct ShellRig {
  // withTray: a tray icon (which no host shows offscreen).
  // notifierInstead: the state's notifier in place of the recording one.
  // stored: writes the defaults a previous run left, before the application reads them.
  explicit ShellRig(const halvern_bindings::SystemSnapshot& first = halvern_ui::testing::snapshotOf(5, kNowMillis),
                    bool withTray = false, halvern_ui::Notifier* notifierInstead = nullptr,
                    const std::function<void(halvern_ui::UserDefaults&)>& stored = {}) {
    clock.set_realtime(std::chrono::milliseconds(kNowMillis));
    clock.set_monotonic(1000s);
    auto owned = std::make_unique<FakeMonitorEngine>();
    engine = owned.get();
    engine->publish(first);
    defaults = std::make_unique<halvern_ui::UserDefaults>(folder.path(), [](const std::string&) {});
    if (stored) stored(*defaults);
    HalvernApplicationServices services;
    services.bridge = std::make_unique<halvern_bridge::EngineBridge>(std::move(owned), clock);
    services.permissions = std::make_unique<halvern_ui::testing::FakePermissions>();
    services.defaults = defaults.get();
    auto& environment = services.stateEnvironment;
    environment.clock = &clock;
    environment.scheduler = &scheduler;
    environment.defaults = defaults.get();
    environment.lagMonitor.screenRefreshRate = [] { return std::optional<double>(); };
    environment.workspaceActivation = [](std::function<void()>) -> std::unique_ptr<halvern_ui::WorkspaceActivationObserver> {
      return nullptr;
    };
    environment.applicationIsActive = [] { return true; };
    environment.logSink = &journal;
    environment.notifier = notifierInstead != nullptr ? notifierInstead : &notifier;
    environment.launcher = &launcher;
    environment.shortcutsFolder = folder.at("shortcuts");
    environment.sessionLogAnalyzer = &sessionLog;
    environment.sessionLogExecutor = &inlineJobs;
    services.withoutTray = !withTray;
    services.withoutColorSchemePortal = true;
    app = std::make_unique<HalvernApplication>(std::move(services));
    QObject::connect(app.get(), &HalvernApplication::stepRan, [this](const QString& step) { steps.append(step); });
  }

  [[nodiscard]] std::size_t callsOf(const std::string& method) const { return engine->callsOf(method).size(); }

  halvern_platform::ManualClock clock;
  halvern_ui::testing::ManualScheduler scheduler{clock};
  halvern_platform::testing::TempTree folder;
  halvern_ui::testing::RecordingLogSink journal;
  halvern_ui::testing::RecordingNotifier notifier;
  halvern_ui::testing::RecordingLauncher launcher;
  halvern_ui::testing::ScriptedSessionLogAnalyzer sessionLog;
  halvern_ui::testing::InlineJobExecutor inlineJobs;
  std::unique_ptr<halvern_ui::UserDefaults> defaults;
  FakeMonitorEngine* engine = nullptr;
  // Before the application, which reports its last steps as it ends.
  QStringList steps;
  std::unique_ptr<HalvernApplication> app;
};

// Every QML warning fails, but the offscreen platform's word that it cannot raise a window.
inline void expectNoWarnings(halvern_ui::testing::ViewHarness& harness) {
  const QStringList warnings = harness.takeWarnings().filter(QRegularExpression("^(?!This plugin does not support raise)"));
  EXPECT_TRUE(warnings.empty()) << warnings.join('\n').toStdString();
}

// Each workspace tab with the keys of its views, in the order the tab offers them.
struct WorkspaceViews {
  int tab;
  const char* item;
  std::vector<const char*> keys;
};
inline const std::vector<WorkspaceViews>& workspaceViews() {
  static const std::vector<WorkspaceViews> views = {
      {1, "activityTab", {"overview", "history", "timeline", "storage"}},
      {2, "agentsTab", {"tarnel", "aiAgents"}},
      {3, "systemTab", {"sensors", "persistence", "diagnostics", "fleet"}}};
  return views;
}

}  // namespace halvern_app::testing
