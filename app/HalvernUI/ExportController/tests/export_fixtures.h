// Fixtures of the export tests: a snapshot and a diagnostics page written by the engine's
// own export writers, holding names, URLs, socket paths and home paths; a controller over
// the fake engine with a scripted save panel; a settings store in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/bridge/testing/fake_monitor_engine.h"
#include "halvern/diagnostics/event.h"
#include "halvern/ffi/records.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/exportcontroller/testing/scripted_save_panel.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {

using halvern_bridge::testing::FakeMonitorEngine;

// 2023-11-14, in milliseconds since the epoch.
inline constexpr std::uint64_t kNowMillis = 1'700'000'000'000;

// Sets just what every process needs; the other fields keep their defaults, and callers add the
// private ones.
inline halvern_model::ComponentSnapshot processComponent(std::uint32_t pid, std::string title) {
  halvern_model::ComponentSnapshot component;
  component.kind = halvern_model::ComponentKind::Process;
  component.title = std::move(title);
  component.process_id = pid;
  return component;
}

// One editor with a process and a browser tab, a terminal session and the frontmost
// window: every kind of private text the engine's snapshot carries.
inline halvern_model::SystemSnapshot privateSnapshot() {
  halvern_model::SystemSnapshot snapshot;
  snapshot.sequence = 42;
  snapshot.captured_at_millis = kNowMillis;
  snapshot.host.frontmost_app_name = "Editor";
  // The same title stands in the host, in the editor entity and in an event of privateEvents, so a
  // test can search for one string across the whole bundle.
  snapshot.host.frontmost_window_title = "salary-review.txt - Editor";

  halvern_model::EntitySnapshot editor;
  // privateEvents uses this id too, which ties its frontmost event to this entity.
  editor.entity_id = "app:org.example.Editor";
  editor.display_name = "Editor";
  editor.executable_path = "/usr/bin/editor";
  editor.active_window_title = "salary-review.txt - Editor";
  // 12.5 has an exact binary form, so its text shows no rounding digits.
  editor.friction.total_score = 12.5f;
  auto process = processComponent(4242, "editor");
  // One file in two shapes: a file URL here, and a plain path inside the command line below.
  process.detail = "file:///home/alice/notes/plan.md";
  process.executable_path = "/usr/bin/editor";
  process.command_line = "/usr/bin/editor --open /home/alice/notes/plan.md";
  // Ends in a slash, while the session's workspace_path names the same folder without one, so both
  // spellings occur.
  process.cwd = "/home/alice/projects/halvern/";
  process.user = "alice";
  process.launched_by = "bash (pid 4200)";
  editor.components.push_back(process);
  halvern_model::ComponentSnapshot tab;
  tab.kind = halvern_model::ComponentKind::AdapterContext;
  // Holds a host, a port, a path and a query with a user name, each a part that filtering may
  // treat differently. The adapter context repeats the URL under a key of its own.
  tab.title = "https://mail.example.com:8443/inbox?user=alice";
  tab.detail = "cache in /run/user/1000/editor";
  halvern_model::AdapterContextSnapshot context;
  context.kind = halvern_model::AdapterContextKind::ChromiumTab;
  context.url = "https://mail.example.com:8443/inbox?user=alice";
  context.session_id = "b6f1c2";
  // A socket path in the middle of a sentence, not as a field's whole value.
  context.status = "listening on /run/user/1000/editor.sock";
  context.ports = {"TCP 127.0.0.1:9222 (LISTEN)"};
  // The context must be complete here: assigning it copies, as do the push_back calls for the tab
  // and the editor that follow.
  tab.adapter_context = context;
  editor.components.push_back(tab);
  snapshot.entities.push_back(editor);

  halvern_model::TarnelSessionSummary session;
  session.id = "session:s-1";
  session.session_id = "s-1";
  session.title = "Refactor exports";
  session.workspace_path = "/home/alice/projects/halvern";
  // A path under root's home, which does not start with /home as the others do.
  session.repo_root = "/root/src/halvern";
  // Built at run time because the temporary folder differs between machines, for example when
  // TMPDIR is set.
  session.last_active = "wrote " + (std::filesystem::temp_directory_path() / "halvern-scratch/out.log").string();
  snapshot.tarnel_sessions.push_back(session);
  return snapshot;
}

inline std::string privateSnapshotText() { return halvern_model::export_snapshot_json(privateSnapshot()); }

// A plain event and two sensitive ones, one of them with fields in several shapes.
inline std::vector<halvern_diagnostics::DiagnosticsEvent> privateEvents() {
  using halvern_diagnostics::DiagnosticsEvent;
  using halvern_diagnostics::DiagnosticsLevel;
  using halvern_diagnostics::DiagnosticsSubsystem;
  DiagnosticsEvent plain;
  plain.id = "diag-1";
  // The three events lie one second apart and end at kNowMillis, oldest first.
  plain.timestamp_millis = kNowMillis - 2000;
  plain.level = DiagnosticsLevel::Warn;
  plain.subsystem = DiagnosticsSubsystem::Persistence;
  plain.event_type = "history-write-slow";
  plain.message = "History write took 900 ms.";
  // sensitive is left unset although the path lies in a home folder, so this event's private text
  // is known by its content alone.
  plain.fields = {{"path", "/home/alice/.local/share/halvern/history.db"}, {"millis", "900"}};
  DiagnosticsEvent frontmost;
  frontmost.id = "diag-2";
  frontmost.timestamp_millis = kNowMillis - 1000;
  frontmost.event_type = "frontmost-changed";
  frontmost.entity_id = "app:org.example.Editor";
  frontmost.message = "Frontmost is salary-review.txt - Editor";
  // Four shapes of value: a window title, a command line, a URL with a port, and harmless words
  // that show what happens to ordinary text in a sensitive event.
  frontmost.fields = {{"window_title", "salary-review.txt - Editor"},
                      {"command_line", "/usr/bin/editor --open /home/alice/plan.md"},
                      {"endpoint", "http://127.0.0.1:9222/json/list"},
                      {"note", "plain words"}};
  frontmost.sensitive = true;
  DiagnosticsEvent opened;
  opened.id = "diag-3";
  opened.timestamp_millis = kNowMillis;
  opened.level = DiagnosticsLevel::Error;
  opened.subsystem = DiagnosticsSubsystem::Ui;
  opened.event_type = "open-failed";
  // This event has no fields, so its private path stands in the message only.
  opened.message = "failed to open /home/alice/plan.md";
  opened.sensitive = true;
  return {plain, frontmost, opened};
}

inline std::string privateEventsText() { return halvern_diagnostics::indented_json(privateEvents()); }

// A process whose arguments other texts quote: its entity's summary line, an event's
// message; each quote carries "nightly", an argument of the process only.
inline constexpr const char* kQuotedCommandLine = "tool16 -c import time; time.sleep(600) --queue=nightly";

// Extends privateSnapshot, so what tests expect of the editor still holds.
inline halvern_model::SystemSnapshot commandSnapshot() {
  halvern_model::SystemSnapshot snapshot = privateSnapshot();
  halvern_model::EntitySnapshot tool;
  tool.entity_id = "process:tool16";
  tool.display_name = "tool16";
  auto process = processComponent(4343, "tool16");
  process.detail = kQuotedCommandLine;
  process.command_line = kQuotedCommandLine;
  tool.components.push_back(process);
  // Added last: the editor stays the first entity, the one a history summary would report as the
  // top.
  snapshot.entities.push_back(tool);
  return snapshot;
}

// Meant to go with commandSnapshot, which holds the command line that the added event quotes.
inline std::vector<halvern_diagnostics::DiagnosticsEvent> commandEvents() {
  auto events = privateEvents();
  halvern_diagnostics::DiagnosticsEvent started;
  started.id = "diag-4";
  started.timestamp_millis = kNowMillis;
  started.event_type = "process-started";
  // Repeats kQuotedCommandLine by hand, so the two must change together. The event has no
  // command_line field and no sensitive mark: the quote can be found only by comparing it with the
  // snapshot's process.
  started.message = "Started tool16 -c import time; time.sleep(600) --queue=nightly";
  events.push_back(started);
  return events;
}

// Uses lstat, so a link reports its own mode and not its target's. A missing path gives 0.
inline unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // Drops the file type bits and keeps the permission and special bits: a folder's 040700 becomes
  // 0700.
  return st.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty has to check existence first.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reports no login item and accepts each change without doing anything, so the settings store can
// be built without touching the real session.
class NoLoginItems final : public LoginItemService {
 public:
  LoginItemStatus status() override { return LoginItemStatus::notRegistered; }
  std::expected<void, QString> registerItem() override { return {}; }
  std::expected<void, QString> unregisterItem() override { return {}; }
};

// The fake engine answering with the fixtures, a controller over it, a panel and a
// settings store in temporary folders.
struct ExportRig {
  ExportRig() {
    // Set before the bridge and the controller are built on this clock, so neither sees another
    // time.
    clock.set_realtime(std::chrono::milliseconds(kNowMillis));
    auto owned = std::make_unique<FakeMonitorEngine>();
    // Taken before ownership moves into the bridge. Tests use it to change answers or inspect the
    // fake, and it is valid only as long as the bridge lives.
    engine = owned.get();
    engine->answers.texts["exportSnapshotJson"] = privateSnapshotText();
    engine->answers.texts["exportDiagnosticsQueryJson"] = privateEventsText();
    bridge = std::make_unique<halvern_bridge::EngineBridge>(std::move(owned), clock);
    controller = std::make_unique<ExportController>(*bridge, clock);
    controller->setSavePanel(&panel);
    // The callback does nothing.
    defaults = std::make_unique<UserDefaults>(folder.at("defaults"), [](const std::string&) {});
    SettingsStoreServices services;
    services.loginItems = std::make_unique<NoLoginItems>();
    services.applicationFolder = folder.at("app");
    // Reports success without removing a key anywhere.
    services.removeReputationKey = [] { return true; };
    settings = std::make_unique<SettingsStore>(*defaults, std::move(services));
  }

  [[nodiscard]] std::filesystem::path at(std::string_view relative) const { return folder.at(relative); }

  // Members are destroyed in reverse order: settings before the defaults it was built on, the
  // controller before its bridge, and the clock last. Reordering them would break that.
  halvern_platform::ManualClock clock;
  halvern_platform::testing::TempTree folder;
  FakeMonitorEngine* engine = nullptr;
  std::unique_ptr<halvern_bridge::EngineBridge> bridge;
  std::unique_ptr<ExportController> controller;
  ScriptedSavePanel panel;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<SettingsStore> settings;
};

}  // namespace halvern_ui::testing
