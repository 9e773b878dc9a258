// The proxy's 53 methods against the stub library: what each export received (its C
// values and the bytes of its buffers), the scripted answer lifted, the proxy's one
// reference and no buffer left behind after every call; then the stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/ffi/interface_description.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "support.h"

namespace halvern_bindings {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsOverview;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_ffi::DiagnosticsQuery;
using halvern_ffi::HistoryPageLoadResult;
using halvern_ffi::HistoryRangeSummary;
using halvern_ffi::HistoryRangeSummaryResult;
using halvern_ffi::JsonQueryResult;
using halvern_ffi::RuntimeCollectionSettingsInput;
using halvern_ffi::UiLagMetrics;
using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using halvern_model::FrontmostAppState;
using halvern_model::RuntimeLagMetrics;
using halvern_model::SystemSnapshot;
using halvern_persistence::HistoryMaintenanceReport;
using ::testing::HasSubstr;
using testing::encoded;
using testing::hex;
using testing::setNextStatus;
using testing::setResult;
using testing::to_hex;

using Bytes = std::vector<std::uint8_t>;

// The hex of a text's bytes.
std::string ascii(std::string_view text) {
  // Only the bytes, without a length in front. That is how a plain text argument arrives, since
  // its buffer already has a length; a text inside a larger value needs its four-byte length
  // written before this.
  return to_hex(Bytes(text.begin(), text.end()));
}


Bytes textBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// {200, warn, none, "tick", none, true}: 21 bytes.
DiagnosticsQuery tickQuery() {
  return DiagnosticsQuery{200, DiagnosticsLevel::Warn, std::nullopt, "tick", std::nullopt, true};
}
// The pieces are 200 as four bytes (C8), 01 for a present level and 4 for warn, 00 for none, 01
// with length 4 and the bytes of "tick", 00 for none, and 01 for true: 4 + 5 + 1 + 9 + 1 + 1 = 21.
constexpr std::string_view kTickQuery =
    "00 00 00 C8 01 00 00 00 04 00 01 00 00 00 04 74 69 63 6B 00 01";

// An application event the store has not numbered yet.
DiagnosticsEvent uiEvent() {
  // Fields not set here keep their defaults, which kUiEvent spells out as zeros, so a changed
  // default in DiagnosticsEvent shows up as a mismatch there.
  DiagnosticsEvent event;
  event.level = DiagnosticsLevel::Error;
  event.subsystem = DiagnosticsSubsystem::Ui;
  event.event_type = "x";
  event.message = "m";
  return event;
}
// Enumerations travel as four-byte numbers, here 5 for the error level and 0b for the subsystem.
// The texts "x" and "m" each follow their four-byte length.
constexpr std::string_view kUiEvent =
    "00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 05  00 00 00 0b  00 00 00 01 78 "
    "00 00 00 00  00 00 00 01 6d  00 00 00 00  00";

// The same event with its id, time, sequence and one field filled in, so that lifting is tried on
// a full record as well as on a nearly empty one.
DiagnosticsEvent numberedEvent() {
  DiagnosticsEvent event = uiEvent();
  event.id = "diag-7";
  event.timestamp_millis = 1'700'000'000'000;
  event.sequence = 12;
  event.fields.push_back({"key", "value"});
  return event;
}

// Built anew for the scripted answer and again for the expected value, so make_snapshot has to
// return equal snapshots for equal arguments.
SystemSnapshot smallSnapshot() {
  SystemSnapshot snapshot = halvern_model::testing::make_snapshot(2, 2);
  snapshot.sequence = 42;
  return snapshot;
}

RuntimeCollectionSettingsInput collectionSettings() {
  return RuntimeCollectionSettingsInput{true, false, 2000, 5000, 8000, 30000, 60000};
}
// Two truth values of one byte and five 64-bit numbers, 2 + 5 * 8 = 42 bytes. The five numbers
// differ from each other, so swapped fields cannot pass: 2000 is 07 d0, 5000 is 13 88.
constexpr std::string_view kCollectionSettings =
    "01 00  00 00 00 00 00 00 07 d0  00 00 00 00 00 00 13 88  00 00 00 00 00 00 1f 40 "
    "00 00 00 00 00 00 75 30  00 00 00 00 00 00 ea 60";

UiLagMetrics uiMetrics() {
  // The fractions are exact in binary, so their four bytes can be written by hand without
  // rounding: 0.5f is 3f 00 00 00 and 60.0f is 42 70 00 00.
  return UiLagMetrics{
      1'700'000'000'000, 1.0f, 2.0f, 0.5f, 4.0f, 8.0f, 16.0f, 60.0f, 3, 1.5f, 2.5f, 7};
}
// 8 bytes of time, seven floats, a 64-bit 3, two floats and a 32-bit 7: 8 + 28 + 8 + 8 + 4 = 56
// bytes.
constexpr std::string_view kUiMetrics =
    "00 00 01 8b cf e5 68 00  3f 80 00 00  40 00 00 00  3f 00 00 00  40 80 00 00 "
    "41 00 00 00  41 80 00 00  42 70 00 00  00 00 00 00 00 00 00 03  3f c0 00 00 "
    "40 20 00 00  00 00 00 07";

// A result that is present (01) with length 2 and the bytes of "{}", then 00 for no error. It is
// the encoded form of kBraces below.
constexpr std::string_view kJsonBraces = "01 00 00 00 02 7B 7D 00";
const JsonQueryResult kBraces{"{}", std::nullopt};

// Written out by hand rather than taken from the library's own encoder, so the expected bytes do
// not depend on the code under test. 30 gives 00 00 00 1e.
std::string beU32(std::uint32_t value) {
  Bytes bytes;
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  return to_hex(bytes);
}

std::string beU64(std::uint64_t value) {
  Bytes bytes;
  for (int shift = 56; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  return to_hex(bytes);
}

// One row: the export's suffix, the C arguments it must receive after the handle (the
// bytes of a buffer, a scalar in its width big-endian, a truth value as its byte), the
// answer the stub gives, and the call with its check of the lifted value.
struct MethodCase {
  const char* suffix;
  // In the order of the export's parameters. An entry of "" is an argument that must arrive with
  // no bytes, which is not the same as a missing entry.
  std::vector<std::string> arguments;
  // Left empty for methods without a result, and for texts that are to be lifted as "".
  Bytes answer;
  // Taking the protocol type makes each generic lambda call through the interface, not through
  // MonitorEngine directly. The lambda also holds the check of the lifted value.
  std::function<void(MonitorEngineProtocol&)> call;
};

// One row for each method, in the order of the description's method table; the test that walks the
// rows stops at the first one out of place. A new method needs its row at the matching position.
// Rows that use the locals below capture them by value, because the lambdas outlive this function.
std::vector<MethodCase> methodCases() {
  const DiagnosticsOverview overview{2000,
                                     3,
                                     1,
                                     1,
                                     2,
                                     1'700'000'000'000,
                                     std::nullopt,
                                     "worst",
                                     9,
                                     "/data/diagnostics.log",
                                     4096,
                                     std::nullopt};
  const HistoryRangeSummary summary{4096, 512, 10, 1, 4, 1'000, 2'000, 0};
  // Only the error half is set, so the row shows that a result without a summary keeps its
  // message.
  const HistoryRangeSummaryResult summaryResult{std::nullopt,
                                                "persisted history store is not open"};
  const HistoryPageLoadResult pageResult{{smallSnapshot()}, std::nullopt};
  HistoryMaintenanceReport report;
  report.store_bytes_before = 8192;
  report.vacuumed = true;
  report.aggressive_reason = "manual-request";
  RuntimeLagMetrics metrics;
  metrics.updated_at_millis = 5;
  // 12.5 is exact as a float, so the value survives encoding and lifting and can be compared with
  // ==.
  metrics.engine_tick_millis = 12.5f;
  metrics.self_energy_nj_per_s = 1.0e9;
  // The counterpart of kBraces: no result and an error. The rows that use it script 00 for the
  // missing result, then 01, length 4 and the bytes of "nope".
  const JsonQueryResult failed{std::nullopt, "nope"};

  return {
      {"clear_diagnostics",
       {},
       textBytes("boom"),
       [](auto& e) { EXPECT_EQ(e.clearDiagnostics(), "boom"); }},
      {"clear_frontmost_app_state", {}, {}, [](auto& e) { e.clearFrontmostAppState(); }},
      {"clear_history", {}, {}, [](auto& e) { EXPECT_EQ(e.clearHistory(), ""); }},
      {"configure_tarnel_endpoint",
       {"01 00 00 00 0b " + ascii("/run/t.sock")},
       {},
       [](auto& e) { e.configureTarnelEndpoint("/run/t.sock"); }},
      {"configure_chromium_endpoint",
       {"01 00 00 00 00"},
       {},
       [](auto& e) { e.configureChromiumEndpoint(std::string()); }},
      {"configure_docker_socket_path", {""}, {}, [](auto& e) { e.configureDockerSocketPath(""); }},
      {"configure_privileged_helper",
       {"00", "01"},
       {},
       [](auto& e) { e.configurePrivilegedHelper(std::nullopt, true); }},
      {"configure_runtime_collection",
       {std::string(kCollectionSettings)},
       {},
       [](auto& e) { e.configureRuntimeCollection(collectionSettings()); }},
      {"configure_telemetry",
       {"01 00 00 00 08 " + ascii("http://h"), "00", beU32(30)},
       {},
       [](auto& e) { e.configureTelemetry("http://h", false, 30); }},
      {"diagnostics_overview",
       {},
       encoded(overview),
       [=](auto& e) { EXPECT_EQ(e.diagnosticsOverview(), overview); }},
      {"diff_snapshots_json",
       {beU64(1), beU64(std::numeric_limits<std::uint64_t>::max()),
        "00 00 00 02 00 00 00 01 61 00 00 00 02 62 63", beU32(5)},
       hex(kJsonBraces),
       [](auto& e) {
         // The largest 64-bit value would show a sequence number that got narrowed or treated as
         // signed on the way. The list arrives as a count of 2, then "a" and "bc", each with its
         // own length.
         EXPECT_EQ(
             e.diffSnapshotsJson(1, std::numeric_limits<std::uint64_t>::max(), {"a", "bc"}, 5),
             kBraces);
       }},
      {"entity_process_tree_json",
       {ascii("e1")},
       hex("00 01 00 00 00 04 " + ascii("nope")),
       [=](auto& e) { EXPECT_EQ(e.entityProcessTreeJson("e1"), failed); }},
      {"explain_anomalies_json",
       {"00 00 00 00", beU32(3), beU32(60)},
       hex("00 00"),
       [](auto& e) { EXPECT_EQ(e.explainAnomaliesJson({}, 3, 60), JsonQueryResult{}); }},
      {"export_diagnostics_json",
       {beU32(7)},
       textBytes("[]"),
       [](auto& e) { EXPECT_EQ(e.exportDiagnosticsJson(7), "[]"); }},
      {"export_diagnostics_query_json",
       {std::string(kTickQuery)},
       textBytes("{\"events\":[]}"),
       [](auto& e) { EXPECT_EQ(e.exportDiagnosticsQueryJson(tickQuery()), "{\"events\":[]}"); }},
      {"export_snapshot_json",
       {},
       textBytes("{\n  \"sequence\": 1\n}"),
       [](auto& e) { EXPECT_EQ(e.exportSnapshotJson(), "{\n  \"sequence\": 1\n}"); }},
      {"filter_entities_json",
       {ascii("cpu >= 0")},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.filterEntitiesJson("cpu >= 0"), kBraces); }},
      {"history_range_summary",
       {beU64(10), beU64(20)},
       encoded(std::optional(summary)),
       [=](auto& e) { EXPECT_EQ(e.historyRangeSummary(10, 20), summary); }},
      {"history_range_summary_result",
       {beU64(0), beU64(0)},
       encoded(summaryResult),
       [=](auto& e) { EXPECT_EQ(e.historyRangeSummaryResult(0, 0), summaryResult); }},
      {"latest_diagnostics",
       {beU32(50)},
       encoded(std::vector{numberedEvent()}),
       [](auto& e) { EXPECT_EQ(e.latestDiagnostics(50), std::vector{numberedEvent()}); }},
      {"latest_runtime_lag_metrics",
       {},
       encoded(metrics),
       [=](auto& e) { EXPECT_EQ(e.latestRuntimeLagMetrics(), metrics); }},
      {"latest_sequence",
       {},
       hex("00 00 00 00 00 00 01 2c"),
       [](auto& e) { EXPECT_EQ(e.latestSequence(), 300u); }},
      {"latest_snapshot",
       {},
       encoded(smallSnapshot()),
       [](auto& e) { EXPECT_EQ(e.latestSnapshot(), smallSnapshot()); }},
      {"latest_snapshot_if_newer",
       {beU64(41)},
       hex("00"),
       [](auto& e) { EXPECT_EQ(e.latestSnapshotIfNewer(41), std::nullopt); }},
      {"load_history_page",
       {beU64(1), beU64(2), "01 " + beU64(3), beU32(4)},
       encoded(std::vector{smallSnapshot()}),
       [](auto& e) { EXPECT_EQ(e.loadHistoryPage(1, 2, 3, 4), std::vector{smallSnapshot()}); }},
      {"load_history_page_result",
       {beU64(1), beU64(2), "00", beU32(4)},
       encoded(pageResult),
       [=](auto& e) { EXPECT_EQ(e.loadHistoryPageResult(1, 2, std::nullopt, 4), pageResult); }},
      {"load_history_range",
       {beU64(5), beU64(6)},
       hex("00 00 00 00"),
       [](auto& e) { EXPECT_TRUE(e.loadHistoryRange(5, 6).empty()); }},
      {"maintain_history_store",
       {"01"},
       encoded(std::optional(report)),
       [=](auto& e) { EXPECT_EQ(e.maintainHistoryStore(true), report); }},
      {"memory_breakdown_json",
       {ascii("e"), beU32(4)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.memoryBreakdownJson("e", 4), kBraces); }},
      {"persistence_deep_scan_json",
       {},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.persistenceDeepScanJson(), kBraces); }},
      {"persistence_scan_json",
       {},
       hex("00 01 00 00 00 04 " + ascii("nope")),
       [=](auto& e) { EXPECT_EQ(e.persistenceScanJson(), failed); }},
      {"process_action_history_json",
       {beU32(60), beU32(20)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.processActionHistoryJson(60, 20), kBraces); }},
      {"process_action_json",
       {beU32(4321), ascii("terminate"), "01", "00"},
       hex(kJsonBraces),
       [](auto& e) {
         // Four arguments in three forms: the number as a scalar, the text as bare bytes, true as
         // the byte 01, and the absent optional as a buffer holding the single byte 00.
         EXPECT_EQ(e.processActionJson(4321, "terminate", true, std::nullopt), kBraces);
       }},
      {"process_inspect_json",
       {beU32(1)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.processInspectJson(1), kBraces); }},
      {"process_open_resources_json",
       {beU32(2), beU32(500)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.processOpenResourcesJson(2, 500), kBraces); }},
      {"process_sample_json",
       {beU32(3), beU32(1), beU32(5)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.processSampleJson(3, 1, 5), kBraces); }},
      {"profile_entity_json",
       {ascii("x"), beU32(2), beU32(3)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.profileEntityJson("x", 2, 3), kBraces); }},
      {"query_diagnostics",
       {std::string(kTickQuery)},
       encoded(std::vector{numberedEvent(), uiEvent()}),
       [](auto& e) {
         // One event with a sequence and one without, so that the second lifts correctly only if
         // the first was read to its exact end.
         EXPECT_EQ(e.queryDiagnostics(tickQuery()), (std::vector{numberedEvent(), uiEvent()}));
       }},
      {"record_diagnostics_event",
       {std::string(kUiEvent)},
       {},
       [](auto& e) { e.recordDiagnosticsEvent(uiEvent()); }},
      {"reset_fan_auto",
       {"02"},
       textBytes("privileged helper not configured"),
       [](auto& e) { EXPECT_EQ(e.resetFanAuto(2), "privileged helper not configured"); }},
      {"resource_holders_by_file_json",
       {ascii("/tmp/f")},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.resourceHoldersByFileJson("/tmp/f"), kBraces); }},
      {"resource_holders_by_port_json",
       {beU32(8080)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.resourceHoldersByPortJson(8080), kBraces); }},
      {"self_memory_attribution_json",
       {beU32(3)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.selfMemoryAttributionJson(3), kBraces); }},
      {"set_binary_reputation_config",
       {"00", ascii("key")},
       {},
       [](auto& e) { e.setBinaryReputationConfig(false, "key"); }},
      {"set_capability_state",
       {"00 00 00 05", "00 00 00 02", "00"},
       {},
       [](auto& e) {
         // Each enumeration arrives in a buffer of its own as a four-byte number, 5 for the docker
         // socket and 2 for granted, and the missing text as 00.
         e.setCapabilityState(CapabilityKind::DockerSocket, CapabilityState::Granted, std::nullopt);
       }},
      {"set_fan_min_rpm",
       {"01", "3f 80 00 00"},
       {},
       [](auto& e) { EXPECT_EQ(e.setFanMinRpm(1, 1.0f), ""); }},
      {"start_local_mcp_server",
       {"00"},
       {},
       [](auto& e) { EXPECT_EQ(e.startLocalMcpServer(std::nullopt), ""); }},
      {"stop_agent_session",
       {ascii("s1"), "01"},
       textBytes("no session"),
       [](auto& e) { EXPECT_EQ(e.stopAgentSession("s1", true), "no session"); }},
      {"stop_local_mcp_server", {}, {}, [](auto& e) { e.stopLocalMcpServer(); }},
      {"update_frontmost_app_state",
       {"00 00 00 03 " + ascii("App") + " 00 01 00 00 00 08 " + ascii("/bin/app") + " 00 " +
        beU64(1000)},
       {},
       [](auto& e) {
         // The record is packed into one buffer: "App" after its length 3, 00 for the first absent
         // field, 01 with length 8 and the path, 00 for the second, then 1000 as eight bytes.
         e.updateFrontmostAppState(
             FrontmostAppState{"App", std::nullopt, "/bin/app", std::nullopt, 1000});
       }},
      {"update_ui_lag_metrics",
       {std::string(kUiMetrics)},
       {},
       [](auto& e) { e.updateUiLagMetrics(uiMetrics()); }},
      {"verify_telemetry_export",
       {},
       textBytes(" "),
       [](auto& e) { EXPECT_EQ(e.verifyTelemetryExport(), " "); }},
      {"wakeup_attribution_json",
       {ascii("w"), beU32(1), beU32(2)},
       hex(kJsonBraces),
       [](auto& e) { EXPECT_EQ(e.wakeupAttributionJson("w", 1, 2), kBraces); }},
  };
}

// Turns each method name of the description into a string followed by a comma, so that the
// expansion forms the initializer list of the array below.
#define HALVERN_TEST_ROW_SUFFIX(name, result, count, params, doc) std::string_view{#name},
// The array's size comes from the description itself, which is how a method without a row in
// methodCases is noticed.
constexpr std::array kRowSuffixes{HALVERN_FFI_METHODS(HALVERN_TEST_ROW_SUFFIX)};
#undef HALVERN_TEST_ROW_SUFFIX

std::string exportName(std::string_view suffix) {
  return "halvern_ffi_fn_method_monitorengine_" + std::string(suffix);
}

// Adds up the calls of every method export since the last reset. Together with a count of 1 for
// the expected export, a total of 1 proves that no other was called.
std::int64_t methodExportCalls() {
  std::int64_t total = 0;
  for (const auto suffix : kRowSuffixes)
    total += halvern_ffi_stub_calls(exportName(suffix).c_str());
  return total;
}

// A proxy without a handle that answers one method itself.
class SequenceOverride : public MonitorEngine {
 public:
  // NoPointer leaves the proxy without an engine handle, so an inherited method that needs one has
  // nothing to clone.
  SequenceOverride() : MonitorEngine(NoPointer{}) {}
  std::uint64_t latestSequence() override { return 77; }
};

// Runs the proxy against the stub. The rows of methodCases serve two tests: one where every call
// succeeds and one where every call panics.
class EngineMethods : public testing::StubTest {};

TEST_F(EngineMethods, EveryRowCarriesItsArgumentsAndLiftsItsAnswer) {
  const auto cases = methodCases();
  // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(cases.size(), kRowSuffixes.size());
  // The sizes of the handwritten constants are checked first, so that a byte lost while editing
  // one of them is reported here as a wrong length and not only as an argument that differs.
  EXPECT_EQ(hex(kTickQuery).size(), 21u);
  EXPECT_EQ(hex(kCollectionSettings).size(), 42u);
  EXPECT_EQ(hex(kUiMetrics).size(), 56u);
  // Created once, before the resets in the loop. A reset keeps live engine objects, so the same
  // handle serves every row.
  MonitorEngine engine;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MethodCase& row = cases[i];
    SCOPED_TRACE(row.suffix);
    ASSERT_EQ(row.suffix, kRowSuffixes[i]) << "the table follows the method table";
    // Clears the previous row's counts, arguments and script. Without it, the checks for exactly
    // one call would fail from the second row on.
    halvern_ffi_stub_reset();
    // An empty answer may pass a null pointer here; the stub then answers with the empty buffer or
    // 0, just as for zero bytes.
    halvern_ffi_stub_set_result(row.suffix, row.answer.data(),
                                static_cast<std::int32_t>(row.answer.size()));
    row.call(engine);

    EXPECT_EQ(halvern_ffi_stub_calls(exportName(row.suffix).c_str()), 1);
    EXPECT_EQ(methodExportCalls(), 1) << "another export was called";
    for (std::size_t a = 0; a < row.arguments.size(); ++a) {
      // Both sides end up in the form to_hex writes, so the rows are free to group bytes with
      // extra spaces and to mix upper and lower case.
      EXPECT_EQ(testing::argumentHex(row.suffix, static_cast<std::int32_t>(a)),
                to_hex(hex(row.arguments[a])))
          << "argument " << a + 1;
    }
    // Asks for one argument past the last expected one, so an export that received more than the
    // row lists fails here.
    EXPECT_EQ(testing::argumentHex(row.suffix, static_cast<std::int32_t>(row.arguments.size())),
              "(none)");
    // The proxy's own reference is the one that remains. A clone that was made but not passed on
    // would leave 2, and passing the proxy's own handle without cloning would leave 0.
    EXPECT_EQ(halvern_ffi_stub_live_references(), 1) << "the clone was not handed over";
    // Covers both directions: the argument buffers, which the stub takes back when it is called,
    // and the result buffer, which the proxy has to free after lifting.
    EXPECT_EQ(halvern_ffi_stub_live_buffers(), 0) << "a buffer was not handed back";
    EXPECT_EQ(halvern_ffi_stub_bad_handles(), 0);
  }
}

// The table's row for this method answers 00, no newer snapshot. Here the 01 for a present value
// is put in front of an encoded snapshot, so the other branch of the optional is lifted too.
TEST_F(EngineMethods, ANewerSnapshotIsLiftedWhole) {
  MonitorEngine engine;
  Bytes answer = hex("01");
  const Bytes snapshot = encoded(smallSnapshot());
  answer.insert(answer.end(), snapshot.begin(), snapshot.end());
  setResult("latest_snapshot_if_newer", answer);
  EXPECT_EQ(engine.latestSnapshotIfNewer(0), smallSnapshot());
  EXPECT_EQ(halvern_ffi_stub_live_buffers(), 0);
}

TEST_F(EngineMethods, ALeftoverByteStops) {
  // The same three methods in the same order as answers below; the loop pairs them by index.
  const std::pair<const char*, std::function<void(MonitorEngineProtocol&)>> rows[] = {
      {"filter_entities_json", [](auto& e) { static_cast<void>(e.filterEntitiesJson("x")); }},
      {"latest_snapshot_if_newer", [](auto& e) { static_cast<void>(e.latestSnapshotIfNewer(1)); }},
      {"load_history_range", [](auto& e) { static_cast<void>(e.loadHistoryRange(1, 2)); }},
  };
  // Each answer is a complete value with one byte too many: a whole result plus 00, an absent
  // snapshot (00) plus 00, and an empty list (four zero bytes) plus 00. The expected message
  // therefore counts 1 in all three.
  const std::pair<const char*, Bytes> answers[] = {
      {"filter_entities_json", hex(std::string(kJsonBraces) + " 00")},
      {"latest_snapshot_if_newer", hex("00 00")},
      {"load_history_range", hex("00 00 00 00 00")},
  };
  MonitorEngine engine;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].first);
    // Scripted in this process before the child starts, so the child finds the answer in place
    // when it makes the call.
    setResult(answers[i].first, answers[i].second);
    EXPECT_DEATH(rows[i].second(engine),
                 HasSubstr("engine interface failure: incompleteData: The buffer still has data "
                           "after lifting its containing value (junk data left in buffer after "
                           "lifting (count: 1))"));
  }
}

TEST_F(EngineMethods, APanicOfAnyMethodStopsWithTheEnginesMessage) {
  // Nothing here reads the stub's log, and a forked child needs no fresh start of the
  // program for each of the 53 rows.
  GTEST_FLAG_SET(death_test_style, "fast");
  const auto cases = methodCases();
  MonitorEngine engine;
  for (const MethodCase& row : cases) {
    SCOPED_TRACE(row.suffix);
    // The method's name is part of the message, so a row that reached another method's script
    // could not pass.
    const std::string message = std::string("engine lock poisoned in ") + row.suffix;
    setNextStatus(row.suffix, 2, message);
    EXPECT_DEATH(row.call(engine), HasSubstr("engine interface failure: enginePanic: " + message));
    // The child consumed the scripted status in its own copy of the stub. In this process it is
    // still waiting, and the reset drops it.
    halvern_ffi_stub_reset();
  }
}

TEST_F(EngineMethods, AnOverrideAnswersThroughTheProtocol) {
  SequenceOverride engine;
  // The call goes through a reference to the interface, so it reaches the override only by virtual
  // dispatch.
  MonitorEngineProtocol& protocol = engine;
  EXPECT_EQ(protocol.latestSequence(), 77u);
  // No clone and no method export was called, so the answer 77 came from the override alone and
  // the missing handle was never needed.
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_fn_clone_monitorengine"), 0);
  EXPECT_EQ(methodExportCalls(), 0);
  // What it does not override needs a handle it does not have.
  EXPECT_DEATH(static_cast<void>(protocol.latestSnapshot()),
               HasSubstr("engine interface failure: unexpectedNullPointer"));
}

}  // namespace
}  // namespace halvern_bindings
