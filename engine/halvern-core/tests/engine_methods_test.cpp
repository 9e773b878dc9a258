// The engine's interface methods: published snapshots, history reads with and without
// a store, settings with their clamps and events, runtime figures and the forwards.
#include <gtest/gtest.h>

#include "halvern/platform/secret_text.h"

#include <cmath>
#include <limits>

#include "halvern/core/engine/engine.h"
#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_core::engine {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::SystemSnapshot;

// The largest 64-bit value, used as an open upper bound for history reads, as a last-seen sequence
// above the published one, and as an oversized interval in the settings test.
constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();

// Gives each test its own engine over its own temporary folder tree. The tree is declared before
// the engine, so the engine is destroyed first, while its folder still exists.
struct MethodsFixture : ::testing::Test {
  halvern_platform::testing::TempTree tree;
  std::unique_ptr<Engine> engine;

  void make_engine(bool blocked_folder = false) {
    // The plain file has to be there before the engine is constructed: it takes the name of the
    // data folder, which leaves the engine without a history store.
    if (blocked_folder) tree.write("Halvern", "a plain file where the folder should be");
    EngineOptions options;
    // The callback answers two variables with the temporary tree and reports the rest as unset, so
    // a lookup through it never reaches the real user's folders. The path is captured by value and
    // does not depend on the fixture member.
    options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME" || name == "HOME") return home;
      return std::nullopt;
    };
    engine = std::make_unique<Engine>(std::move(options));
  }
  void SetUp() override { make_engine(); }

  // What the tick does: a new immutable snapshot and its sequence.
  void publish(std::uint64_t sequence, std::uint64_t captured_at = 1000) {
    SystemSnapshot snapshot;
    snapshot.sequence = sequence;
    snapshot.captured_at_millis = captured_at;
    // The guard lives to the end of the method, so a reader that takes the lock sees the snapshot
    // and the sequence change together.
    auto state = engine->state()->lock();
    // The pointer is replaced and the old snapshot is not edited, so a reader that still holds the
    // earlier pointer keeps unchanged data.
    state->latest_snapshot = std::make_shared<const SystemSnapshot>(std::move(snapshot));
    state->sequence = sequence;
  }
  // Filters one bounded read of 2000 events, so a test that records more than that could not rely
  // on the count.
  std::vector<DiagnosticsEvent> events_of(std::string_view type) const {
    std::vector<DiagnosticsEvent> found;
    for (auto& event : engine->diagnostics().recent(2000)) {
      if (event.event_type == type) found.push_back(std::move(event));
    }
    return found;
  }
  // Flattens the fields to key and value pairs, so one comparison checks the names, the texts and
  // their order.
  static std::vector<std::pair<std::string, std::string>> fields(const DiagnosticsEvent& event) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& field : event.fields) out.emplace_back(field.key, field.value);
    return out;
  }
};

// Reduces snapshots to their capture times without sorting, so a comparison checks both which rows
// came back and in what order.
std::vector<std::uint64_t> times_of(const std::vector<SystemSnapshot>& snapshots) {
  std::vector<std::uint64_t> times;
  for (const auto& snapshot : snapshots) times.push_back(snapshot.captured_at_millis);
  return times;
}

// ---- Snapshots ---------------------------------------------------------------------

TEST_F(MethodsFixture, SnapshotIfNewerComparesWithThePublishedSequence) {
  // Sequence 0 stands for the time before the first publication, and asking for anything newer
  // than 0 then gives no value.
  EXPECT_EQ(engine->latest_sequence(), 0u);
  EXPECT_FALSE(engine->latest_snapshot_if_newer(0).has_value()) << "nothing published yet";
  engine->refresh_capability(halvern_model::CapabilityKind::DockerSocket);
  ASSERT_TRUE(engine->latest_snapshot_if_newer(0).has_value()) << "a capability change publishes";

  // Sets the sequence directly to 7, so the cases below do not depend on how many publications
  // came before.
  publish(7);
  struct Case {
    std::uint64_t last;
    bool expected;
  };
  // The comparison is strict: 0 and 6 lie below 7 and get the snapshot, while 7 and 8 do not. The
  // largest value guards against computing last + 1, which would wrap to 0 and make the snapshot
  // look newer.
  for (const Case c : {Case{6, true}, Case{0, true}, Case{7, false}, Case{8, false}, Case{kEnd, false}}) {
    const auto newer = engine->latest_snapshot_if_newer(c.last);
    EXPECT_EQ(newer.has_value(), c.expected) << "last " << c.last;
    if (newer) {
      EXPECT_EQ(newer->sequence, 7u);
    }
  }
  // Reading does not advance the sequence; it is still 7 after five queries.
  EXPECT_EQ(engine->latest_sequence(), 7u);
}

TEST_F(MethodsFixture, LatestSnapshotIsACopyThatOutlivesLaterPublications) {
  publish(3, 111);
  // Held by value across the next publication: the copy must still read 3 and 111 after the engine
  // has moved on to 4 and 222.
  const SystemSnapshot copy = engine->latest_snapshot();
  publish(4, 222);
  EXPECT_EQ(copy.sequence, 3u);
  EXPECT_EQ(copy.captured_at_millis, 111u);
  EXPECT_EQ(engine->latest_snapshot().captured_at_millis, 222u);
}

// ---- History -----------------------------------------------------------------------

struct ClosedStoreFixture : MethodsFixture {
  // Does not call the base SetUp, so a single engine is made and it meets the blocked folder from
  // the start.
  void SetUp() override { make_engine(/*blocked_folder=*/true); }
};

TEST_F(ClosedStoreFixture, WithoutAStoreReadsAreEmptyAndTheTryReadsSaySo) {
  // The precondition of the whole test. It is fatal because every later expectation would mean
  // something else with an open store.
  ASSERT_FALSE(engine->history_store()->lock()->has_value());
  // A successful clear returns the same nullopt, so this result reports the absence of an error
  // and does not prove that rows were removed.
  EXPECT_EQ(engine->clear_history(), std::nullopt);
  EXPECT_TRUE(engine->load_history_page(0, kEnd, std::nullopt, 10).empty());
  EXPECT_TRUE(engine->load_history_range(0, kEnd).empty());
  EXPECT_EQ(engine->history_range_summary(0, kEnd), std::nullopt);
  EXPECT_EQ(engine->maintain_history_store(false), std::nullopt);
  EXPECT_EQ(engine->maintain_history_store(true), std::nullopt);
  // The plain reads above cannot tell a closed store from an empty one. The try reads can, because
  // they carry this text as their error.
  EXPECT_EQ(engine->try_load_history_page(0, kEnd, std::nullopt, 10).error(), "persisted history store is not open");
  EXPECT_EQ(engine->try_history_range_summary(0, kEnd).error(), "persisted history store is not open");
  EXPECT_FALSE(std::filesystem::exists(tree.at("Halvern/history.db"))) << "no file touched";
}

// Starts from a normal engine and fills its store with five snapshots, sequences 1 to 5, captured
// at 1000 to 5000 in steps of 1000.
struct StoredFixture : MethodsFixture {
  void SetUp() override {
    MethodsFixture::SetUp();
    // The guard is held while the rows are written and released when SetUp returns, before the
    // test body locks the same store through the engine.
    auto store = engine->history_store()->lock();
    // Guards the dereference in the loop. A fatal failure in SetUp also keeps the test body from
    // running.
    ASSERT_TRUE(store->has_value());
    for (std::uint64_t i = 1; i <= 5; ++i) {
      SystemSnapshot snapshot;
      snapshot.sequence = i;
      snapshot.captured_at_millis = i * 1000;
      (*store)->store_immediately(snapshot);
    }
  }
};

TEST_F(StoredFixture, PagesComeNewestFirstAndContinueBeforeTheGivenTime) {
  // No continuation time is given, so the page starts at the newest row and stops after the limit
  // of three.
  EXPECT_EQ(times_of(engine->load_history_page(0, kEnd, std::nullopt, 3)),
            (std::vector<std::uint64_t>{5000, 4000, 3000}));
  // The continuation time is exclusive: with 3000, the last time of the page before, the next page
  // starts at 2000 and repeats nothing. Two rows remain, so the page is shorter than its limit.
  EXPECT_EQ(times_of(engine->load_history_page(0, kEnd, 3000, 3)), (std::vector<std::uint64_t>{2000, 1000}));
  // The range end is inclusive, since the row at 4000 itself comes back.
  EXPECT_EQ(times_of(engine->load_history_page(2000, 4000, std::nullopt, 0)), (std::vector<std::uint64_t>{4000}))
      << "a limit of 0 reads one";
  const auto tried = engine->try_load_history_page(0, kEnd, std::nullopt, 10);
  // The streamed error() is evaluated only if the assertion fails, so it is not read from a result
  // that holds a value.
  ASSERT_TRUE(tried.has_value()) << tried.error();
  EXPECT_EQ(times_of(*tried), (std::vector<std::uint64_t>{5000, 4000, 3000, 2000, 1000}));
  // The range load keeps the store's order.
  EXPECT_EQ(times_of(engine->load_history_range(2000, 4000)), (std::vector<std::uint64_t>{2000, 3000, 4000}));

  // Two different counts: three rows (2000, 3000 and 4000) fall in the range with both ends
  // included, while the snapshot count covers all five rows in the store.
  const auto summary = engine->history_range_summary(2000, 4000);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->range_count, 3u);
  EXPECT_EQ(summary->snapshot_count, 5u);
  // Both variants must agree on success; they differ in how they report a failure.
  EXPECT_EQ(engine->try_history_range_summary(2000, 4000).value(), *summary);
}

TEST_F(StoredFixture, StoreErrorsPassThroughOnlyTheTryReads) {
  // Removes the table under a store that stays open, so the queries themselves fail. The lock is a
  // temporary that ends with this statement, which leaves the store free for the reads that
  // follow.
  ASSERT_TRUE((*engine->history_store()->lock())->read_connection().exec("DROP TABLE snapshots;").has_value());
  const auto page = engine->try_load_history_page(0, kEnd, std::nullopt, 10);
  ASSERT_FALSE(page.has_value());
  EXPECT_FALSE(page.error().empty());
  // A failing query must not be reported with the closed-store text, or a caller could not tell
  // the two situations apart.
  EXPECT_NE(page.error(), "persisted history store is not open");
  EXPECT_FALSE(engine->try_history_range_summary(0, kEnd).has_value());
  // The plain reads turn the same failure into an empty list or nullopt, just as they do without a
  // store.
  EXPECT_TRUE(engine->load_history_page(0, kEnd, std::nullopt, 10).empty());
  EXPECT_TRUE(engine->load_history_range(0, kEnd).empty());
  EXPECT_EQ(engine->history_range_summary(0, kEnd), std::nullopt);
}

TEST_F(StoredFixture, ClearAndMaintainRunOnTheStore) {
  // Maintenance runs before the clear, while the five rows are still there, so a pruned count of 0
  // means that rows were kept.
  const auto relaxed = engine->maintain_history_store(false);
  ASSERT_TRUE(relaxed.has_value());
  EXPECT_EQ(relaxed->pruned_rows, 0u) << "the default policy keeps recent rows";
  // The flag selects the aggressive pass, and the report names the request as its reason.
  const auto aggressive = engine->maintain_history_store(true);
  ASSERT_TRUE(aggressive.has_value());
  EXPECT_EQ(aggressive->aggressive_reason, "manual-request");
  EXPECT_EQ(engine->clear_history(), std::nullopt);
  EXPECT_TRUE(engine->load_history_page(0, kEnd, std::nullopt, 10).empty());
  // The clear leaves exactly one event behind; the two maintenance passes do not add to this type.
  EXPECT_EQ(events_of("history-cleared").size(), 1u);
}

// ---- Diagnostics -------------------------------------------------------------------

TEST_F(MethodsFixture, DiagnosticsForwardsAndALaterServerStartClearsStartFailures) {
  // Empties the event store first, so the exact counts below do not depend on what was recorded
  // while the engine was built.
  ASSERT_EQ(engine->clear_diagnostics(), std::nullopt);
  auto failed = DiagnosticsEvent::builder(DiagnosticsLevel::Error, DiagnosticsSubsystem::Engine,
                                          "mcp-server-start-failed", "MCP server failed to start.")
                    .build();
  // The timestamps are set by hand to fix the order: the failure at 1000 comes before the
  // successful start at 2000, which is what lets the start cancel it.
  failed.timestamp_millis = 1000;
  engine->record_diagnostics_event(failed);
  auto started = DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine, "mcp-server-started",
                                           "MCP server started.")
                     .build();
  started.timestamp_millis = 2000;
  engine->record_diagnostics_event(started);

  const auto overview = engine->diagnostics_overview();
  // The cancelled failure leaves the error count and the last error time, yet both events remain
  // stored, as the size of 2 shows.
  EXPECT_EQ(overview.error_count, 0u);
  EXPECT_EQ(overview.last_error_millis, std::nullopt);
  EXPECT_EQ(overview.current_size, 2u);
  ASSERT_EQ(engine->latest_diagnostics(1).size(), 1u);
  EXPECT_EQ(engine->latest_diagnostics(1)[0].event_type, "mcp-server-started");
  // A query by level still finds the failure. The cancelling affects the overview figures and not
  // the stored events.
  EXPECT_EQ(engine->query_diagnostics({.limit = 10, .minimum_level = DiagnosticsLevel::Error}).size(), 1u);
  EXPECT_NE(engine->export_diagnostics_json(10).find("mcp-server-start-failed"), std::string::npos);
  // The closing quote pins the end of a JSON string value. The start event is at Info, below the
  // requested minimum, so its type must not appear in the export.
  EXPECT_EQ(engine->export_diagnostics_query_json({.limit = 10, .minimum_level = DiagnosticsLevel::Error})
                .find("mcp-server-started\""),
            std::string::npos);

  ASSERT_EQ(engine->clear_diagnostics(), std::nullopt);
  EXPECT_EQ(engine->diagnostics_overview().current_size, 0u);
}

// ---- Settings ----------------------------------------------------------------------

TEST_F(MethodsFixture, RuntimeCollectionIsClampedStoredAndRecorded) {
  struct Case {
    // Filled positionally: the two switches first, then five intervals in the same order as the
    // stored array below.
    RuntimeCollectionSettingsInput input;
    std::array<std::uint64_t, 5> stored;  // active, idle, low power, gpu, gpu low power
  };
  const std::uint64_t huge = kEnd;
  // The first row raises each interval to its floor, 500 for ticks and 5000 for GPU samples. In
  // the second, low power 1000 is raised to the active tick of 3000, and GPU low power 10000 to
  // the GPU interval of 20000, so saving power never means sampling faster. The third row sits
  // exactly on the floors and stays unchanged.
  const Case cases[] = {
      {{false, true, 100, 50, 0, 0, 0}, {500, 500, 500, 5000, 5000}},
      {{true, false, 3000, 9000, 1000, 20000, 10000}, {3000, 9000, 3000, 20000, 20000}},
      {{true, true, 500, 500, 500, 5000, 5000}, {500, 500, 500, 5000, 5000}},
  };
  for (const Case& c : cases) {
    engine->configure_runtime_collection(c.input);
    {
      // The inner block releases the lock before the next pass configures the engine again, which
      // writes this same state.
      auto state = engine->state()->lock();
      EXPECT_EQ(state->active_tick.count(), static_cast<std::int64_t>(c.stored[0]));
      EXPECT_EQ(state->idle_tick.count(), static_cast<std::int64_t>(c.stored[1]));
      EXPECT_EQ(state->low_power_tick.count(), static_cast<std::int64_t>(c.stored[2]));
      EXPECT_EQ(state->gpu_sample_interval.count(), static_cast<std::int64_t>(c.stored[3]));
      EXPECT_EQ(state->gpu_sample_low_power_interval.count(), static_cast<std::int64_t>(c.stored[4]));
      EXPECT_EQ(state->full_collection, c.input.full_collection);
      EXPECT_EQ(state->adaptive_cadence, c.input.adaptive_cadence);
    }
    // The newest event must be the one just recorded; at(0) throws if there is none, where plain
    // indexing would be undefined.
    const auto recorded = engine->latest_diagnostics(1).at(0);
    EXPECT_EQ(recorded.event_type, "runtime-collection-config-updated");
    EXPECT_EQ(recorded.subsystem, DiagnosticsSubsystem::Collector);
    EXPECT_EQ(recorded.message, "Runtime collection policy updated.");
    const auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    // The event reports the clamped values and not the requested ones: a request of 100 for the
    // active tick is recorded as 500.
    EXPECT_EQ(fields(recorded), (std::vector<std::pair<std::string, std::string>>{
                                    {"full_collection", b(c.input.full_collection)},
                                    {"adaptive_cadence", b(c.input.adaptive_cadence)},
                                    {"active_tick_millis", std::to_string(c.stored[0])},
                                    {"idle_tick_millis", std::to_string(c.stored[1])},
                                    {"low_power_tick_millis", std::to_string(c.stored[2])},
                                    {"gpu_sample_interval_millis", std::to_string(c.stored[3])},
                                    {"gpu_sample_low_power_interval_millis", std::to_string(c.stored[4])}}));
  }
  // Values beyond what a duration holds must not turn negative.
  engine->configure_runtime_collection({false, false, huge, 0, 0, huge, 0});
  auto state = engine->state()->lock();
  // The largest unsigned value would become -1 in a signed 64-bit count, and a negative interval
  // is what this rules out.
  EXPECT_GT(state->active_tick.count(), 0);
  // This interval was requested as 0, so it gets its value from the oversized GPU interval and
  // checks that the raised value stays positive too.
  EXPECT_GT(state->gpu_sample_low_power_interval.count(), 0);
}

TEST_F(MethodsFixture, TelemetryEndpointIsTrimmedDefaultedAndShownWithoutPassword) {
  const std::string fallback(halvern_telemetry::kDefaultOtlpEndpoint);
  struct Case {
    std::optional<std::string> endpoint;
    std::uint32_t interval;
    std::string stored;
    std::uint32_t stored_interval;
    std::string shown;
  };
  // A blank or missing endpoint falls back to the default, and intervals of 0 and 1 are raised to
  // 5. Trimming covers the newline as well as the no-break and ideographic spaces, which an
  // ASCII-only trim would leave in place.
  const Case cases[] = {
      {"   ", 1, fallback, 5, fallback},
      {std::nullopt, 0, fallback, 5, fallback},
      {" http://collector:4318/v1/metrics\n", 60, "http://collector:4318/v1/metrics", 60,
       "http://collector:4318/v1/metrics"},
      {"\u00a0http://h/x\u3000", 5, "http://h/x", 5, "http://h/x"},
      {"http://ann:secret@h/x", 30, "http://ann:secret@h/x", 30, "http://ann:***@h/x"},
  };
  for (const Case& c : cases) {
    engine->configure_telemetry(c.endpoint, true, c.interval);
    // Takes a copy of the configuration; the lock is a temporary and is released before the
    // comparisons run.
    const auto config = engine->telemetry()->lock()->config();
    // The configuration keeps the password as entered. Masking applies to the recorded event and
    // must not alter the stored endpoint.
    EXPECT_EQ(config.endpoint, c.stored);
    EXPECT_EQ(config.interval_secs, c.stored_interval);
    EXPECT_TRUE(config.enabled);
    const auto recorded = engine->latest_diagnostics(1).at(0);
    EXPECT_EQ(recorded.event_type, "telemetry-config-updated");
    EXPECT_EQ(recorded.message, "Telemetry configuration updated.");
    EXPECT_EQ(fields(recorded), (std::vector<std::pair<std::string, std::string>>{
                                    {"enabled", "true"},
                                    {"export_interval_secs", std::to_string(c.stored_interval)},
                                    // the diagnostics store masks what is left of a URL's password again
                                    {"endpoint", halvern_platform::secrets::masked_command_line(
                                                     halvern_platform::redact_url_password(c.stored))}}));
    // The expected text above is built with the platform's own masking functions, so this plain
    // search checks the result independently of them. The endpoint is the last field, hence
    // back().
    EXPECT_EQ(recorded.fields.back().value.find("secret"), std::string::npos);
  }
}

TEST_F(MethodsFixture, VerifyTelemetryPostsTheLatestSnapshotEvenWhileDisabled) {
  auto server = halvern_platform::testing::LoopbackHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  // The export is configured as disabled, so the request counted below comes from the explicit
  // verification.
  engine->configure_telemetry(server->url("/v1/metrics"), false, 30);
  publish(9);
  // The answer is queued before the call, because the request is made and answered while
  // verify_telemetry_export runs.
  server->enqueue(halvern_platform::testing::ScriptedResponse::with_status(200));
  EXPECT_EQ(engine->verify_telemetry_export(), "");
  // One verification makes one request; a second would point to a retry or to a periodic export
  // running despite the setting.
  ASSERT_EQ(server->request_count(), 1u);
  const auto request = server->requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path(), "/v1/metrics");
  // The top-level key of an OTLP metrics message in JSON, enough to show that metrics were sent
  // without fixing the whole body.
  EXPECT_NE(request.body.find("resourceMetrics"), std::string::npos);

  // With a 503 the result must differ from the one for a 200; the exact wording is left open.
  server->enqueue(halvern_platform::testing::ScriptedResponse::with_status(503, "down"));
  EXPECT_NE(engine->verify_telemetry_export(), "");
}

// ---- Runtime figures ---------------------------------------------------------------

TEST_F(MethodsFixture, McpObservationsGiveARateOnlyBetweenRisingTotals) {
  // Declared before the scoped override, so the override ends first and never refers to a
  // destroyed clock.
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(1'700'000'000'000));
  halvern_time::ScopedClock use(clock);

  engine->record_mcp_runtime_observation(3, std::numeric_limits<std::size_t>::max(), 100);
  auto lag = engine->latest_runtime_lag_metrics();
  // A rate needs two observations, so the first one stores its totals and reports 0.
  EXPECT_EQ(lag.mcp_requests_per_second, 0.0f) << "first observation";
  EXPECT_EQ(lag.mcp_total_connections, 3u);
  EXPECT_EQ(lag.mcp_active_client_count, 4294967295u);
  EXPECT_EQ(lag.mcp_total_requests, 100u);
  EXPECT_EQ(lag.mcp_observed_at_millis, 1'700'000'000'000u);

  clock.advance(std::chrono::milliseconds(2000));
  // The total rises from 100 to 150 in 2000 ms, which gives 50 / 2 = 25 requests per second.
  engine->record_mcp_runtime_observation(4, 2, 150);
  lag = engine->latest_runtime_lag_metrics();
  EXPECT_FLOAT_EQ(lag.mcp_requests_per_second, 25.0f);
  EXPECT_EQ(lag.mcp_active_client_count, 2u);

  engine->record_mcp_runtime_observation(4, 2, 150);
  // With no elapsed time the rate is 0, where a plain division would divide by zero.
  EXPECT_EQ(engine->latest_runtime_lag_metrics().mcp_requests_per_second, 0.0f) << "no time passed";

  clock.advance(std::chrono::milliseconds(1000));
  // The total falls from 150 to 10. An unsigned difference would wrap to a huge number, so a
  // falling total gives rate 0, while the new totals and time are still stored as the base for the
  // next observation.
  engine->record_mcp_runtime_observation(1, 1, 10);  // the server started again
  lag = engine->latest_runtime_lag_metrics();
  EXPECT_EQ(lag.mcp_requests_per_second, 0.0f);
  EXPECT_EQ(lag.mcp_total_requests, 10u);
  EXPECT_EQ(lag.mcp_observed_at_millis, 1'700'000'003'000u);
}

TEST_F(MethodsFixture, InterfaceFiguresReplaceOnlyTheirOwnGroup) {
  {
    // Seeds two figures that belong to other writers. The block releases the lock before the
    // update below, which writes the same metrics.
    auto state = engine->state()->lock();
    state->lag_metrics.engine_tick_millis = 12.5f;
    state->lag_metrics.mcp_total_requests = 42;
  }
  // Every field gets a distinct value, including two outside the interface's group, so a copy of
  // the whole struct would show up as 99.0 and 1.
  halvern_model::RuntimeLagMetrics ui;
  ui.updated_at_millis = 777;
  ui.bridge_fetch_millis = 1.5f;
  ui.display_dropped_frames = 9;
  ui.input_sample_count = 4;
  ui.engine_tick_millis = 99.0f;  // not the interface's to set
  ui.mcp_total_requests = 1;
  engine->update_ui_lag_metrics(ui);
  const auto lag = engine->latest_runtime_lag_metrics();
  EXPECT_EQ(lag.updated_at_millis, 777u);
  EXPECT_EQ(lag.bridge_fetch_millis, 1.5f);
  EXPECT_EQ(lag.display_dropped_frames, 9u);
  EXPECT_EQ(lag.input_sample_count, 4u);
  // The seeded 12.5 and 42 survive, which shows that the update copies chosen fields into the
  // existing metrics.
  EXPECT_EQ(lag.engine_tick_millis, 12.5f);
  EXPECT_EQ(lag.mcp_total_requests, 42u);
}

TEST_F(MethodsFixture, FrontmostApplicationIsReplacedAndCleared) {
  halvern_model::FrontmostAppState app;
  app.bundle_id = "org.example.editor";
  engine->update_frontmost_app_state(app);
  EXPECT_EQ(engine->state()->lock()->frontmost_app, app);
  // Clearing leaves no value at all, which is different from an application with blank fields.
  engine->clear_frontmost_app_state();
  EXPECT_EQ(engine->state()->lock()->frontmost_app, std::nullopt);
}

// ---- Adapters ----------------------------------------------------------------------

TEST_F(MethodsFixture, EndpointSettersForwardAndRepublishTheirCapability) {
  // Pairs each setter with a predicate on the adapter state, so one loop can check four setters
  // with different signatures.
  struct Case {
    std::string_view name;
    std::function<void(Engine&)> set;
    std::function<bool(const adapters::AdapterState&)> stored;
  };
  const Case cases[] = {
      {"docker", [](Engine& e) { e.configure_docker_socket_path("/run/user/1000/docker.sock"); },
       [](const adapters::AdapterState& s) { return s.docker_socket_path == "/run/user/1000/docker.sock"; }},
      {"chromium", [](Engine& e) { e.configure_chromium_endpoint("http://127.0.0.1:9222/json/list"); },
       [](const adapters::AdapterState& s) { return s.chromium_endpoint == "http://127.0.0.1:9222/json/list"; }},
      {"helper", [](Engine& e) { e.configure_privileged_helper("/usr/libexec/halvern-helper", true); },
       [](const adapters::AdapterState& s) {
         return s.privileged_helper_path == "/usr/libexec/halvern-helper" && s.privileged_helper_enabled;
       }},
      {"tarnel", [](Engine& e) { e.configure_tarnel_endpoint(" /tmp/t.sock "); },
       [](const adapters::AdapterState& s) { return s.tarnel_socket_path == "/tmp/t.sock"; }},
  };
  for (const Case& c : cases) {
    // Read anew for each case, because every setter before it has already advanced the sequence.
    const std::uint64_t before = engine->latest_sequence();
    c.set(*engine);
    // with_state runs the predicate on the adapter state and hands back its result, so the test
    // keeps no reference to that state.
    EXPECT_TRUE(engine->adapters().with_state([&](const adapters::AdapterState& s) { return c.stored(s); }))
        << c.name;
    // Exactly one publication per setter: neither a missed one nor a second one would pass.
    EXPECT_EQ(engine->latest_sequence(), before + 1) << c.name;
  }
}

TEST_F(MethodsFixture, ReputationKeyIsForwardedButNeverRecorded) {
  // A distinctive text, so the search through the exported events cannot match by accident.
  const std::string key = "vt-key-0123456789abcdef";
  engine->set_binary_reputation_config(true, "  " + key + " ");
  EXPECT_TRUE(engine->adapters().with_state([&](const adapters::AdapterState& s) {
    return s.binary_reputation_enabled && s.binary_reputation_api_key == key;
  }));
  // Searches for the trimmed key, which would also be found inside the padded form if either had
  // been recorded.
  EXPECT_EQ(engine->export_diagnostics_json(2000).find(key), std::string::npos);
  engine->set_binary_reputation_config(false, "");
  // After switching off, the optional itself must be unset, so no trace of the earlier key stays
  // in the adapter state.
  EXPECT_FALSE(engine->adapters().with_state(
      [](const adapters::AdapterState& s) { return s.binary_reputation_api_key.has_value(); }));
}

TEST_F(MethodsFixture, AdapterActionsGiveTheAdaptersTextsUnchanged) {
  EXPECT_EQ(engine->reset_fan_auto(0), "privileged helper not configured");
  // No helper is configured here either, yet the answer concerns the speed: the number is checked
  // before the helper. NaN needs an explicit test, because a comparison such as rpm < 0 is false
  // for it.
  EXPECT_EQ(engine->set_fan_min_rpm(0, std::nanf("")), "fan speed must be a finite number of at least 0 rpm");
  // Checks that a failure text comes back without fixing its wording.
  EXPECT_NE(engine->stop_agent_session("session-1", false), "") << "no terminal listens";
}

}  // namespace
}  // namespace halvern_core::engine
