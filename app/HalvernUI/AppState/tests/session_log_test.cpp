// The session-log analysis: the noise patterns over a scripted log, the journal reader
// over journal files that systemd-journal-remote builds from export-format text, this
// machine's live journal where it has one, and the state's use of an injected source.
#include <gtest/gtest.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <thread>

#include "halvern/app/application_id.h"
#include "halvern/platform/command_runner.h"
#include "halvern/ui/appstate/app_diagnostics.h"
#include "test_support.h"

namespace halvern_ui {
namespace {

using testing::StateRig;

// Hands over its entries, then fails when told to.
class ScriptedLogSource final : public LogSource {
 public:
  // The window is noted before anything is handed over, so a test can check it even when the read
  // fails. A set failure is returned only after all the entries were delivered, so the caller has
  // already seen them when the error arrives.
  std::expected<void, std::string> readEntries(
      int windowMinutes, const std::function<void(const SessionLogEntry&)>& onEntry) override {
    windowsAsked.push_back(windowMinutes);
    for (const auto& entry : entries) onEntry(entry);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  std::vector<SessionLogEntry> entries;
  std::optional<std::string> failure;
  std::vector<int> windowsAsked;
};

// hasMessage keeps its default here; the table case that needs an entry without a message builds
// SessionLogEntry itself.
SessionLogEntry entry(std::string subsystem, std::string category, std::string message) {
  return SessionLogEntry{.subsystem = std::move(subsystem),
                         .category = std::move(category),
                         .message = std::move(message)};
}

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. The conditional on the return line then keeps a failed summary from being dereferenced,
// and the empty string matches no expected fingerprint.
std::string fingerprintOf(std::vector<SessionLogEntry> entries, int minutes = 6) {
  ScriptedLogSource source;
  source.entries = std::move(entries);
  auto summary = analyzeSessionLog(source, minutes);
  EXPECT_TRUE(summary) << summary.error();
  return summary ? summary->fingerprint() : "";
}

const std::string kApp(halvern_app::kApplicationId);

// Fingerprint order: window, notification entries, notification failures, GPU driver,
// non-active window, cursor/input method, permission, view bridge, invalid identifiers.
struct PatternCase {
  // Names the case in the failure output, since all cases share one assertion.
  const char* what;
  SessionLogEntry entry;
  // Nine numbers joined by colons, in the order given above. "6:1:0:0:0:0:1:0:0" reads as a
  // six-minute window, one notification entry and one permission entry. Notification failures and
  // the view bridge stay 0 in every case of the table.
  const char* fingerprint;
};

// Most patterns stand beside a near miss that must count nothing. XCB and Wayland errors match in
// any case, while the Mesa, RHI and D-Bus error texts must match exactly. The input-method
// category also covers names below it after a dot, but not methodsX or its parent. It is
// exclusive: "failed to load driver" under it adds nothing to the GPU count, whereas a notifier
// entry may raise two counters.
TEST(SessionLogAnalysis, ThePatterns) {
  const std::vector<PatternCase> cases = {
      {"input method", entry("qt.qpa.input.methods", "", "x"), "6:0:0:0:0:1:0:0:0"},
      {"below input method, exclusive", entry("qt.qpa.input.methods.serialize", "", "failed to load driver"),
       "6:0:0:0:0:1:0:0:0"},
      {"input method's neighbour", entry("qt.qpa.input.methodsX", "", "x"), "6:0:0:0:0:0:0:0:0"},
      {"input method's parent", entry("qt.qpa.input", "", "x"), "6:0:0:0:0:0:0:0:0"},
      {"XCB BadWindow, any case", entry("qt.qpa.xcb", "", "qxcbconnection: xcb error: 3 (badwindow), seq"),
       "6:0:0:0:0:0:0:0:1"},
      {"XCB BadDrawable", entry("", "", "QXcbConnection: XCB error: 9 (BadDrawable)"), "6:0:0:0:0:0:0:0:1"},
      {"XCB other error", entry("", "", "QXcbConnection: XCB error: 8 (BadMatch)"), "6:0:0:0:0:0:0:0:0"},
      {"BadWindow alone", entry("", "", "error (BadWindow)"), "6:0:0:0:0:0:0:0:0"},
      {"Wayland", entry("", "", "WL_DISPLAY@1: error 0: INVALID OBJECT 12"), "6:0:0:0:0:0:0:0:1"},
      {"Wayland other", entry("", "", "wl_display@1: error 1: no memory"), "6:0:0:0:0:0:0:0:0"},
      {"notifier entry", entry(kApp, "notifications", "Notify"), "6:1:0:0:0:0:0:0:0"},
      {"notifier's category elsewhere", entry("other", "notifications", "Notify"), "6:0:0:0:0:0:0:0:0"},
      {"one entry, two counters", entry(kApp, "notifications", "org.freedesktop.DBus.Error.AccessDenied"),
       "6:1:0:0:0:0:1:0:0"},
      {"a non-message entry", SessionLogEntry{.hasMessage = false, .subsystem = "qt.qpa.input.methods",
                                              .category = "", .message = ""},
       "6:0:0:0:0:0:0:0:0"},
      {"Mesa", entry("", "", "MESA-LOADER: failed to open iris: x"), "6:0:0:1:0:0:0:0:0"},
      {"Mesa lower case", entry("", "", "mesa-loader: failed to open iris"), "6:0:0:0:0:0:0:0:0"},
      {"driver", entry("", "", "libEGL warning: failed to load driver: iris"), "6:0:0:1:0:0:0:0:0"},
      {"RHI", entry("", "", "Failed to create RHI (backend 2)"), "6:0:0:1:0:0:0:0:0"},
      {"RHI lower case", entry("", "", "failed to create rhi"), "6:0:0:0:0:0:0:0:0"},
      {"activation", entry("", "", "This plugin does not support QWindow::requestActivate()"),
       "6:0:0:0:1:0:0:0:0"},
      {"activation near miss", entry("", "", "does not support QWindow::raise()"), "6:0:0:0:0:0:0:0:0"},
      {"access denied", entry("", "", "org.freedesktop.DBus.Error.AccessDenied: no"), "6:0:0:0:0:0:1:0:0"},
      {"portal refusal", entry("", "", "org.freedesktop.portal.Error.NotAllowed"), "6:0:0:0:0:0:1:0:0"},
      {"refusal lower case", entry("", "", "org.freedesktop.dbus.error.accessdenied"), "6:0:0:0:0:0:0:0:0"},
      // The application's own events, as the mirror writes them, are in the engine's store
      // already: neither the analysis's findings nor any other event counts again.
      {"mirrored permission failure", entry(kApp, "diag.ui", "notification-permission-request-failed x"),
       "6:0:0:0:0:0:0:0:0"},
      {"mirrored event with a pattern's words",
       entry(kApp, "diag.persistence", "history-load-failed x error=org.freedesktop.DBus.Error.AccessDenied"),
       "6:0:0:0:0:0:0:0:0"},
      {"the same words from another subsystem's diag category",
       entry("other", "diag.ui", "x org.freedesktop.DBus.Error.AccessDenied"), "6:0:0:0:0:0:1:0:0"},
      {"mirrored finding", entry(kApp, "diag.ui",
                                 "session-log-metal-error The journal recorded a GPU driver load failure "
                                 "in this session. count=1 failed to load driver"),
       "6:0:0:0:0:0:0:0:0"},
      {"mirrored analysis failure", entry(kApp, "diag.ui",
                                          "session-log-analysis-failed Failed to inspect the journal for "
                                          "the current app session. error=org.freedesktop.DBus.Error.AccessDenied"),
       "6:0:0:0:0:0:0:0:0"},
  };
  // Each case is analyzed alone through a fresh source, so no count carries over from one case to
  // the next.
  for (const auto& c : cases) EXPECT_EQ(fingerprintOf({c.entry}), c.fingerprint) << c.what;
  // An empty log is a success with zero counts, not an error.
  EXPECT_EQ(fingerprintOf({}), "6:0:0:0:0:0:0:0:0");
}

TEST(SessionLogAnalysis, TheWindowIsAtLeastAMinuteAndAFailureGivesNoCounts) {
  // Zero and negative windows are both raised to one minute, and the raised value must reach the
  // source as well as the summary.
  for (int minutes : {0, -3}) {
    ScriptedLogSource source;
    auto summary = analyzeSessionLog(source, minutes);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->windowMinutes, 1);
    EXPECT_EQ(source.windowsAsked, std::vector<int>{1});
  }
  // The source delivers an entry that would count before it fails. The result must still be an
  // error carrying the source's own text, not a summary with partial counts.
  ScriptedLogSource failing;
  failing.entries = {entry("qt.qpa.input.methods", "", "x")};
  failing.failure = "journal read: Bad message";
  SourcedSessionLogAnalyzer analyzer(failing);
  auto summary = analyzer.analyzeCurrentProcess(6);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "journal read: Bad message");
}

TEST(SessionLogAnalysis, QtMessagesKeepTheirCategoryAndPriority) {
  // The numbers are syslog levels, where lower is graver: 7 debug, 6 informational, 4 warning, 3
  // error, 2 critical. Qt's critical therefore maps to syslog's error, and only a fatal message
  // becomes critical.
  const std::vector<std::pair<QtMsgType, int>> priorities = {
      {QtDebugMsg, 7}, {QtInfoMsg, 6}, {QtWarningMsg, 4}, {QtCriticalMsg, 3}, {QtFatalMsg, 2}};
  for (const auto& [type, priority] : priorities) {
    const QtJournalMessage e = qtMessageJournalEntry(type, "qt.qpa.xcb", "m");
    EXPECT_EQ(e.priority, priority) << type;
    EXPECT_EQ(e.category, "qt.qpa.xcb");
    EXPECT_EQ(e.message, "m");
  }
}

// ---- The journal --------------------------------------------------------------------

std::string bootId() {
  sd_id128_t id{};
  EXPECT_GE(sd_id128_get_boot(&id), 0);
  // The buffer holds 32 hex digits and the terminator. sd_id128_to_string returns that same
  // buffer, and the return value copies it into a string before the array goes away.
  char text[SD_ID128_STRING_MAX];
  return sd_id128_to_string(id, text);
}

// One entry in the journal's export format; binary carries MESSAGE in the binary form.
struct ExportEntry {
  // Counted back from the moment exportText runs, so larger is older.
  std::int64_t secondsAgo;
  std::string pid;
  std::string boot;
  // Written as plain KEY=value lines, so a value must not contain a newline; bytes that do not fit
  // this form go into binaryMessage.
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> binaryMessage = std::nullopt;
};

std::string exportText(const std::vector<ExportEntry>& entries) {
  // Wall-clock time in microseconds, the journal's own unit. It is read once, so the distances
  // between entries are exactly those the test gave.
  const auto nowUsec = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  std::string out;
  // Starts at one second and rises by one millisecond per entry whatever secondsAgo says, so list
  // the entries oldest first to keep both clocks in the same order.
  std::int64_t monotonic = 1'000'000;
  for (const auto& e : entries) {
    out += "__REALTIME_TIMESTAMP=" + std::to_string(nowUsec - e.secondsAgo * 1'000'000) + "\n";
    out += "__MONOTONIC_TIMESTAMP=" + std::to_string(monotonic += 1000) + "\n";
    // Names with a leading underscore are set by journald itself and cannot be sent by a client. A
    // chosen pid or boot therefore needs a built file rather than a write to the live journal.
    out += "_BOOT_ID=" + e.boot + "\n_PID=" + e.pid + "\n_TRANSPORT=journal\n";
    for (const auto& [key, value] : e.fields) out += key + "=" + value + "\n";
    if (e.binaryMessage) {
      out += "MESSAGE\n";
      // The binary form is the field name alone on its line, the length as 64 bits with the lowest
      // byte first, the bytes, then a newline the length leaves out. A 28-byte message gives 1C
      // followed by seven zero bytes.
      std::uint64_t size = e.binaryMessage->size();
      for (int i = 0; i < 8; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
      out += *e.binaryMessage + "\n";
    }
    // The blank line ends the entry; without it the next entry's fields would run into this one.
    out += "\n";
  }
  return out;
}

class SessionJournalFiles : public ::testing::Test {
 protected:
  // A failed ASSERT in here leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void build(const std::vector<ExportEntry>& entries) {
    // The tool usually lies in systemd's own folder outside the usual PATH, hence the explicit
    // search list.
    const auto tool = halvern_platform::find_program("systemd-journal-remote",
                                                     "/usr/lib/systemd:/lib/systemd:/usr/bin:/bin");
    ASSERT_TRUE(tool) << "systemd-journal-remote is missing (scripts/packages.txt)";
    dir_.write("own.export", exportText(entries));
    journal_ = dir_.at("own.journal");
    halvern_platform::SystemCommandRunner runner;
    auto built = runner.run({.argv = {*tool, "--output=" + journal_, dir_.at("own.export")},
                             .timeout = std::chrono::seconds(60)});
    // A tool that could not be run and one that ended with a bad status are reported apart, the
    // second with its stderr.
    ASSERT_TRUE(built) << built.error().message;
    ASSERT_TRUE(built->status.success()) << built->status.text() << ": " << built->stderr_text;
  }

  halvern_platform::testing::TempTree dir_;
  // Empty until build() has run.
  std::string journal_;
  const std::string boot_ = bootId();
  const std::string otherBoot_ = "d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4";
};

// The first three entries each break one condition: 400 s is beyond the 360 s window, then another
// pid, then another boot. All three carry driver-failure text, so one that slipped through would
// also show in the GPU count.
TEST_F(SessionJournalFiles, OnlyThisProcessOfThisBootWithinTheWindow) {
  const std::string pid = "4242";
  const auto message = [](std::string text) { return std::pair<std::string, std::string>{"MESSAGE", text}; };
  ASSERT_NO_FATAL_FAILURE(build({
      {.secondsAgo = 400, .pid = pid, .boot = boot_, .fields = {message("failed to load driver: early")}},
      {.secondsAgo = 200, .pid = "4343", .boot = boot_, .fields = {message("failed to load driver: other pid")}},
      {.secondsAgo = 200, .pid = pid, .boot = otherBoot_, .fields = {message("failed to load driver: old boot")}},
      {.secondsAgo = 120, .pid = pid, .boot = boot_,
       .fields = {{"QT_CATEGORY", "qt.qpa.input.methods"}, {"SYSLOG_IDENTIFIER", "Halvern"}, message("ibus")}},
      {.secondsAgo = 100, .pid = pid, .boot = boot_,
       .fields = {{"HALVERN_LOG_SUBSYSTEM", kApp}, {"HALVERN_LOG_CATEGORY", "notifications"},
                  {"QT_CATEGORY", "qt.qpa.input.methods"}, message("Notify")}},
      {.secondsAgo = 90, .pid = pid, .boot = boot_, .fields = {{"SYSLOG_IDENTIFIER", "Halvern"}}},
      {.secondsAgo = 30, .pid = pid, .boot = boot_, .fields = {{"SYSLOG_IDENTIFIER", "Halvern"}},
       .binaryMessage = std::string("failed to load driver \xFF\xFE end")},
  }));
  JournalLogSource source({journal_}, 4242, boot_);
  std::vector<SessionLogEntry> seen;
  ASSERT_TRUE(source.readEntries(6, [&](const SessionLogEntry& e) { seen.push_back(e); }));
  ASSERT_EQ(seen.size(), 4u);
  // The subsystem comes from HALVERN_LOG_SUBSYSTEM first, then QT_CATEGORY, then
  // SYSLOG_IDENTIFIER. The entries seen at 0, 1 and 2 cover one step of that order each.
  EXPECT_EQ(seen[0].subsystem, "qt.qpa.input.methods");
  EXPECT_EQ(seen[0].message, "ibus");
  EXPECT_EQ(seen[1].subsystem, kApp);
  EXPECT_EQ(seen[1].category, "notifications");
  // An entry without a MESSAGE field is still handed over, marked as having none.
  EXPECT_FALSE(seen[2].hasMessage);
  EXPECT_EQ(seen[2].subsystem, "Halvern");
  // FF and FE never occur in UTF-8, so each becomes one replacement character, EF BF BD.
  EXPECT_EQ(seen[3].message, "failed to load driver \xEF\xBF\xBD\xEF\xBF\xBD end");

  auto summary = analyzeSessionLog(source, 6);
  ASSERT_TRUE(summary) << summary.error();
  // "Notify" gives the notification count, the binary message the GPU count and "ibus" the cursor
  // count. "Notify" also has the input-method QT_CATEGORY, but its own subsystem wins, so the
  // cursor count stays at 1.
  EXPECT_EQ(summary->fingerprint(), "6:1:0:1:0:1:0:0:0");
  // One minute back, only the last entry is read.
  summary = analyzeSessionLog(source, 1);
  ASSERT_TRUE(summary) << summary.error();
  // The last entry is 30 s old and the one before it 90 s, on either side of the 60 s limit.
  EXPECT_EQ(summary->fingerprint(), "1:0:0:1:0:0:0:0:0");
}

TEST_F(SessionJournalFiles, AFolderWithoutJournalFilesFails) {
  // An existing folder without journal files and a path that does not exist fail differently: the
  // first has a fixed message, the second only a fixed prefix.
  dir_.make_directory("empty");
  JournalLogSource source({dir_.at("empty")});
  auto summary = analyzeSessionLog(source, 6);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "No journal files are readable for this user.");

  JournalLogSource missing({dir_.at("absent.journal")});
  summary = analyzeSessionLog(missing, 6);
  ASSERT_FALSE(summary);
  EXPECT_TRUE(summary.error().starts_with("open the journal: ")) << summary.error();
}

TEST(SessionJournalLive, AnInputMethodWarningOfThisProcessCounts) {
  std::error_code ec;
  // The error_code overload makes a failed lookup count as absent instead of throwing.
  if (!std::filesystem::exists("/run/systemd/journal/socket", ec)) {
    GTEST_SKIP() << "no journal socket at /run/systemd/journal/socket: journald does not run here";
  }
  JournalLogSource source;
  // Other entries of this process may already lie in the window, so the test looks for a rise over
  // this count rather than for a fixed number.
  auto before = analyzeSessionLog(source, 6);
  if (!before) GTEST_SKIP() << "this user cannot read the journal: " << before.error();
  JournalLogSink sink;
  sink.write(qtMessageJournalEntry(QtWarningMsg, "qt.qpa.input.methods", "session-log test warning"));
  QElapsedTimer waited;
  waited.start();
  while (true) {
    // The journal takes the entry in asynchronously, so the analysis is repeated every 100 ms
    // until the count rises or five seconds have passed.
    auto after = analyzeSessionLog(source, 6);
    ASSERT_TRUE(after) << after.error();
    if (after->cursorUiEntries > before->cursorUiEntries) break;
    ASSERT_LT(waited.elapsed(), 5000) << "the warning did not reach the journal within 5 s";
    QThread::msleep(100);
  }
}

// ---- The state over an injected source ---------------------------------------------------

TEST(SessionLogState, AForcedLoadReadsTheSourceAndRecordsEachFingerprintOnce) {
  ScriptedLogSource source;
  // More entries than the 50 passed to loadDiagnostics below; the summary must still count all
  // 120.
  source.entries.assign(120, entry("qt.qpa.input.methods", "", "x"));
  StateRig<> rig({}, nullptr, false, [&](AppStateEnvironment& environment) {
    // The rig installs its scripted analyzer, which has to be cleared for the state to use the
    // injected source.
    environment.sessionLogAnalyzer = nullptr;
    environment.sessionLogSource = &source;
  });
  // Both forced loads read the source, yet the unchanged fingerprint is recorded as an event only
  // once.
  for (int i = 0; i < 2; ++i) {
    rig.state->loadDiagnostics(true, 50);
    rig.scheduler.runDue();
  }
  EXPECT_EQ(source.windowsAsked, (std::vector<int>{6, 6}));
  ASSERT_TRUE(rig.state->sessionLogSummary());
  EXPECT_EQ(rig.state->sessionLogSummary()->cursorUiEntries, 120);
  std::vector<std::string> types;
  for (const auto& event : testing::recordedEvents(*rig.engine)) types.push_back(event.event_type);
  EXPECT_EQ(types, std::vector<std::string>{"session-log-cursor-noise"});

  // Unreadable: the journal is unavailable, the diagnostics themselves loaded.
  source.failure = "No journal files are readable for this user.";
  rig.state->loadDiagnostics(true, 50);
  rig.scheduler.runDue();
  EXPECT_FALSE(rig.state->diagnosticsLoadError());
  EXPECT_EQ(rig.state->sessionLogAnalysisError(), "No journal files are readable for this user.");
}

TEST(SessionLogState, TheNotifierNotesEachCallByItsMethodOnly) {
  testing::RecordingLogSink sink;
  // No connection of this name exists, so the calls reach no bus, and the test needs none; they
  // are noted all the same.
  DBusNotifier notifier(QDBusConnection(QStringLiteral("never-connected")), kApp);
  notifier.setLogSink(&sink);
  notifier.post("id", "secret title", "secret body", [](const std::optional<std::string>&) {});
  notifier.checkAuthorization([](const std::optional<std::string>&) {});
  // Without this check an empty sink would pass the loop below unseen.
  ASSERT_FALSE(sink.entries.empty());
  for (const auto& e : sink.entries) {
    // Whole messages are compared, so a title or body added to the method name would fail here.
    EXPECT_TRUE(e.message == "GetCapabilities" || e.message == "Notify" || e.message == "GetServerInformation")
        << e.message;
    EXPECT_EQ(e.subsystem, kApp);
    EXPECT_EQ(e.category, "notifications");
    EXPECT_EQ(e.priority, 7);
  }
}

}  // namespace
}  // namespace halvern_ui
