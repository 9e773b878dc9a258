// The health section: its words, subtitles, cards, rows and switcher line as functions of
// their inputs, and the section offscreen over the fake engine waiting, degraded and
// full, with outside texts drawn literally. Light and dark screenshots, also at the
// window's smallest size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <cmath>
#include <QQuickWindow>

#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "halvern/ui/diagnostics/health_section.h"
#include "halvern/ui/diagnostics/health_section_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "diagnostics_window.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"
#include "view_items.h"

namespace halvern_ui::diagnostics {
namespace {

using halvern_ui::testing::kNowMillis;

// The wording tests fill a HealthInputs by hand, pass it to free functions and compare whole
// strings, so they need neither an engine nor a window. The rebuild test changes the app state and
// lets the event loop deliver the result to a HealthSectionModel. The view tests load the
// diagnostics window, change the same kind of state, settle, and read back the texts of the
// visible items. Ages in the wording tests are measured from the fixed time below, while the view
// tests use kNowMillis, so offsets must be taken from the clock that belongs to the test.
constexpr std::uint64_t kHealthNow = 1'700'000'000'000;

// Only the clock is set. Everything else keeps its default, so a test starts with no journal
// summary, no retained errors and no events, and each expected word follows from the fields the
// test sets itself.
HealthInputs healthBase() {
  HealthInputs in;
  in.nowMillis = kHealthNow;
  return in;
}

// The window length is overwritten here whatever the caller passed. With the analysis placed 5000
// ms before now, each summary built this way ends its subtitle with "Journal analyzed 5s ago over
// last 6m".
HealthInputs healthWithSummary(SessionLogSummary summary) {
  HealthInputs in = healthBase();
  summary.windowMinutes = 6;
  in.sessionLog = summary;
  in.lastSessionLogAnalysis = Date(std::chrono::milliseconds(kHealthNow - 5000));
  return in;
}

halvern_bindings::DiagnosticsEvent healthEvent(std::string type, std::string message,
                                               std::vector<halvern_bindings::DiagnosticsField> fields) {
  halvern_bindings::DiagnosticsEvent e;
  e.event_type = std::move(type);
  e.message = std::move(message);
  e.fields = std::move(fields);
  return e;
}

// Title and subtitle are checked from the same inputs, because both have to agree on whether the
// last error is still recent.
TEST(HealthSectionWords, DiagnosticsWordAndSubtitle) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> lastErrorMillis;
    std::uint32_t errors;
    std::uint32_t warns;
    std::int64_t recentWarnings;
    const char* word;
    const char* subtitle;
  };
  // The rows sit on both sides of each limit. An error 600,000 ms old is still active, and one
  // millisecond more makes it stale if an error is retained. With none retained, an old error
  // reads "Clean" and gives only its age. A time 5 s ahead of now counts as recent, so the
  // unsigned difference must not be allowed to wrap into a huge age. 25 recent warnings give
  // "Watch", while 24 give "Quiet" or "Clean" depending on whether warnings are retained.
  const Case cases[] = {
      {"exactly ten minutes", kHealthNow - 600'000, 1, 0, 0, "Degraded", "disk full"},
      {"a millisecond more", kHealthNow - 600'001, 1, 0, 0, "Stale",
       "No active diagnostics error, but stale retained errors still exist."},
      {"ahead of now", kHealthNow + 5000, 0, 0, 0, "Degraded", "disk full"},
      {"24 recent warnings", std::nullopt, 0, 3, 24, "Quiet", "No recent diagnostics errors · Diagnostics not loaded yet"},
      {"24 without warnings", std::nullopt, 0, 0, 24, "Clean", "No recent diagnostics errors · Diagnostics not loaded yet"},
      {"25 recent warnings", std::nullopt, 0, 0, 25, "Watch", "25 warning-level events in the recent diagnostics window"},
      {"an old error, none retained", kHealthNow - 3'600'000, 0, 0, 0, "Clean",
       "Most recent diagnostics error was 1h ago"},
  };
  for (const auto& c : cases) {
    HealthInputs in = healthBase();
    in.overview.last_error_millis = c.lastErrorMillis;
    // The message is set in every row, including those without an error time, which shows that a
    // message alone is never enough to reach the subtitle.
    in.overview.last_error_message = "disk full";
    in.overview.error_count = c.errors;
    in.overview.warn_count = c.warns;
    in.recentWarningCount = c.recentWarnings;
    EXPECT_EQ(diagnosticsHealthTitle(in), c.word) << c.what;
    EXPECT_EQ(diagnosticsHealthSubtitle(in), c.subtitle) << c.what;
  }
  // The error card's subtitle falls through three stages on one object: the age of the last error,
  // then the stale wording once errors are retained, then the time of the last query when neither
  // an error time nor a count is left.
  HealthInputs old = healthBase();
  old.overview.last_error_millis = kHealthNow - 3'600'000;
  EXPECT_EQ(diagnosticsErrorSubtitle(old), "last error 1h ago");
  old.overview.error_count = 2;
  EXPECT_EQ(diagnosticsErrorSubtitle(old), "stale retained errors exist, but none are active");
  old.overview.last_error_millis.reset();
  old.overview.error_count = 0;
  old.lastDiagnosticsQuery = Date(std::chrono::milliseconds(kHealthNow - 3000));
  EXPECT_EQ(diagnosticsErrorSubtitle(old), "no recent errors · Diagnostics updated 3s ago");
}

TEST(HealthSectionWords, HistoryFailuresLeadTheDiagnosticsSubtitle) {
  HealthInputs in = healthBase();
  // This error is as recent as can be and would fill the subtitle by itself with "recent". It is
  // here so that the history failure has something to win against, while the title still comes
  // from the error.
  in.overview.last_error_millis = kHealthNow;
  in.overview.last_error_message = "recent";
  // The first event carries an error field but is not a history load event, so it is passed over.
  // The second is chosen ahead of the third because it comes earlier. Its error is empty, so the
  // text is built from the 12 quarantined rows instead.
  std::vector<halvern_bindings::DiagnosticsEvent> events = {
      healthEvent("snapshot-published", "other", {{"error", "not this"}}),
      healthEvent("history-loaded-with-quarantine", "loaded with quarantine", {{"error", ""}, {"quarantined_rows", "12"}}),
      healthEvent("history-load-failed", "later", {{"error", "second"}})};
  in.events = events;
  EXPECT_EQ(lastHistoryLoadFailure(in), "quarantined 12 incompatible row(s)");
  EXPECT_EQ(diagnosticsHealthSubtitle(in), "quarantined 12 incompatible row(s)");
  EXPECT_EQ(diagnosticsHealthTitle(in), "Degraded");
  // The vector is edited without being assigned to the inputs again, and the result changes: the
  // inputs refer to these events and do not copy them. The vector must therefore outlive the
  // inputs and must not reallocate. With zero rows the event's own message is the last resort.
  events[1].fields[1].value = "0";
  EXPECT_EQ(lastHistoryLoadFailure(in), "loaded with quarantine");
  // Of two fields with the same name the first one is used, and a filled error field comes before
  // any row count.
  events[1].fields = {{"error", "database locked"}, {"error", "second error"}};
  EXPECT_EQ(lastHistoryLoadFailure(in), "database locked");
  in.events = {};
  EXPECT_EQ(lastHistoryLoadFailure(in), std::nullopt);
}

TEST(HealthSectionWords, JournalAndPermissionWords) {
  struct Case {
    SessionLogSummary summary;
    const char* journal;
    const char* permissions;
  };
  // Each count is tried at its limit and just below it. 120 input-method entries read "Noisy" and
  // 119 "Quiet"; 3 invalid identifiers read "Investigate" and 2 do not, even beside a noisy count.
  // A single GPU failure is enough. For permissions, 5 requests read "Chatty", but one
  // notification failure reads "Denied" whatever the request count.
  const Case cases[] = {
      {{.cursorUiEntries = 119}, "Quiet", "Stable"},
      {{.cursorUiEntries = 120}, "Noisy", "Stable"},
      {{.invalidDisplayIdentifierCount = 2}, "Quiet", "Stable"},
      {{.cursorUiEntries = 120, .invalidDisplayIdentifierCount = 2}, "Noisy", "Stable"},
      {{.invalidDisplayIdentifierCount = 3}, "Investigate", "Stable"},
      {{.metalLoadFailures = 1}, "Investigate", "Stable"},
      // No journal entry stands for a cancelled view bridge: its count is not weighed.
      {{.viewBridgeCancellationCount = 1}, "Quiet", "Stable"},
      {{.tccAccessRequests = 4}, "Quiet", "Stable"},
      {{.tccAccessRequests = 5}, "Quiet", "Chatty"},
      {{.notificationAuthorizationFailures = 1}, "Quiet", "Denied"},
      {{.notificationAuthorizationFailures = 1, .tccAccessRequests = 9}, "Quiet", "Denied"},
  };
  for (const auto& c : cases) {
    const HealthInputs in = healthWithSummary(c.summary);
    EXPECT_EQ(unifiedLogHealthTitle(in), c.journal) << c.summary.fingerprint();
    EXPECT_EQ(permissionHealthTitle(in), c.permissions) << c.summary.fingerprint();
  }
  // The counts are different numbers where the subtitles could mix them up, and the 9
  // cancellations must appear in neither text. Designated initializers have to follow the order in
  // which the struct declares its fields, so moving a field there means reordering them here.
  const HealthInputs counted = healthWithSummary({.notificationAuthorizationFailures = 1, .metalLoadFailures = 1,
                                            .cursorUiEntries = 7, .tccAccessRequests = 4,
                                            .viewBridgeCancellationCount = 9, .invalidDisplayIdentifierCount = 2});
  EXPECT_EQ(unifiedLogHealthSubtitle(counted),
            "7 input-method entries, 1 GPU driver errors, 2 invalid window identifiers · "
            "Journal analyzed 5s ago over last 6m");
  EXPECT_EQ(permissionHealthSubtitle(counted),
            "4 permission refusals, 1 notification failures · Journal analyzed 5s ago over last 6m");

  // No summary and no error together mean that the first analysis is still to come, which has its
  // own words and is not reported as a quiet journal.
  HealthInputs waiting = healthBase();
  EXPECT_EQ(unifiedLogHealthTitle(waiting), "Pending");
  EXPECT_EQ(unifiedLogHealthSubtitle(waiting), "Journal analysis is starting\u2026");
  EXPECT_EQ(permissionHealthTitle(waiting), "Pending");
  EXPECT_EQ(permissionHealthSubtitle(waiting), "Session log analysis not loaded yet");

  // An unreadable journal is unavailable and hides the previous counts.
  HealthInputs failed = counted;
  // The error is laid over inputs that still hold a full summary. The error wins for both cards,
  // and only the date of the earlier analysis survives, now worded as the last successful one.
  failed.sessionLogError = "No journal files are readable for this user.";
  EXPECT_EQ(unifiedLogHealthTitle(failed), "Unavailable");
  EXPECT_EQ(permissionHealthTitle(failed), "Unknown");
  EXPECT_EQ(unifiedLogHealthSubtitle(failed),
            "No journal files are readable for this user. · Last successful analysis 5s ago");
  EXPECT_EQ(permissionHealthSubtitle(failed), "Journal unavailable");

  // The notifier's failed check needs no journal: denied in every journal state.
  for (HealthInputs in : {counted, waiting, failed}) {
    // The loop variable is a copy, so the flag set here does not leak into the inputs used after
    // the loop. Only the start of the subtitle is compared, because the remainder differs with the
    // journal's state.
    in.notificationCheckFailed = true;
    EXPECT_EQ(permissionHealthTitle(in), "Denied");
    EXPECT_TRUE(permissionHealthSubtitle(in).starts_with("The notification server did not answer · "))
        << permissionHealthSubtitle(in);
  }
  // With the date gone as well, the error text stays and its second half changes from an age to a
  // fixed phrase.
  failed.lastSessionLogAnalysis.reset();
  EXPECT_EQ(unifiedLogHealthSubtitle(failed),
            "No journal files are readable for this user. · No successful analysis yet");
}

// Cards are found by title, so the tests do not depend on their order. A missing card or an
// unknown field gives an empty string, which then fails the comparison with the expected text.
QString healthCardValue(const QVariantList& cards, const char* title, const char* field = "value") {
  for (const auto& card : cards) {
    if (card.toMap().value("title") == QString::fromUtf8(title)) return card.toMap().value(field).toString();
  }
  return {};
}

TEST(HealthSectionModelRebuild, TheChangesOfOneTurnRebuildOnceAfterIt) {
  testing::StateRig<> rig;
  HealthSectionModel model;
  model.setAppStateObject(rig.state.get());
  // Work queued by attaching the state is delivered before the spy exists, so the counts below
  // cover only the changes made after this point.
  QCoreApplication::processEvents();
  QSignalSpy changed(&model, &HealthSectionModel::changed);

  // One engine tick's worth of changes, and the view's own refresh among them.
  auto overview = rig.state->diagnosticsOverview();
  // The overview is read, changed in one field and written back whole, so the other fields keep
  // the values the rig gave them.
  overview.warn_count = 7;
  rig.state->setDiagnosticsOverview(overview);
  auto lag = rig.state->runtimeLagMetrics();
  lag.engine_tick_millis = 12.5F;
  rig.state->setRuntimeLagMetrics(lag);
  rig.state->setDiagnosticsRecentWarningCount(30);
  model.refresh();
  EXPECT_EQ(changed.count(), 0) << "nothing is rebuilt within the turn";
  // The old value is still readable here. Code that changes the state and reads a card in the same
  // turn sees the cards as they were before the change.
  EXPECT_EQ(healthCardValue(model.overviewCards(), "Warnings"), "0");

  QCoreApplication::processEvents();
  // Three state changes and one explicit refresh, four requests in all, end in a single signal.
  // The cards already hold every change when it arrives: 30 recent warnings are over the limit of
  // 25, hence "Watch".
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(healthCardValue(model.overviewCards(), "Warnings"), "7");
  EXPECT_EQ(healthCardValue(model.overviewCards(), "Engine tick"), "12.5 ms");
  EXPECT_EQ(healthCardValue(model.sessionCards(), "Diagnostics"), "Watch");
  // A second pass through the event loop shows that the rebuild does not queue another one, which
  // would keep the section rebuilding without end.
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 1) << "one rebuild per turn, none after it";

  // The notifier's failed check reaches the Permissions card.
  rig.state->setNotificationAuthorizationStatus("error");
  QCoreApplication::processEvents();
  EXPECT_EQ(healthCardValue(model.sessionCards(), "Permissions"), "Denied");
}

// The telemetry word comes from three inputs in turn: the switch, the endpoint and the text of the
// last verification. Cards are read by index here, so moving the telemetry card away from position
// 3 breaks these checks.
TEST(HealthSectionWords, TelemetryAndOverhead) {
  HealthInputs in = healthBase();
  EXPECT_EQ(telemetryHealthTitle(in), "Disabled");
  EXPECT_EQ(telemetryHealthSubtitle(in), "Run verification from Settings");
  EXPECT_EQ(sessionHealthCards(in)[3].colour, std::nullopt) << "Disabled has no colour";
  in.telemetryEnabled = true;
  in.telemetryEndpoint = "http://127.0.0.1:4318/v1/metrics";
  EXPECT_EQ(telemetryHealthTitle(in), "Enabled");
  EXPECT_EQ(sessionHealthCards(in)[3].colour, std::nullopt) << "switched on, never verified: not shown as good";
  EXPECT_EQ(telemetryHealthSubtitle(in), "http://127.0.0.1:4318/v1/metrics");
  // The verification text decides both the word and the colour, and it replaces the endpoint in
  // the subtitle. Changing the wording where that text is produced can therefore change what this
  // card says.
  in.telemetryVerificationStatus = "Verification failed: connection refused";
  EXPECT_EQ(telemetryHealthTitle(in), "Failed");
  EXPECT_EQ(sessionHealthCards(in)[3].colour, Status::error);
  EXPECT_EQ(telemetryHealthSubtitle(in), "Verification failed: connection refused");
  in.telemetryVerificationStatus = "Verification succeeded.";
  EXPECT_EQ(telemetryHealthTitle(in), "Verified");
  in.telemetryVerificationStatus = "Verification Failed";  // the test is case-sensitive
  EXPECT_EQ(telemetryHealthTitle(in), "Verified");

  struct Case {
    float tick;
    float render;
    const char* word;
  };
  // Either measure can raise the word by itself: a tick of 40 ms or a render of 60 ms gives
  // "Watch", a tick of 100 ms or a render of 120 ms gives "Hot". The largest float below 40 is
  // still "Bounded", so the comparison must use the raw value and not the rounded one on screen.
  const Case cases[] = {{39.9F, 59.9F, "Bounded"}, {40.0F, 0, "Watch"}, {0, 60.0F, "Watch"},
                        {0, 120.0F, "Hot"},         {100.0F, 0, "Hot"},  {std::nextafter(40.0F, 0.0F), 0, "Bounded"}};
  for (const auto& c : cases) {
    HealthInputs lag = healthBase();
    lag.lag.engine_tick_millis = c.tick;
    lag.lag.snapshot_to_render_millis = c.render;
    EXPECT_EQ(halvernOverheadTitle(lag), c.word) << c.tick << " " << c.render;
  }
  HealthInputs lag = healthBase();
  lag.lag.engine_tick_millis = 12.25F;
  lag.lag.collect_millis = 3.04F;
  lag.lag.snapshot_to_render_millis = 8;
  // 12.25 is exact in binary and lies halfway between two decimals, so printf rounds to the even
  // digit and shows 12.2, not 12.3.
  EXPECT_EQ(halvernOverheadSubtitle(lag), "tick 12.2 ms · collect 3.0 ms · render 8.0 ms");
  EXPECT_EQ(healthSignal(lag).text, "Clean · Bounded");
  EXPECT_EQ(healthSignal(lag).colour, Status::success);
}

TEST(HealthSectionWords, TheOverviewCards) {
  HealthInputs in = healthBase();
  // The persisted path is left out on purpose for the checks below: 900 events are counted, yet
  // the card says "persistence disabled", because the path decides that subtitle and the count
  // does not.
  in.overview = {.ring_capacity = 5000, .current_size = 42, .dropped_events = 3, .error_count = 0,
                 .warn_count = 7, .persisted_events = 900, .persisted_bytes = 1'500'000};
  in.lag.engine_tick_millis = 12.34F;
  in.lag.collect_millis = 1;
  in.lag.identity_millis = 2;
  in.lag.attribution_millis = 3;
  in.lag.friction_millis = 4;
  in.lag.enrich_millis = 5;
  in.lag.history_millis = 6;
  in.lag.persist_millis = 7;
  in.lag.target_tick_millis = 2500;
  in.lag.snapshot_to_render_millis = 16.66F;
  in.lag.display_refresh_hz = 59.94F;
  in.lag.input_avg_latency_millis = 4.25F;
  const auto cards = overviewCards(in);
  // An ASSERT and not an EXPECT, since the lines below index into the vector and must not run if
  // cards are missing.
  ASSERT_EQ(cards.size(), 17u);
  std::vector<std::string> titles;
  for (const auto& card : cards) titles.push_back(card.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Buffered events", "Dropped", "Warnings", "Errors", "Persisted events",
                                              "Persisted size", "Engine tick", "Collect", "Identity", "Attribution",
                                              "Friction", "Enrich", "History", "Persist", "Target cadence",
                                              "UI render", "Display / Input"}));
  EXPECT_EQ(cards[0], (HealthCard{"Buffered events", "42", "capacity 5000", {}}));
  EXPECT_EQ(cards[4].subtitle, "persistence disabled");
  // Sizes use decimal units: 1,500,000 bytes are 1.5 MB.
  EXPECT_EQ(cards[5].value, "1.5 MB");
  EXPECT_EQ(cards[6].value, "12.3 ms");
  EXPECT_EQ(cards[8].subtitle, "process \u2192 entity resolution");
  EXPECT_EQ(cards[14].value, "2.5 s");
  EXPECT_EQ(cards[15].value, "16.7 ms");
  // The two halves are rounded differently. The refresh rate loses its decimals, 59.94 becoming
  // 60, while the latency keeps one, and the exact tie 4.25 goes to the even digit, 4.2.
  EXPECT_EQ(cards[16].value, "60 Hz / 4.2 ms");
  // The path passes through unchanged, markup and all. Keeping it literal on screen is left to the
  // text items, which have to use the plain text format.
  in.overview.persisted_path = "/tmp/<b>x</b>.ndjson";
  EXPECT_EQ(overviewCards(in)[4].subtitle, "/tmp/<b>x</b>.ndjson");
}

TEST(HealthSectionWords, ThePersistenceRows) {
  const std::string policy =
      "Current errors stay prominent, stale retained errors are downgraded, and repeated persistence churn is "
      "summarized instead of retained row-by-row.";
  HealthInputs in = healthBase();
  // With nothing known, only the policy row is left. It also closes the fuller list below, while
  // the other rows appear as their data arrives.
  EXPECT_EQ(persistenceRows(in), (std::vector<HealthRow>{{"Signal policy", policy}}));

  in.overview.persisted_path = "/var/lib/halvern/diagnostics.ndjson";
  in.historySummary = halvern_bindings::HistoryRangeSummary{
      .store_bytes = 2'000'000, .wal_bytes = 500, .snapshot_count = 1200, .range_count = 300};
  // The load row sets the 240 snapshots loaded against the 300 in the range, not against the 1200
  // persisted, which belong to the store row.
  in.historySnapshotCount = 240;
  in.historyLastLoadDurationMillis = 12.5;
  in.maintenance = halvern_bindings::HistoryMaintenanceReport{};
  in.maintenance->aggressive_reason = "manual-request";
  // The events need a name of their own because the inputs only refer to them; a temporary would
  // be gone before the rows are built.
  const std::vector<halvern_bindings::DiagnosticsEvent> events = {
      healthEvent("history-load-failed", "History load failed", {{"error", "database locked"}})};
  in.events = events;
  EXPECT_EQ(persistenceRows(in), (std::vector<HealthRow>{
                                     {"Diagnostics file", "/var/lib/halvern/diagnostics.ndjson"},
                                     {"History store", "2 MB db · 500 bytes wal · 1200 persisted"},
                                     {"Last history load", "13 ms · 240/300 loaded"},
                                     {"Last history issue", "database locked"},
                                     {"Signal policy", policy}}))
      << "a report with only its reason shows no maintenance row";
  // A new report drops the earlier reason, so the text checked below comes only from the
  // checkpoint and the pruned rows.
  in.maintenance = halvern_bindings::HistoryMaintenanceReport{};
  in.maintenance->checkpointed = true;
  in.maintenance->pruned_rows = 40;
  in.historyLastLoadDurationMillis = -2.5;
  const auto rows = persistenceRows(in);
  // Halves round away from zero here, so 12.5 became 13 above and -2.5 becomes -3. This differs
  // from the one-decimal timings, where a tie goes to the even digit.
  EXPECT_EQ(rows[2].value, "-3 ms · 240/300 loaded");
  // The maintenance row takes index 3 and pushes the history issue down by one. The reason is
  // added only after work that was really done, as in "vacuumed · wal" below.
  EXPECT_EQ(rows[3], (HealthRow{"Last history maintenance", "trimmed 40 rows · checkpointed"}));
  in.maintenance = halvern_bindings::HistoryMaintenanceReport{};
  in.maintenance->vacuumed = true;
  in.maintenance->aggressive_reason = "wal";
  EXPECT_EQ(persistenceRows(in)[3].value, "vacuumed · wal");
}

// ---- The section on screen ------------------------------------------------------------

struct HealthWindow {
  testing::StateRig<> rig;
  // The store is built from the rig's defaults, so the rig has to be declared first. Members are
  // destroyed in reverse order, which lets the harness go before the settings and the state that
  // its window was given.
  SettingsStore settings{*rig.defaults};
  testing::ViewHarness harness;
  QQuickWindow* window = nullptr;
  DiagnosticsViewModel* model = nullptr;

  // If loading fails the constructor returns with a null window, and the other helpers use that
  // pointer unchecked. Each test therefore asserts on the model before it does anything else.
  explicit HealthWindow(QSize size) {
    std::tie(window, std::ignore, model) = testing::loadDiagnosticsWindow(harness, size, rig.state.get(), &settings);
    if (window == nullptr) return;
    settle();
  }
  // The scheduler's due work runs before the window is settled, so that what it changes in the
  // state is on screen when the texts are read. Call this after every state change and before
  // reading items or taking a screenshot.
  void settle() {
    rig.scheduler.runDue();
    harness.settle(window);
    harness.settle(window);
  }
  void resize(QSize size) {
    testing::ViewHarness::resize(window, size);
    settle();
  }
  QQuickItem* named(const char* name) const { return testing::findNamed(window->contentItem(), QString::fromLatin1(name)); }
  // The section's own texts.
  QStringList shownTexts() const {
    QStringList out;
    // Without the body item the list is empty and every contains() is false, so a check that a
    // text is absent means little unless another text is expected to be present.
    if (QQuickItem* body = named("healthBody")) collect(body, out);
    return out;
  }
  // Walks the item tree from parent to child and stops at an invisible item, so nothing below it
  // is listed. Visibility does not take clipping into account: text scrolled out of sight still
  // counts as shown.
  static void collect(QQuickItem* item, QStringList& out) {
    if (!item->isVisible()) return;
    // The classes behind Text and TextEdit live in Qt's private headers, so they are recognised by
    // name. This also matches QML types derived from them.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
      // Anything but plain text leaves a marker in the list. That includes Text's default
      // automatic format, which would read "<b>x</b>" as markup, so each text item in the section
      // must set its format.
      if (item->property("textFormat").toInt() != Qt::PlainText) out.push_back(QStringLiteral("<rich>"));
      out.push_back(item->property("text").toString());
    }
    for (QQuickItem* child : item->childItems()) collect(child, out);
  }
  QString healthSignalText() const {
    for (const auto& section : model->sections()) {
      const auto map = section.toMap();
      if (map.value("key") == "health") return map.value("signal").toString();
    }
    return {};
  }
};

TEST(HealthSectionView, WaitingDegradedAndFull) {
  HealthWindow w({1000, 1400});
  ASSERT_NE(w.model, nullptr);
  ASSERT_NE(w.named("healthBody"), nullptr);
  // Shown on Health, the window loaded the journal's analysis itself.
  EXPECT_EQ(w.rig.sessionLog.minutesAsked.size(), 1u);
  auto texts = w.shownTexts();
  EXPECT_FALSE(texts.contains("Journal analysis is starting\u2026"));
  EXPECT_TRUE(texts.contains("Quiet"));
  EXPECT_TRUE(texts.contains("Stable"));

  // Waiting for the analysis.
  w.rig.state->setSessionLogSummary(std::nullopt);
  // The window has already loaded an analysis, so both the summary and its date are cleared to get
  // back to the waiting state.
  w.rig.state->setLastSessionLogAnalysisCompletedDate(std::nullopt);
  w.settle();
  texts = w.shownTexts();
  for (const char* expected : {"Session health", "Recommended next actions", "Overview", "Journal", "Pending",
                               "Journal analysis is starting\u2026", "Session log analysis not loaded yet",
                               "Signal policy"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
  }
  auto* health = qobject_cast<HealthSectionModel*>(w.named("healthBody")->property("health").value<QObject*>());
  ASSERT_NE(health, nullptr);
  // Either the cards or the one placeholder line.
  EXPECT_EQ(texts.contains("No immediate operator actions are currently recommended."),
            health->recommendations().isEmpty());
  // The check follows the model and does not assume that recommendations exist. Together with the
  // comparison above, it holds that the cards and the placeholder line are never shown together.
  EXPECT_EQ(w.named("recommendationCards")->isVisible(), !health->recommendations().isEmpty());
  EXPECT_FALSE(texts.contains("<rich>"));
  EXPECT_EQ(w.healthSignalText(), "Clean · Bounded");
  w.harness.screenshot(w.window, "diagnostics-health-waiting");

  // Degraded: the journal unreadable, a recent error, a log that cannot be written.
  auto overview = w.rig.state->diagnosticsOverview();
  // This copy of the overview is edited again for the full stage. The error count stays at 1
  // there, which is what turns the word into "Stale" and not "Clean" once the error has aged.
  overview.error_count = 1;
  overview.last_error_millis = kNowMillis - 1000;
  overview.last_error_message = "<b>x</b>";
  overview.persistence_error = "<b>x</b> cannot write";
  w.rig.state->setDiagnosticsOverview(overview);
  // The analysis date was cleared in the waiting stage and is not set again, hence "No successful
  // analysis yet" in the text expected below.
  w.rig.state->setSessionLogAnalysisError(std::string("No journal files are readable for this user."));
  w.settle();
  texts = w.shownTexts();
  EXPECT_FALSE(texts.contains("<rich>"));
  EXPECT_TRUE(texts.contains("Degraded"));
  EXPECT_TRUE(texts.contains("Unavailable"));
  EXPECT_TRUE(texts.contains("Unknown"));
  EXPECT_TRUE(texts.contains("<b>x</b>")) << "the error text is drawn as it is";
  EXPECT_TRUE(texts.contains("No journal files are readable for this user. · No successful analysis yet"));
  EXPECT_TRUE(w.named("persistenceError")->isVisible());
  EXPECT_EQ(w.healthSignalText(), "Degraded · Bounded");
  w.harness.screenshot(w.window, "diagnostics-health-degraded");

  // Full: counts, timings, history and a recommendation or more.
  w.rig.state->setSessionLogAnalysisError(std::nullopt);
  w.rig.state->setSessionLogSummary(SessionLogSummary{.windowMinutes = 6, .cursorUiEntries = 130, .tccAccessRequests = 5});
  // 4,000,000 ms are about 66 minutes, well past the ten-minute limit, and one error is still
  // retained.
  overview.last_error_millis = kNowMillis - 4'000'000;
  overview.persistence_error.reset();
  overview.persisted_path = "/home/user/.local/share/halvern/diagnostics.ndjson";
  w.rig.state->setDiagnosticsOverview(overview);
  auto lag = w.rig.state->runtimeLagMetrics();
  // A tick of 140 ms is over the limit of 100 and gives "Hot" by itself; the render time of 30 ms
  // would have been "Bounded".
  lag.engine_tick_millis = 140;
  lag.snapshot_to_render_millis = 30;
  w.rig.state->setRuntimeLagMetrics(lag);
  w.rig.state->setHistoryRangeSummary(halvern_bindings::HistoryRangeSummary{
      .store_bytes = 80'000'000, .wal_bytes = 4'000'000, .snapshot_count = 5000, .range_count = 900});
  w.settle();
  texts = w.shownTexts();
  for (const char* expected : {"Noisy", "Chatty", "Stale", "Hot", "History store", "Last history load"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
  }
  EXPECT_FALSE(w.named("persistenceError")->isVisible());
  EXPECT_EQ(w.healthSignalText(), "Stale · Hot");
  w.harness.screenshot(w.window, "diagnostics-health-full");
}

TEST(HealthSectionView, TheSmallestWindow) {
  HealthWindow w({1000, 760});
  ASSERT_NE(w.model, nullptr);
  // The window's smallest size leaves about this much to the page.
  w.resize({880, 560});
  // One GPU driver failure is enough for "Investigate", a long word that has to fit into the
  // narrow layout.
  w.rig.state->setSessionLogSummary(SessionLogSummary{.windowMinutes = 6, .metalLoadFailures = 1});
  w.settle();
  EXPECT_TRUE(w.shownTexts().contains("Investigate"));
  w.harness.screenshot(w.window, "diagnostics-health-smallest");
}

}  // namespace
}  // namespace halvern_ui::diagnostics
