// The engine object's forwarding methods on a real engine in temporary folders:
// snapshot polling, application state, history with and without a store, diagnostics,
// configuration, fans and Tarnel, and every kind of method on a poisoned engine mutex.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "exports_template.h"
#include "halvern/ffi/codec.h"
#include "halvern/ffi/halvern_ffi.h"
#include "halvern/ffi/conversion.h"
#include "halvern/ffi/monitor_engine.h"
#include "halvern/ffi/testing/monitor_engine_probe.h"
#include "halvern/model/json_text.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_ffi {
namespace {

using halvern_core::engine::Engine;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::SystemSnapshot;
using testing::MonitorEngineProbe;

// The root is copied into the lookup. The runtime folder is redirected too, so sockets are looked
// for under the temporary root and not in the session of the user who runs the tests. Other names,
// PATH among them, read as unset.
halvern_platform::EnvironmentLookup environment_under(const std::string& root) {
  return [root](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return root;
    if (name == "XDG_DATA_HOME") return root + "/data";
    if (name == "XDG_CONFIG_HOME") return root + "/config";
    if (name == "XDG_CACHE_HOME") return root + "/cache";
    if (name == "XDG_STATE_HOME") return root + "/state";
    if (name == "XDG_RUNTIME_DIR") return root + "/run";
    return std::nullopt;
  };
}

// An engine object whose worker threads idle, so nothing but the test publishes or
// stores; everything else (state, store, diagnostics, adapters) is the real engine.
class EngineMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to run before create, because the engine looks at its data folder while it is being
    // built. What prepare puts there decides whether a history store can open.
    prepare(tree_);
    halvern_core::engine::EngineOptions options;
    options.environment = environment_under(tree_.path());
    auto created = MonitorEngine::create(std::move(options));
    ASSERT_TRUE(created.has_value()) << created.error();
    engine_ = std::move(*created);
  }
  // Hook for fixtures that need something in the tree before the engine exists; by default the
  // tree stays empty.
  virtual void prepare(const halvern_platform::testing::TempTree&) {}

  // Runs the body under the engine mutex and lets its exceptions through, which poison() relies
  // on. Bodies work with the Engine they are given, since the methods of engine_ take the same
  // mutex.
  void with_engine(const std::function<void(Engine&)>& body) { MonitorEngineProbe::hold_engine(*engine_, body); }

  // Replaces the snapshot pointer and leaves the state's own counter alone. The sequence a reader
  // sees afterwards is the one inside the snapshot, so tests set that field first.
  void publish(SystemSnapshot snapshot) {
    with_engine([&](Engine& engine) {
      engine.state()->lock()->latest_snapshot = std::make_shared<const SystemSnapshot>(std::move(snapshot));
    });
  }

  // Throws while the mutex is held, then confirms that it is marked. After this call with_engine
  // and most methods of engine_ no longer work, so tests do it last or do nothing else.
  void poison() {
    EXPECT_THROW(with_engine([](Engine&) { throw std::runtime_error("failure under the engine mutex"); }),
                 std::runtime_error);
    // The fatal check leaves this helper and not the calling test, which goes on after a failure
    // here.
    ASSERT_TRUE(MonitorEngineProbe::engine_mutex(*engine_)->is_poisoned());
  }

  // Returns the first match among up to 1000 events, in the order latest_diagnostics gives them.
  // It goes through the engine's method and so throws once the mutex is poisoned.
  [[nodiscard]] std::optional<DiagnosticsEvent> newest_of_type(std::string_view type) const {
    for (auto& event : engine_->latest_diagnostics(1000)) {
      if (event.event_type == type) return event;
    }
    return std::nullopt;
  }

  // Declared before the engine so that the folders outlive it when the fixture is destroyed.
  halvern_platform::testing::TempTree tree_;
  std::shared_ptr<MonitorEngine> engine_;
};

// ---- Snapshot polling and application state ------------------------------------------

TEST_F(EngineMethods, PollingSeesTheSequenceAndOnlyNewerSnapshots) {
  // Before anything is published the sequence is 0, and a caller who has seen 0 gets nothing,
  // because 0 is not newer than 0.
  EXPECT_EQ(engine_->latest_sequence(), 0u);
  EXPECT_FALSE(engine_->latest_snapshot_if_newer(0).has_value());

  SystemSnapshot published = halvern_model::testing::make_snapshot(3, 2);
  published.sequence = 7;
  publish(published);
  EXPECT_EQ(engine_->latest_sequence(), 7u);
  // The whole snapshot is compared, so a field lost on the way shows up and not just a wrong
  // sequence.
  EXPECT_EQ(engine_->latest_snapshot(), published);

  struct Case {
    std::uint64_t last_sequence;
    bool present;
  };
  // Newer means strictly greater: with 7 published, 6 gets the snapshot and 7 does not. A caller
  // that is ahead gets nothing. The largest value guards against a test written as last + 1 <=
  // sequence, where the sum wraps to 0 and the snapshot would be returned.
  for (const Case c : {Case{0, true}, Case{6, true}, Case{7, false}, Case{8, false},
                       Case{std::numeric_limits<std::uint64_t>::max(), false}}) {
    const auto newer = engine_->latest_snapshot_if_newer(c.last_sequence);
    ASSERT_EQ(newer.has_value(), c.present) << "last sequence " << c.last_sequence;
    if (newer) {
      EXPECT_EQ(*newer, published);
    }
  }

  const std::string text = engine_->export_snapshot_json();
  EXPECT_EQ(text, halvern_model::export_snapshot_json(published));
  // Two blanks before the key show that the text is indented and that the sequence sits at the top
  // level.
  EXPECT_NE(text.find("\n  \"sequence\": 7"), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(nlohmann::json::parse(text).at("entities").size(), 3u);
}

// The C exports encode the published snapshot in place: byte for byte what the codec
// makes of the methods' own results, and a lone 0 tag when nothing is newer.
TEST_F(EngineMethods, SnapshotExportsEncodeThePublishedSnapshotInPlace) {
  SystemSnapshot published = halvern_model::testing::make_snapshot(3, 2);
  published.sequence = 7;
  publish(published);
  // Each call below is given a fresh clone of this handle, and the original is released once at
  // the very end.
  void* handle = exports::make_handle(engine_);
  // The status is taken by reference on purpose. The order in which the two arguments are
  // evaluated is not fixed, and a copy could be made before the export has written its result.
  const auto take = [](EngineBuffer buffer, const EngineCallStatus& status) {
    EXPECT_EQ(status.code, 0);
    // The bytes are copied out before the buffer is freed, as they are not readable afterwards.
    std::vector<std::uint8_t> bytes(buffer.data, buffer.data + buffer.len);
    // Freeing reports into a status of its own, so the one under test is not overwritten.
    EngineCallStatus freed{0, {0, 0, nullptr}};
    halvern_ffi_enginebuffer_free(buffer, &freed);
    return bytes;
  };

  EngineCallStatus status{0, {0, 0, nullptr}};
  EXPECT_EQ(take(halvern_ffi_fn_method_monitorengine_latest_snapshot(halvern_ffi_fn_clone_monitorengine(handle, &status),
                                                                      &status),
                 status),
            lower(published).value());
  // The values lie on both sides of the published 7: after 0 and 6 the snapshot is returned, after
  // 7 and 8 nothing is.
  for (const std::uint64_t last : {std::uint64_t{0}, std::uint64_t{6}, std::uint64_t{7}, std::uint64_t{8}}) {
    const auto bytes = take(halvern_ffi_fn_method_monitorengine_latest_snapshot_if_newer(
                                halvern_ffi_fn_clone_monitorengine(handle, &status), last, &status),
                            status);
    EXPECT_EQ(bytes, lower(engine_->latest_snapshot_if_newer(last)).value()) << "last sequence " << last;
    // An absent value is encoded as its tag alone, one byte; a present one has the record behind
    // the tag and is longer.
    EXPECT_EQ(bytes.size() == 1, last >= 7) << "last sequence " << last;
  }

  // Done after the successful calls, since no later call can get a snapshot from this engine.
  poison();
  const EngineBuffer none = halvern_ffi_fn_method_monitorengine_latest_snapshot_if_newer(
      halvern_ffi_fn_clone_monitorengine(handle, &status), 0, &status);
  // A failure gives an empty buffer with code 2, which differs from "nothing newer": that is one
  // byte with code 0.
  EXPECT_EQ(none.len, 0u);
  EXPECT_EQ(status.code, 2);
  // The text is built with the buffer's length, so no terminating zero is needed. It is the bare
  // message, without a length in front.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.error_buf.data), status.error_buf.len),
            "engine lock poisoned");
  EngineCallStatus freed{0, {0, 0, nullptr}};
  // The error buffer belongs to the caller just like a result buffer, and is released after its
  // text has been read.
  halvern_ffi_enginebuffer_free(status.error_buf, &freed);
  halvern_ffi_fn_free_monitorengine(handle, &freed);
}

TEST(EngineMethodsRunning, TheSequenceRisesWithTheEnginesOwnTicks) {
  halvern_platform::testing::TempTree tree;
  auto created = MonitorEngine::create(environment_under(tree.path()));
  ASSERT_TRUE(created.has_value()) << created.error();
  const auto& engine = *created;
  // Returns the last sequence it saw even when the deadline passes, so a timeout shows as a failed
  // comparison in the caller and not as an endless loop.
  const auto wait_above = [&](std::uint64_t floor) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::uint64_t sequence = engine->latest_sequence();
    while (sequence <= floor && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sequence = engine->latest_sequence();
    }
    return sequence;
  };
  const std::uint64_t first = wait_above(0);
  ASSERT_GT(first, 0u);
  const std::uint64_t second = wait_above(first);
  ASSERT_GT(second, first);
  const auto latest = engine->latest_snapshot_if_newer(first);
  ASSERT_TRUE(latest.has_value());
  // At least and not equal, because another tick may come between the wait and this call.
  EXPECT_GE(latest->sequence, second);
  EXPECT_FALSE(latest->entities.empty()) << "a tick of this machine sees its processes";
}

TEST_F(EngineMethods, InterfaceFiguresLeaveTheEnginesOwnFiguresAlone) {
  // Every figure set here except the last belongs to the engine and has to survive the update. The
  // fractions are halves and quarters, which a float holds exactly, so records can be compared
  // with ==.
  halvern_model::RuntimeLagMetrics own;
  own.engine_tick_millis = 11.5f;
  own.persist_millis = 2.25f;
  own.history_queue_depth = 3;
  own.self_cpu_percent = 4.5f;
  own.self_energy_nj_per_s = 1e9;
  own.mcp_total_connections = 9;
  own.mcp_observed_at_millis = 77;
  own.bridge_fetch_millis = 100;  // replaced by the application's figure
  with_engine([&](Engine& engine) { engine.state()->lock()->lag_metrics = own; });

  // No two values in this record are equal, so two figures swapped in the conversion would be
  // noticed.
  const UiLagMetrics ui{.updated_at_millis = 123456,
                        .bridge_fetch_millis = 1.5f,
                        .ui_refresh_millis = 2.5f,
                        .snapshot_to_ui_millis = 3.5f,
                        .snapshot_to_render_millis = 4.5f,
                        .render_commit_millis = 5.5f,
                        .display_frame_interval_millis = 16.5f,
                        .display_refresh_hz = 60,
                        .display_dropped_frames = 8,
                        .input_avg_latency_millis = 9.5f,
                        .input_max_latency_millis = 10.5f,
                        .input_sample_count = 11};
  engine_->update_ui_lag_metrics(ui);

  // Starts from the engine's figures and replaces just the twelve the application sends. The
  // engine's tick time of 11.5 stays, for example, while the bridge figure goes from 100 to 1.5.
  halvern_model::RuntimeLagMetrics expected = own;
  expected.updated_at_millis = ui.updated_at_millis;
  expected.bridge_fetch_millis = 1.5f;
  expected.ui_refresh_millis = 2.5f;
  expected.snapshot_to_ui_millis = 3.5f;
  expected.snapshot_to_render_millis = 4.5f;
  expected.render_commit_millis = 5.5f;
  expected.display_frame_interval_millis = 16.5f;
  expected.display_refresh_hz = 60;
  expected.display_dropped_frames = 8;
  expected.input_avg_latency_millis = 9.5f;
  expected.input_max_latency_millis = 10.5f;
  expected.input_sample_count = 11;
  EXPECT_EQ(engine_->latest_runtime_lag_metrics(), expected);
}

TEST_F(EngineMethods, FrontmostApplicationIsStoredAndForgotten) {
  // The window title is left absent, so the comparison also shows that absence is stored as such
  // and not as an empty text.
  const halvern_model::FrontmostAppState app{.app_name = "Editor",
                                             .bundle_id = "org.example.editor",
                                             .executable_path = "/usr/bin/editor",
                                             .window_title = std::nullopt,
                                             .captured_at_millis = 99};
  engine_->update_frontmost_app_state(app);
  with_engine([&](Engine& engine) { EXPECT_EQ(engine.state()->lock()->frontmost_app, app); });
  engine_->clear_frontmost_app_state();
  // Clearing must leave no value at all; a record with empty fields would still count as an
  // application.
  with_engine([&](Engine& engine) { EXPECT_FALSE(engine.state()->lock()->frontmost_app.has_value()); });
}

// ---- Persisted history ------------------------------------------------------------------

TEST_F(EngineMethods, StoredSnapshotsComeBackNewestFirstPageAfterPage) {
  // Not a multiple of the page size of 100, so the paging below has to deal with a short page.
  constexpr std::uint64_t kCount = 250;
  // Recent times: the store keeps only what its retention allows.
  const std::uint64_t base = halvern_time::now_millis() - 3'600'000;
  with_engine([&](Engine& engine) {
    auto store = engine.history_store()->lock();
    // A fatal failure in here leaves the lambda and not the test.
    ASSERT_TRUE(store->has_value());
    for (std::uint64_t i = 1; i <= kCount; ++i) {
      SystemSnapshot snapshot;
      snapshot.sequence = i;
      // Each snapshot has a time of its own. Paging continues by time, so equal times at a page
      // border could be skipped.
      snapshot.captured_at_millis = base + i * 1000;
      (*store)->store_immediately(snapshot);
      // The writer's queue is bounded; let it drain now and then.
      if (i % 25 == 0) {
        // The last flush falls on i = 250, so everything is written before the first page is read.
        ASSERT_TRUE((*store)->flush().has_value());
      }
    }
  });

  // Well past the newest snapshot at base + 250,000, so the end of the range cuts nothing off.
  const std::uint64_t kEnd = base + 10'000'000;
  // The plain method and the one with an error field must give the same pages, so both go through
  // the same loop.
  for (const bool with_result : {false, true}) {
    std::vector<std::uint64_t> sequences;
    // The time of the oldest snapshot received so far, itself excluded from the next page. The
    // first page has none and returns 250 to 151; with the time of 151 the next returns 150 to 51,
    // then 50 to 1, then nothing.
    std::optional<std::uint64_t> before;
    std::vector<std::size_t> sizes;
    // Four rounds are enough, the fourth being the empty one. The bound ends the loop even if the
    // cursor did not advance.
    for (int page = 0; page < 5; ++page) {
      std::vector<SystemSnapshot> snapshots;
      if (with_result) {
        auto result = engine_->load_history_page_result(0, kEnd, before, 100);
        // The message is dereferenced just when the expectation fails, and in that case it is
        // present.
        EXPECT_FALSE(result.error_message.has_value()) << *result.error_message;
        snapshots = std::move(result.snapshots);
      } else {
        snapshots = engine_->load_history_page(0, kEnd, before, 100);
      }
      // Recorded before the break, so the closing 0 appears in the list of sizes.
      sizes.push_back(snapshots.size());
      // Also keeps back() below from being called on an empty vector.
      if (snapshots.empty()) break;
      for (const auto& s : snapshots) sequences.push_back(s.sequence);
      before = snapshots.back().captured_at_millis;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50, 0})) << "with result " << with_result;
    ASSERT_EQ(sequences.size(), kCount);
    // Newest first without gaps or repeats: index 0 holds 250 and index 249 holds 1.
    for (std::size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], kCount - i);
  }

  const auto range = engine_->load_history_range(base + 11 * 1000, base + 20 * 1000);
  // Both ends belong to the range: sequences 11 to 20 are ten snapshots.
  ASSERT_EQ(range.size(), 10u);
  EXPECT_EQ(range.front().sequence, 11u);  // a range comes oldest first

  const auto summary = engine_->history_range_summary(base + 11 * 1000, base + 20 * 1000);
  ASSERT_TRUE(summary.has_value());
  // The snapshot count covers the whole store, while the range count and the two times describe
  // the requested range: 250 against 10.
  EXPECT_EQ(summary->snapshot_count, kCount);
  EXPECT_EQ(summary->range_count, 10u);
  EXPECT_EQ(summary->oldest_millis, base + 11'000);
  EXPECT_EQ(summary->newest_millis, base + 20'000);
  EXPECT_GT(summary->store_bytes, 0u);
  const auto summary_result = engine_->history_range_summary_result(base + 11 * 1000, base + 20 * 1000);
  EXPECT_EQ(summary_result, (HistoryRangeSummaryResult{.summary = summary}));

  const auto report = engine_->maintain_history_store(false);
  ASSERT_TRUE(report.has_value());

  // An empty text is how this method reports success.
  EXPECT_EQ(engine_->clear_history(), "");
  EXPECT_TRUE(engine_->load_history_page(0, kEnd, std::nullopt, 100).empty());
  EXPECT_EQ(engine_->history_range_summary(0, kEnd)->snapshot_count, 0u);
}

// The data folder is a plain file, so the engine runs without a history store.
class EngineMethodsWithoutStore : public EngineMethods {
  // A plain file takes the name of the engine's data folder, so the folder cannot be created.
  // SetUp still requires create to succeed, which makes running without a store a supported state
  // and not a failure to start.
  void prepare(const halvern_platform::testing::TempTree& tree) override { tree.write("data/Halvern", "not a folder"); }
};

TEST_F(EngineMethodsWithoutStore, EveryHistoryMethodSaysSoInItsOwnWay) {
  const std::string not_open(halvern_core::engine::kHistoryStoreNotOpen);
  // The plain methods have no room for a reason, so a missing store looks like an empty history
  // here. The result variants below carry the text.
  EXPECT_TRUE(engine_->load_history_page(0, 1'000'000, std::nullopt, 10).empty());
  EXPECT_TRUE(engine_->load_history_page(0, 1'000'000, 500, 10).empty());
  EXPECT_EQ(engine_->load_history_page_result(0, 1'000'000, std::nullopt, 10),
            (HistoryPageLoadResult{.snapshots = {}, .error_message = not_open}));
  EXPECT_TRUE(engine_->load_history_range(0, 1'000'000).empty());
  EXPECT_FALSE(engine_->history_range_summary(0, 1'000'000).has_value());
  EXPECT_EQ(engine_->history_range_summary_result(0, 1'000'000),
            (HistoryRangeSummaryResult{.summary = std::nullopt, .error_message = not_open}));
  EXPECT_FALSE(engine_->maintain_history_store(false).has_value());
  EXPECT_FALSE(engine_->maintain_history_store(true).has_value());
  // With no store there is nothing to clear, and that counts as success.
  EXPECT_EQ(engine_->clear_history(), "");
}

// ---- Diagnostics -------------------------------------------------------------------------

TEST_F(EngineMethods, AnApplicationEventIsNumberedAndStampedByTheStore) {
  // Taken before and after the event is recorded, so the store's own time stamp must fall between
  // the two.
  const std::uint64_t before = halvern_time::now_millis();
  DiagnosticsEvent sent = DiagnosticsEvent::builder(halvern_diagnostics::DiagnosticsLevel::Warn,
                                                    DiagnosticsSubsystem::AdapterTarnel, "app-probe-event",
                                                    "The application noticed something.")
                              .field("window", "main")
                              .build();
  // An id and a time given by the sender are not kept; the values set here must not come back. The
  // entity id on the next lines is the sender's and must.
  sent.id = "application-7";
  sent.timestamp_millis = 0;
  sent.entity_id = "process:42";
  engine_->record_diagnostics_event(sent);
  const std::uint64_t after = halvern_time::now_millis();

  const auto stored = newest_of_type("app-probe-event");
  ASSERT_TRUE(stored.has_value());
  // Fatal because the checks below cut off five characters, the length of the prefix, and substr
  // throws on a shorter id.
  ASSERT_TRUE(stored->id.starts_with("diag-")) << stored->id;
  EXPECT_EQ(stored->id.substr(5).find_first_not_of("0123456789"), std::string::npos) << stored->id;
  // Needed beside the digit check, which an empty remainder would pass as well.
  EXPECT_FALSE(stored->id.substr(5).empty());
  EXPECT_GE(stored->timestamp_millis, before);
  EXPECT_LE(stored->timestamp_millis, after);
  // The id and time are taken over from the stored event, so the comparison covers everything
  // else: level, subsystem, message, fields and entity id.
  DiagnosticsEvent expected = sent;
  expected.id = stored->id;
  expected.timestamp_millis = stored->timestamp_millis;
  EXPECT_EQ(*stored, expected);

  // The query reaches the store field for field; a limit at the top of u32 is no error.
  const DiagnosticsQuery query{.limit = std::numeric_limits<std::uint32_t>::max(),
                               .minimum_level = halvern_diagnostics::DiagnosticsLevel::Warn,
                               .subsystem = DiagnosticsSubsystem::AdapterTarnel,
                               .search = std::string("noticed"),
                               .since_millis = before,
                               .include_persisted = false};
  // The engine records events of its own, yet exactly this one comes back, so the filters were
  // applied together.
  EXPECT_EQ(engine_->query_diagnostics(query), std::vector<DiagnosticsEvent>{*stored});
  // One level above the event's own, with all else equal, is enough to leave it out.
  DiagnosticsQuery higher = query;
  higher.minimum_level = halvern_diagnostics::DiagnosticsLevel::Error;
  EXPECT_TRUE(engine_->query_diagnostics(higher).empty());

  const auto exported = nlohmann::json::parse(engine_->export_diagnostics_query_json(query));
  EXPECT_NE(exported.dump().find("app-probe-event"), std::string::npos) << exported.dump();
  EXPECT_NE(engine_->export_diagnostics_json(1000).find("\"diag-"), std::string::npos);
  // The id the sender chose must not reach the export either.
  EXPECT_EQ(engine_->export_diagnostics_json(1000).find("application-7"), std::string::npos);

  const auto overview = engine_->diagnostics_overview();
  // Lower bounds, because the engine's own events are counted too.
  EXPECT_GE(overview.warn_count, 1u);
  EXPECT_GT(overview.current_size, 0u);
  EXPECT_GE(overview.last_event_millis.value_or(0), stored->timestamp_millis);

  EXPECT_EQ(engine_->clear_diagnostics(), "");
  EXPECT_FALSE(newest_of_type("app-probe-event").has_value());
}

TEST_F(EngineMethods, EveryLevelAndSubsystemCaseKeepsItsPosition) {
  using halvern_diagnostics::DiagnosticsLevel;
  // The casts treat the variants as numbered from 0 without gaps. The level runs through its cases
  // with the remainder and starts again at the first when they are used up.
  for (std::uint32_t s = 0; s < halvern_model::enum_variant_count<DiagnosticsSubsystem>(); ++s) {
    const auto subsystem = static_cast<DiagnosticsSubsystem>(s);
    const auto level = static_cast<DiagnosticsLevel>(s % halvern_model::enum_variant_count<DiagnosticsLevel>());
    // A type of its own for each round, so the lookup cannot return the event of an earlier one.
    const std::string type = "position-" + std::to_string(s);
    engine_->record_diagnostics_event(DiagnosticsEvent::builder(level, subsystem, type, "case").build());
    const auto stored = newest_of_type(type);
    ASSERT_TRUE(stored.has_value()) << type;
    EXPECT_EQ(stored->subsystem, subsystem) << type;
    EXPECT_EQ(stored->level, level) << type;
  }
}

// ---- Configuration -----------------------------------------------------------------------

TEST_F(EngineMethods, CollectionSettingsAreClampedByTheEngine) {
  using std::chrono::milliseconds;
  struct Case {
    RuntimeCollectionSettingsInput sent;
    milliseconds active, idle, low_power, gpu, gpu_low_power;
  };
  // The first case shows the floors: an active tick of 100 becomes 500 and a GPU interval of 1000
  // becomes 5000. The second shows the order: an idle tick of 1000 is raised to the active 1500,
  // and a low-power GPU interval of 10000 to the normal 20000. In the third the values already fit
  // and pass unchanged.
  const Case cases[] = {
      {{.full_collection = true, .adaptive_cadence = false, .active_tick_millis = 100, .idle_tick_millis = 50,
        .low_power_tick_millis = 10, .gpu_sample_interval_millis = 1000, .gpu_sample_low_power_interval_millis = 0},
       milliseconds(500), milliseconds(500), milliseconds(500), milliseconds(5000), milliseconds(5000)},
      {{.full_collection = false, .adaptive_cadence = true, .active_tick_millis = 1500, .idle_tick_millis = 1000,
        .low_power_tick_millis = 9000, .gpu_sample_interval_millis = 20000,
        .gpu_sample_low_power_interval_millis = 10000},
       milliseconds(1500), milliseconds(1500), milliseconds(9000), milliseconds(20000), milliseconds(20000)},
      {{.full_collection = false, .adaptive_cadence = false, .active_tick_millis = 2000, .idle_tick_millis = 6000,
        .low_power_tick_millis = 8000, .gpu_sample_interval_millis = 30000,
        .gpu_sample_low_power_interval_millis = 90000},
       milliseconds(2000), milliseconds(6000), milliseconds(8000), milliseconds(30000), milliseconds(90000)},
  };
  for (const auto& c : cases) {
    engine_->configure_runtime_collection(c.sent);
    // Reads the state directly, because what counts is the values the engine will work with and
    // not an answer of the method.
    with_engine([&](Engine& engine) {
      auto state = engine.state()->lock();
      EXPECT_EQ(state->active_tick, c.active);
      EXPECT_EQ(state->idle_tick, c.idle);
      EXPECT_EQ(state->low_power_tick, c.low_power);
      EXPECT_EQ(state->gpu_sample_interval, c.gpu);
      EXPECT_EQ(state->gpu_sample_low_power_interval, c.gpu_low_power);
      EXPECT_EQ(state->full_collection, c.sent.full_collection);
      EXPECT_EQ(state->adaptive_cadence, c.sent.adaptive_cadence);
    });
  }
  EXPECT_TRUE(newest_of_type("runtime-collection-config-updated").has_value());
}

TEST_F(EngineMethods, TelemetryIsConfiguredAndVerifiedAgainstALoopbackReceiver) {
  auto receiver = halvern_platform::testing::LoopbackHttpServer::start();
  ASSERT_TRUE(receiver.has_value()) << receiver.error();
  const std::string endpoint = receiver->url("/v1/metrics");

  // Blanks and the tab around the address must be removed, and the interval of 1 second must be
  // raised to 5.
  engine_->configure_telemetry("  " + endpoint + "\t", true, 1);
  with_engine([&](Engine& engine) {
    auto telemetry = engine.telemetry()->lock();
    EXPECT_EQ(telemetry->config().endpoint, endpoint);
    EXPECT_EQ(telemetry->config().interval_secs, 5u);
    EXPECT_TRUE(telemetry->config().enabled);
  });
  const auto event = newest_of_type("telemetry-config-updated");
  ASSERT_TRUE(event.has_value());

  // Queued before the call, so the receiver has its answer ready when the request arrives.
  receiver->enqueue(halvern_platform::testing::ScriptedResponse::with_status(200));
  EXPECT_EQ(engine_->verify_telemetry_export(), "");
  // Exactly one request: configuring sent nothing by itself. Fatal, since the lines below read the
  // first request.
  ASSERT_EQ(receiver->request_count(), 1u);
  EXPECT_EQ(receiver->requests().at(0).method, "POST");
  EXPECT_EQ(receiver->requests().at(0).path(), "/v1/metrics");

  receiver->enqueue(halvern_platform::testing::ScriptedResponse::with_status(503, "overloaded"));
  // Any text will do; what matters is that a refusal by the receiver does not look like success.
  EXPECT_NE(engine_->verify_telemetry_export(), "");

  // A blank endpoint falls back to the default instead of being stored empty. An interval of 60 is
  // above the floor and stays.
  engine_->configure_telemetry("   ", false, 60);
  with_engine([&](Engine& engine) {
    auto telemetry = engine.telemetry()->lock();
    EXPECT_EQ(telemetry->config().endpoint, halvern_telemetry::kDefaultOtlpEndpoint);
    EXPECT_EQ(telemetry->config().interval_secs, 60u);
  });
}

TEST_F(EngineMethods, EndpointSettersRepublishWithTheNextSequence) {
  const std::string missing = tree_.at("run/none.sock");
  // The entries run in this order on one engine, so each clearing follows the setting it undoes.
  // Nothing has to listen at these addresses.
  const std::pair<const char*, std::function<void()>> setters[] = {
      {"tarnel", [&] { engine_->configure_tarnel_endpoint(missing); }},
      {"tarnel cleared", [&] { engine_->configure_tarnel_endpoint(std::nullopt); }},
      {"chromium", [&] { engine_->configure_chromium_endpoint("http://127.0.0.1:1"); }},
      {"chromium cleared", [&] { engine_->configure_chromium_endpoint(std::nullopt); }},
      {"docker", [&] { engine_->configure_docker_socket_path(missing); }},
      {"helper", [&] { engine_->configure_privileged_helper(tree_.at("no-helper"), true); }},
      {"helper cleared", [&] { engine_->configure_privileged_helper(std::nullopt, false); }},
  };
  for (const auto& [name, set] : setters) {
    const std::uint64_t before = engine_->latest_sequence();
    set();
    // Exactly one more: each call publishes once, even though the peer cannot be reached. This
    // needs the idle engine, as a tick in between would raise the number too.
    EXPECT_EQ(engine_->latest_sequence(), before + 1) << name;
  }
}

TEST_F(EngineMethods, EveryCapabilityStateReachesThePublishedSnapshot) {
  const auto capabilities = engine_->latest_snapshot().capabilities;
  // An engine that has not ticked must already list its capabilities. Fatal, because front() on an
  // empty list is undefined.
  ASSERT_FALSE(capabilities.empty());
  const halvern_model::CapabilityKind kind = capabilities.front().kind;
  for (std::uint32_t s = 0; s < halvern_model::enum_variant_count<halvern_model::CapabilityState>(); ++s) {
    const auto state = static_cast<halvern_model::CapabilityState>(s);
    // The detail differs in each round, so a snapshot left over from the round before cannot pass.
    engine_->set_capability_state(kind, state, "case " + std::to_string(s));
    const auto snapshot = engine_->latest_snapshot();
    const auto it = std::find_if(snapshot.capabilities.begin(), snapshot.capabilities.end(),
                                 [&](const auto& c) { return c.kind == kind; });
    ASSERT_NE(it, snapshot.capabilities.end());
    EXPECT_EQ(it->state, state) << s;
    EXPECT_EQ(it->detail, "case " + std::to_string(s));
  }
}

// ---- Fans and the Tarnel terminal --------------------------------------------------------

TEST_F(EngineMethods, FansAndTarnelWithoutTheirPeersGiveReadableTexts) {
  // The entries run in order: the first stop request finds no configured endpoint, and the last
  // one sets a path where no socket exists before it asks again.
  const std::pair<const char*, std::function<std::string()>> calls[] = {
      {"set_fan_min_rpm", [&] { return engine_->set_fan_min_rpm(0, 1800.0f); }},
      {"reset_fan_auto", [&] { return engine_->reset_fan_auto(1); }},
      {"stop_agent_session", [&] { return engine_->stop_agent_session("session-1", false); }},
      {"stop_agent_session at a missing socket",
       [&] {
         engine_->configure_tarnel_endpoint(tree_.at("run/tarnel.sock"));
         return engine_->stop_agent_session("session-1", true);
       }},
  };
  for (const auto& [name, call] : calls) {
    const std::string text = call();
    // The wording depends on what the machine offers, so just a text of some length is required.
    // An empty one would mean success.
    EXPECT_GE(text.size(), 10u) << name << ": \"" << text << '"';
    // Rules out the lock failure, so the text comes from the attempt itself.
    EXPECT_EQ(text.find("engine lock"), std::string::npos) << name;
  }
}

// ---- Poisoned engine mutex ---------------------------------------------------------------

TEST_F(EngineMethods, APoisonedEngineMutexFailsOrAnswersByKind) {
  poison();
  // Methods that have no place for an error in their result must throw. The arguments are as small
  // as possible, because the lock fails before they matter; that includes the history and
  // diagnostics methods, although they do not read the snapshot.
  const std::pair<const char*, std::function<void()>> failing[] = {
      {"latest_sequence", [&] { (void)engine_->latest_sequence(); }},
      {"latest_snapshot", [&] { (void)engine_->latest_snapshot(); }},
      {"latest_snapshot_if_newer", [&] { (void)engine_->latest_snapshot_if_newer(0); }},
      {"export_snapshot_json", [&] { (void)engine_->export_snapshot_json(); }},
      {"latest_runtime_lag_metrics", [&] { (void)engine_->latest_runtime_lag_metrics(); }},
      {"update_ui_lag_metrics", [&] { engine_->update_ui_lag_metrics({}); }},
      {"update_frontmost_app_state", [&] { engine_->update_frontmost_app_state({}); }},
      {"clear_frontmost_app_state", [&] { engine_->clear_frontmost_app_state(); }},
      {"load_history_page", [&] { (void)engine_->load_history_page(0, 1, std::nullopt, 1); }},
      {"load_history_range", [&] { (void)engine_->load_history_range(0, 1); }},
      {"history_range_summary", [&] { (void)engine_->history_range_summary(0, 1); }},
      {"maintain_history_store", [&] { (void)engine_->maintain_history_store(true); }},
      {"clear_history", [&] { (void)engine_->clear_history(); }},
      {"latest_diagnostics", [&] { (void)engine_->latest_diagnostics(10); }},
      {"query_diagnostics", [&] { (void)engine_->query_diagnostics({}); }},
      {"diagnostics_overview", [&] { (void)engine_->diagnostics_overview(); }},
      {"record_diagnostics_event", [&] { engine_->record_diagnostics_event({}); }},
      {"export_diagnostics_json", [&] { (void)engine_->export_diagnostics_json(10); }},
      {"export_diagnostics_query_json", [&] { (void)engine_->export_diagnostics_query_json({}); }},
      {"clear_diagnostics", [&] { (void)engine_->clear_diagnostics(); }},
      {"configure_runtime_collection", [&] { engine_->configure_runtime_collection({}); }},
      {"configure_telemetry", [&] { engine_->configure_telemetry(std::nullopt, false, 5); }},
      {"verify_telemetry_export", [&] { (void)engine_->verify_telemetry_export(); }},
      {"configure_tarnel_endpoint", [&] { engine_->configure_tarnel_endpoint(std::nullopt); }},
      {"configure_chromium_endpoint", [&] { engine_->configure_chromium_endpoint(std::nullopt); }},
      {"configure_docker_socket_path", [&] { engine_->configure_docker_socket_path("/x"); }},
      {"configure_privileged_helper", [&] { engine_->configure_privileged_helper(std::nullopt, false); }},
      {"set_capability_state",
       [&] {
         engine_->set_capability_state(halvern_model::CapabilityKind::Accessibility,
                                       halvern_model::CapabilityState::Granted, std::nullopt);
       }},
      {"stop_agent_session", [&] { (void)engine_->stop_agent_session("s", true); }},
  };
  // Caught by hand and not with EXPECT_THROW, so the message can be checked as well. A method that
  // returns normally is noted, and the loop goes on with the next.
  for (const auto& [name, call] : failing) {
    try {
      call();
      ADD_FAILURE() << name << " returned on a poisoned mutex";
    } catch (const EngineLockPoisonedError& error) {
      EXPECT_STREQ(error.what(), "engine lock poisoned") << name;
    }
  }

  // Text, result record and nothing; each a second time, so the mutex was let go.
  for (int round = 0; round < 2; ++round) {
    // Methods whose result can carry a text put the lock failure there and do not throw.
    EXPECT_EQ(engine_->set_fan_min_rpm(0, 1000.0f), "engine lock poisoned");
    EXPECT_EQ(engine_->reset_fan_auto(0), "engine lock poisoned");
    EXPECT_EQ(engine_->load_history_page_result(0, 1, 0, 1),
              (HistoryPageLoadResult{.snapshots = {}, .error_message = "engine lock poisoned"}));
    EXPECT_EQ(engine_->history_range_summary_result(0, 1),
              (HistoryRangeSummaryResult{.summary = std::nullopt, .error_message = "engine lock poisoned"}));
    // This method returns nothing and has no way to report the failure, so it must come back
    // quietly.
    EXPECT_NO_THROW(engine_->set_binary_reputation_config(true, "poisoned-key"));
  }
}

// ---- Conversions -------------------------------------------------------------------------

TEST_F(EngineMethods, SnapshotsCrossTheInterfaceWithEveryListAndAbsenceIntact) {
  SystemSnapshot sparse;  // no entities, no forecast, no battery health
  sparse.sequence = 3;
  SystemSnapshot reasons = sparse;
  reasons.sequence = 4;
  // Lists of none, three and five reasons, one after another: a wrong length in one entity would
  // shift the bytes of those that follow.
  for (std::size_t count : {0u, 3u, 5u}) {
    halvern_model::EntitySnapshot entity;
    entity.entity_id = "entity-" + std::to_string(count);
    for (std::size_t i = 0; i < count; ++i) entity.friction.reasons.push_back("reason " + std::to_string(i));
    reasons.entities.push_back(entity);
  }
  for (const SystemSnapshot& published : {sparse, reasons}) {
    publish(published);
    const auto latest = engine_->latest_snapshot();
    // The snapshot goes to bytes and back through the same codec the exports use, with strict
    // reading of booleans.
    auto bytes = lower(latest);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    auto back = lift<SystemSnapshot>(*bytes, BoolPolicy::Strict);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, published);
    // Absent records must come back absent and not as records filled with zeros.
    EXPECT_FALSE(back->thermal_forecast.has_value());
    EXPECT_FALSE(back->host.battery_health.has_value());
  }
  // The second snapshot is still the published one after the loop, so its lists can be checked one
  // by one.
  const auto back = engine_->latest_snapshot();
  ASSERT_EQ(back.entities.size(), 3u);
  EXPECT_EQ(back.entities[0].friction.reasons.size(), 0u);
  EXPECT_EQ(back.entities[1].friction.reasons, (std::vector<std::string>{"reason 0", "reason 1", "reason 2"}));
  EXPECT_EQ(back.entities[2].friction.reasons.size(), 5u);
  EXPECT_EQ(back.entities[2].friction.reasons[4], "reason 4");
}

TEST(Conversion, RecordsThatDifferInShape) {
  // The values differ from each other, so a field copied to the wrong place is seen. The two
  // modification times do not appear in the expected record below.
  halvern_persistence::HistoryRangeSummary store{.range_count = 2,
                                                 .oldest_millis = -5,
                                                 .newest_millis = 9000,
                                                 .snapshot_count = 7,
                                                 .quarantine_count = 1,
                                                 .store_bytes = 4096,
                                                 .wal_bytes = 512,
                                                 .store_modified_millis = 1,
                                                 .wal_modified_millis = 2,
                                                 .pending_writes = 3};
  // The store's time is signed and the interface's is not, so -5 becomes 0. A plain cast to 64
  // bits would give 18446744073709551611, a time far in the future.
  EXPECT_EQ(to_interface_summary(store), (HistoryRangeSummary{.store_bytes = 4096,
                                                              .wal_bytes = 512,
                                                              .snapshot_count = 7,
                                                              .quarantine_count = 1,
                                                              .range_count = 2,
                                                              .oldest_millis = 0,
                                                              .newest_millis = 9000,
                                                              .pending_writes = 3}));
  store.oldest_millis.reset();
  store.newest_millis.reset();
  // An absent time stays absent; 0 would read as a real one.
  EXPECT_FALSE(to_interface_summary(store).oldest_millis.has_value());
  EXPECT_FALSE(to_interface_summary(store).newest_millis.has_value());

  // The 32-bit limit is widened, so its largest value arrives as 4294967295 and not as a negative
  // or cut number.
  const auto query = to_engine_query({.limit = std::numeric_limits<std::uint32_t>::max(),
                                      .minimum_level = halvern_diagnostics::DiagnosticsLevel::Debug,
                                      .subsystem = DiagnosticsSubsystem::AdapterVsCode,
                                      .search = std::string("text"),
                                      .since_millis = 5,
                                      .include_persisted = true});
  EXPECT_EQ(query, (halvern_diagnostics::DiagnosticsQuery{.limit = 4294967295ull,
                                                          .minimum_level = halvern_diagnostics::DiagnosticsLevel::Debug,
                                                          .subsystem = DiagnosticsSubsystem::AdapterVsCode,
                                                          .search = std::string("text"),
                                                          .since_millis = 5,
                                                          .include_persisted = true}));

  // Fields the sender leaves out take their defaults and must match those of a fresh engine
  // record.
  const auto full = to_engine_lag_metrics({.updated_at_millis = 1, .bridge_fetch_millis = 2, .input_sample_count = 3});
  halvern_model::RuntimeLagMetrics expected;
  expected.updated_at_millis = 1;
  expected.bridge_fetch_millis = 2;
  expected.input_sample_count = 3;
  EXPECT_EQ(full, expected);

  // Filled by position, so this also depends on both records declaring their fields in the same
  // order.
  const RuntimeCollectionSettingsInput settings{true, true, 1, 2, 3, 4, 5};
  EXPECT_EQ(to_engine_settings(settings),
            (halvern_core::engine::RuntimeCollectionSettingsInput{true, true, 1, 2, 3, 4, 5}));
}

TEST(Conversion, OutcomesFillExactlyOneSide) {
  EXPECT_EQ(json_query_result(std::string("{}")), (JsonQueryResult{.json = "{}", .error_message = std::nullopt}));
  // An empty text is still a result. The side is chosen by success or failure and not by whether
  // the text has content.
  EXPECT_EQ(json_query_result(std::string()), (JsonQueryResult{.json = "", .error_message = std::nullopt}));
  EXPECT_EQ(json_query_result(std::unexpected(std::string("no"))),
            (JsonQueryResult{.json = std::nullopt, .error_message = "no"}));
  EXPECT_EQ(summary_result(halvern_persistence::HistoryRangeSummary{}),
            (HistoryRangeSummaryResult{.summary = HistoryRangeSummary{}, .error_message = std::nullopt}));
  EXPECT_EQ(summary_result(std::unexpected(std::string("disk I/O error"))),
            (HistoryRangeSummaryResult{.summary = std::nullopt, .error_message = "disk I/O error"}));
  SystemSnapshot one;
  one.sequence = 1;
  EXPECT_EQ(page_load_result(std::vector<SystemSnapshot>{one}),
            (HistoryPageLoadResult{.snapshots = {one}, .error_message = std::nullopt}));
  // An empty page is a success too; the absent error is what sets it apart from the failed load
  // below.
  EXPECT_EQ(page_load_result(std::vector<SystemSnapshot>{}),
            (HistoryPageLoadResult{.snapshots = {}, .error_message = std::nullopt}));
  EXPECT_EQ(page_load_result(std::unexpected(std::string("bad"))),
            (HistoryPageLoadResult{.snapshots = {}, .error_message = "bad"}));
}

// ---- The reputation key ------------------------------------------------------------------

TEST_F(EngineMethods, TheReputationKeyNeverLeavesTheAdapters) {
  // A text that cannot turn up by chance, so finding it anywhere means that the key got there.
  const std::string marker = "HALVERN-MARKER-KEY-93c1f0";
  // Set once enabled and once disabled, as either path could leave a trace of its own. Both values
  // share the part that is searched for at the end.
  engine_->set_binary_reputation_config(true, marker);
  engine_->set_binary_reputation_config(false, marker + "-second");
  // Some traffic after the key, so the log and the ring hold events from both sides.
  engine_->configure_runtime_collection({});
  engine_->configure_telemetry(std::nullopt, false, 5);
  engine_->record_diagnostics_event(DiagnosticsEvent::builder(halvern_diagnostics::DiagnosticsLevel::Warn,
                                                              DiagnosticsSubsystem::Ffi, "after-key-probe", "probe")
                                        .build());

  // Pairs of place and text, so a failure names where the key was found.
  std::vector<std::pair<std::string, std::string>> texts;
  texts.emplace_back("snapshot export", engine_->export_snapshot_json());
  texts.emplace_back("diagnostics export", engine_->export_diagnostics_json(10000));
  // Asks for persisted events as well, so the search also covers what is read back from the log.
  texts.emplace_back("query export", engine_->export_diagnostics_query_json({.limit = 10000, .include_persisted = true}));
  for (const auto& event : engine_->latest_diagnostics(10000)) {
    texts.emplace_back("event " + event.event_type, halvern_model::to_json_text(event));
  }
  for (const auto& event : engine_->query_diagnostics({.limit = 10000, .include_persisted = true})) {
    texts.emplace_back("persisted event " + event.event_type, halvern_model::to_json_text(event));
  }
  // Reading every type from the log waits for its writer, so the file is complete.
  with_engine([](Engine& engine) {
    const std::string_view types[] = {"after-key-probe"};
    EXPECT_FALSE(engine.diagnostics().events_of_types(types).empty());
  });
  std::ifstream log(tree_.at("data/Halvern/diagnostics.ndjson"));
  ASSERT_TRUE(log.good());
  std::stringstream content;
  content << log.rdbuf();
  // Shows that the log was really read and reaches past the key calls. Otherwise an empty or
  // half-written log would pass the search below.
  ASSERT_NE(content.str().find("after-key-probe"), std::string::npos);
  texts.emplace_back("log file", content.str());

  // Three exports and the log make four, so more than five means that single events were collected
  // too and the loops above were not empty.
  EXPECT_GT(texts.size(), 5u);
  for (const auto& [where, text] : texts) EXPECT_EQ(text.find("MARKER-KEY"), std::string::npos) << where;
}

}  // namespace
}  // namespace halvern_ffi
