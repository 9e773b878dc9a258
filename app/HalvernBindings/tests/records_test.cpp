// The interface records and enumerations through EngineValueConverter against the stub's
// buffers: case names and wire indexes, encoded sizes, faults deep inside a snapshot,
// lenient truth bytes, and round trips of every record.
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/engine_buffer.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/interface_equality.h"
#include "halvern/bindings/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "support.h"

namespace halvern_bindings {
namespace {

using Case = EngineInterfaceError::Case;
using testing::hex;
using testing::to_hex;
using testing::encoded;

// Sends the interface enumerations and records through EngineValueConverter in both directions and
// compares exact bytes, sizes and error names. forEachType calls a generic lambda once per type in
// list order, so a type added to a list is tested without a new test, though the name table or the
// record count must follow. The fault tests encode a snapshot with marker texts, find a field
// beside its marker, patch the bytes there and lift the result. A successful lift takes its buffer
// over and a failed one does not, so the helpers free it on the failing path.
template <class... T, class F>
void forEachType(TypeList<T...>, F&& f) {
  (f.template operator()<T>(), ...);
}


// Lifts bytes from a library buffer; a failed lift leaves the buffer to the caller,
// which hands it back here.
template <class T>
std::expected<T, EngineInterfaceError> liftBytes(const std::vector<std::uint8_t>& bytes) {
  const EngineBuffer buffer = demandSuccess(engineBufferFromBytes(bytes));
  auto value = EngineValueConverter<T>::lift(buffer);
  if (!value) freeEngineBuffer(buffer);
  return value;
}

// The case of a failed lift, or "lifted".
template <class T>
std::string liftFailure(const std::vector<std::uint8_t>& bytes) {
  // The name is copied into a string because value, which holds the error, ends with this
  // function.
  const auto value = liftBytes<T>(bytes);
  return value ? std::string("lifted") : std::string(value.error().caseName());
}

// The expected wire form, built without the converter under test: 200 gives 00 00 00 c8. The casts
// keep the low eight bits of the shifted number.
std::vector<std::uint8_t> bigEndian32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Where marker's bytes start in bytes; the marker must occur exactly once.
std::size_t offsetOf(const std::vector<std::uint8_t>& bytes, std::string_view marker) {
  // The view gets an explicit size, so zero bytes, which are common in encoded numbers, do not end
  // the search.
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t at = all.find(marker);
  // ASSERT needs a function that returns void, so a miss is recorded with EXPECT and npos goes
  // back to the caller.
  EXPECT_NE(at, std::string_view::npos) << marker;
  EXPECT_EQ(all.find(marker, at + 1), std::string_view::npos) << marker << " twice";
  return at;
}

// Overwrites in place and keeps the length, so offsets measured in the unpatched bytes still hold.
// A failed ASSERT leaves this function, not the calling test.
void patch(std::vector<std::uint8_t>& bytes, std::size_t at,
           const std::vector<std::uint8_t>& with) {
  ASSERT_LE(at + with.size(), bytes.size());
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The cases stand in value order: cases[i] names the value i, which travels as i + 1.
struct EnumRow {
  std::string_view name;
  std::vector<std::string_view> cases;
};

// clang-format off
const std::vector<EnumRow> kEnumRows = {
    {"AdapterContextKind", {"chromiumTab", "dockerContainer", "privilegedSocket", "tarnelSession", "vsCodeWorkspace", "vsCodeRuntime", "unknown"}},
    {"AttributionConfidence", {"high", "medium", "low"}},
    {"BatteryCondition", {"unknown", "good", "fair", "poor", "serviceBattery"}},
    {"BluetoothDeviceType", {"other", "keyboard", "mouse", "trackpad", "headphones", "gameController"}},
    {"CapabilityHealth", {"configured", "live", "cached", "degraded"}},
    {"CapabilityKind", {"accessibility", "fullDiskAccess", "appleAutomation", "chromiumDebug", "dockerSocket", "privilegedHelper", "tarnel", "endpointSecurity"}},
    {"CapabilityState", {"unknown", "granted", "denied", "requested", "unavailable"}},
    {"ComponentKind", {"process", "command", "adapterContext"}},
    {"CoreKind", {"unknown", "performance", "efficiency"}},
    {"DiagnosticsLevel", {"trace", "debug", "info", "warn", "error"}},
    {"DiagnosticsSubsystem", {"engine", "collector", "identity", "attribution", "friction", "history", "persistence", "telemetry", "gpu", "ffi", "ui", "adapterChromium", "adapterDocker", "adapterHelper", "adapterTarnel", "adapterVsCode"}},
    {"DiskHealthStatus", {"unknown", "healthy", "warning", "failing", "notSupported"}},
    {"EntityKind", {"app", "browser", "daemon", "terminalSession", "service", "aiAgent", "unknown"}},
    {"PowerUnit", {"watts", "volts", "amps"}},
    {"ProvenanceKind", {"userLaunch", "appBundle", "helperTree", "shellSession", "loginItem", "serviceManager", "xpcService", "browserContext", "containerWorkload", "parentProcess", "unknown"}},
    {"RecommendationSeverity", {"info", "suggested", "urgent"}},
    {"ReputationVerdict", {"clean", "suspicious", "malicious", "unknown"}},
    {"SessionMarkerKind", {"runStart", "runEnd"}},
    {"ThermalState", {"nominal", "fair", "serious", "critical"}},
    {"TimelineCategory", {"lifecycle", "friction", "host", "thermal", "anomaly", "network", "regression"}},
    {"TimelineSeverity", {"info", "warning", "critical"}},
};
// clang-format on

static_assert(caseName(BatteryCondition::ServiceBattery) == "serviceBattery");
static_assert(caseName(DiagnosticsSubsystem::AdapterTarnel) == "adapterTarnel");
// CoreKind has the values 0 to 2, so 3 is the first one past the end. In a constant expression a
// read outside a name table would not even compile.
static_assert(caseName(static_cast<CoreKind>(3)).empty());

class InterfaceEnumerations : public testing::StubTest {};

TEST_F(InterfaceEnumerations, EveryEnumerationsCasesNamesAndIndexes) {
  std::set<std::string_view> seen;
  // A failed ASSERT in the lambda ends the checks of that one enumeration; the following types
  // still run.
  forEachType(InterfaceEnums{}, [&]<class E>() {
    const std::string_view name = halvern_ffi::enum_type_name<E>();
    SCOPED_TRACE(std::string(name));
    // Looked up by name, so the table need not follow the order of InterfaceEnums.
    const auto row = std::find_if(kEnumRows.begin(), kEnumRows.end(),
                                  [&](const EnumRow& r) { return r.name == name; });
    ASSERT_NE(row, kEnumRows.end());
    seen.insert(name);
    const std::size_t count = halvern_model::enum_variant_count<E>();
    // Must hold before the loop, which indexes row->cases up to count.
    ASSERT_EQ(count, row->cases.size());

    for (std::size_t i = 0; i < count; ++i) {
      const auto value = static_cast<E>(i);
      EXPECT_EQ(caseName(value), row->cases[i]);
      // Position from 1 on the wire, through lower and back through lift.
      const EngineBuffer lowered = demandSuccess(EngineValueConverter<E>::lower(value));
      const auto bytes = demandSuccess(engineBufferBytes(lowered));
      // Compared before the lift below, which takes the buffer over.
      EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                bigEndian32(static_cast<std::uint32_t>(i + 1)));
      EXPECT_EQ(EngineValueConverter<E>::lift(lowered), value) << row->cases[i];
    }
    EXPECT_EQ(liftBytes<E>(hex("00 00 00 01")), static_cast<E>(0));

    // Never mapped onto a case, not even one named unknown.
    for (const std::uint32_t bad :
         {0u, 0xFFFF'FFFFu, static_cast<std::uint32_t>(count + 1), 0x8000'0000u, 0x7FFF'FFFFu}) {
      // 0 is one below the first index and count + 1 one above the last, such as 4 for three
      // cases. The others sit at the ends of the signed and unsigned ranges, where subtracting 1
      // or a signed cast could slip.
      EXPECT_EQ(liftFailure<E>(bigEndian32(bad)), "unexpectedEnumCase") << bad;
    }

    const std::vector<std::uint8_t> three = hex("00 00 00");
    EngineByteReader reader(three);
    const auto short_read = EngineValueConverter<E>::read(reader);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().errorCase(), Case::bufferOverflow);
    EXPECT_EQ(reader.rest().size(), 3u) << "a failed read moves nothing";
    // Five bytes: a valid index 1 and one left over. lift demands that the value fills the buffer,
    // whereas read leaves the rest to the next value.
    EXPECT_EQ(liftFailure<E>(hex("00 00 00 01 00")), "incompleteData");
  });
  // Together with the lookup above this shows that no table row lacks its enumeration in the list.
  EXPECT_EQ(seen.size(), kEnumRows.size());
}

// Indexes written out as literals, so they hold independently of enum_variant_count.
// DiagnosticsSubsystem has 16 cases: 0x10 is its last index and 0x11 the first refused one.
TEST_F(InterfaceEnumerations, TheEdgeIndexes) {
  EXPECT_EQ(liftBytes<DiagnosticsSubsystem>(hex("00 00 00 10")),
            DiagnosticsSubsystem::AdapterVsCode);
  EXPECT_EQ(liftFailure<DiagnosticsSubsystem>(hex("00 00 00 11")), "unexpectedEnumCase");
  EXPECT_EQ(liftBytes<SessionMarkerKind>(hex("00 00 00 02")), SessionMarkerKind::RunEnd);
  EXPECT_EQ(liftFailure<SessionMarkerKind>(hex("00 00 00 03")), "unexpectedEnumCase");
  EXPECT_EQ(liftBytes<AdapterContextKind>(hex("00 00 00 07")), AdapterContextKind::Unknown);
  EXPECT_EQ(liftFailure<AdapterContextKind>(hex("00 00 00 08")), "unexpectedEnumCase");
  EXPECT_EQ(to_hex(encoded(CapabilityKind::EndpointSecurity)), "00 00 00 08");
  EXPECT_EQ(to_hex(encoded(CapabilityKind::Tarnel)), "00 00 00 07");
}

TEST(InterfaceRecordSizes, EncodedSizesOfTheEdgeCases) {
  BinaryReputation digest;
  digest.sha256 = std::string(64, 'a');
  // The five optionals of 4 bytes make the difference: absent, five tags and the 4-byte condition
  // give 9; present, 5 * (1 + 4) + 4 gives 29.
  BatteryHealthSnapshot battery_full{1, 2, 3, 99.5f, BatteryCondition::Good, 30.0f};
  ThermalForecast forecast_with_minutes;
  forecast_with_minutes.minutes_to_throttle = 12.0f;
  HistoryRangeSummary summary_with_times;
  summary_with_times.oldest_millis = 1;
  summary_with_times.newest_millis = 2;
  HistoryMaintenanceReport manual;
  // 14 characters and their 4-byte length add 18 to the empty report's 52 bytes, whose tag for
  // this optional is already counted: 70.
  manual.aggressive_reason = "manual-request";
  EntitySnapshot entity_with_empty_texts;
  // The default text would add its 7 characters to the expected 214 bytes.
  entity_with_empty_texts.signing_classification = "";  // "unknown" by default

  struct Row {
    const char* what;
    std::size_t size;
    std::size_t expected;
  };
  const std::vector<Row> rows = {
      {"SystemSnapshot", encoded(SystemSnapshot{}).size(), 221},
      {"HostSnapshot", encoded(HostSnapshot{}).size(), 136},
      {"HostTrend", encoded(HostTrend{}).size(), 48},
      {"BatteryHealthSnapshot absent", encoded(BatteryHealthSnapshot{}).size(), 9},
      {"BatteryHealthSnapshot present", encoded(battery_full).size(), 29},
      {"CoreLoad", encoded(CoreLoad{}).size(), 12},
      {"FanReading", encoded(FanReading{}).size(), 17},
      {"EntitySnapshot", encoded(entity_with_empty_texts).size(), 214},
      {"AggregateMetrics", encoded(AggregateMetrics{}).size(), 77},
      {"ProvenanceSnapshot", encoded(ProvenanceSnapshot{}).size(), 16},
      {"SessionMarker", encoded(SessionMarker{}).size(), 16},
      {"NetworkConnection", encoded(NetworkConnection{}).size(), 13},
      {"BinaryReputation", encoded(BinaryReputation{}).size(), 40},
      {"BinaryReputation with a digest", encoded(digest).size(), 104},
      {"AdapterContextSnapshot", encoded(AdapterContextSnapshot{}).size(), 92},
      {"ComponentSnapshot", encoded(ComponentSnapshot{}).size(), 53},
      {"AgentCostSummary", encoded(AgentCostSummary{}).size(), 32},
      {"CapabilitySnapshot", encoded(CapabilitySnapshot{}).size(), 24},
      {"ThermalForecast", encoded(ThermalForecast{}).size(), 12},
      {"ThermalForecast with minutes", encoded(forecast_with_minutes).size(), 16},
      {"FrictionBreakdown", encoded(FrictionBreakdown{}).size(), 44},
      {"TimelineEvent", encoded(TimelineEvent{}).size(), 29},
      {"Recommendation", encoded(Recommendation{}).size(), 15},
      {"AiRepoSummary", encoded(AiRepoSummary{}).size(), 28},
      {"TarnelSessionSummary", encoded(TarnelSessionSummary{}).size(), 59},
      {"RuntimeCollectionSettingsInput", encoded(RuntimeCollectionSettingsInput{}).size(), 42},
      {"UiLagMetrics", encoded(UiLagMetrics{}).size(), 56},
      {"RuntimeLagMetrics", encoded(RuntimeLagMetrics{}).size(), 184},
      {"HistoryRangeSummary", encoded(HistoryRangeSummary{}).size(), 50},
      {"HistoryRangeSummary with times", encoded(summary_with_times).size(), 66},
      {"HistoryMaintenanceReport", encoded(HistoryMaintenanceReport{}).size(), 52},
      {"HistoryMaintenanceReport manual", encoded(manual).size(), 70},
      {"DiagnosticsOverview", encoded(DiagnosticsOverview{}).size(), 45},
      {"DiagnosticsQuery", encoded(DiagnosticsQuery{}).size(), 9},
      {"HistoryRangeSummaryResult", encoded(HistoryRangeSummaryResult{}).size(), 2},
      {"JsonQueryResult", encoded(JsonQueryResult{}).size(), 2},
      {"HistoryPageLoadResult", encoded(HistoryPageLoadResult{}).size(), 5},
  };
  for (const auto& row : rows) EXPECT_EQ(row.size, row.expected) << row.what;

  EXPECT_EQ(to_hex(encoded(HistoryRangeSummaryResult{})), "00 00");
  EXPECT_EQ(to_hex(encoded(JsonQueryResult{})), "00 00");
  EXPECT_EQ(to_hex(encoded(HistoryPageLoadResult{})), "00 00 00 00 00");
  // An event without fields: the count 0, then the sensitive byte.
  const auto event = encoded(DiagnosticsEvent{});
  // Guards the step back of five bytes from the end, which would be undefined on a shorter vector.
  ASSERT_GE(event.size(), 5u);
  EXPECT_EQ(to_hex({event.end() - 5, event.end()}), "00 00 00 00 00");
}

class InterfaceRecordBytes : public testing::StubTest {};

TEST_F(InterfaceRecordBytes, TheDiagnosticsQueryExample) {
  const DiagnosticsQuery query{200,    DiagnosticsLevel::Warn, std::nullopt,
                               "tick", std::nullopt,           true};
  const EngineBuffer buffer = demandSuccess(EngineValueConverter<DiagnosticsQuery>::lower(query));
  const auto bytes = demandSuccess(engineBufferBytes(buffer));
  // In order: the limit 200; tag 1 and index 4 for Warn; tag 0; tag 1, length 4 and "tick"; tag 0;
  // the truth byte. That is 4 + 5 + 1 + 9 + 1 + 1 = 21 bytes.
  EXPECT_EQ(to_hex({bytes.begin(), bytes.end()}),
            "00 00 00 c8 01 00 00 00 04 00 01 00 00 00 04 74 69 63 6b 00 01");
  EXPECT_EQ(bytes.size(), 21u);
  EXPECT_EQ(EngineValueConverter<DiagnosticsQuery>::lift(buffer), query);

  const auto event = liftBytes<DiagnosticsEvent>(encoded(DiagnosticsEvent{}));
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->fields.empty());
}

// A snapshot of one entity whose texts mark the places the faults go.
SystemSnapshot markedSnapshot() {
  // The fixture must supply at least one component, session marker, recommendation and tarnel
  // session, and at() throws if a list is empty. The adapter context and the provenance are
  // dereferenced directly, so they must be present too.
  SystemSnapshot snapshot = halvern_model::testing::make_snapshot(1, 1);
  EntitySnapshot& entity = snapshot.entities.at(0);
  ComponentSnapshot& component = entity.components.at(0);
  component.title = "<component-title>";
  component.detail = "<component-detail>";
  component.adapter_context->status = "<context-status>";
  component.provenance->rule = "<provenance-rule>";
  entity.session_markers.at(0).label = "<marker-label>";
  entity.recommendations.at(0).detail = "<recommendation-detail>";
  entity.recent_change_summary = "<recent-change>";
  entity.signing_classification = "<signing>";
  // A number has no text to search for, so its four bytes serve as the marker, found as A1 B2 C3
  // D4 in big-endian order.
  entity.metrics.thread_count = 0xA1B2C3D4;
  // The truth byte test looks for a 0 at this place before it writes a 2, so this flag and the
  // ones below start out false.
  entity.anomaly_detected = false;
  entity.is_adhoc = false;
  entity.metrics.is_foreground = false;
  snapshot.tarnel_sessions.at(0).last_exit_reason = "<exit-reason>";
  snapshot.tarnel_sessions.at(0).cto_active = false;
  return snapshot;
}

// Where the field after a marked text begins. The callers depend on the field order of the
// records: a field inserted behind a marker moves their target.
std::size_t endOf(const std::vector<std::uint8_t>& bytes, std::string_view marker) {
  return offsetOf(bytes, marker) + marker.size();
}

TEST_F(InterfaceRecordBytes, AFaultAnywhereInASnapshotFailsTheWholeSnapshot) {
  const auto good = encoded(markedSnapshot());
  // The unpatched bytes must lift, or the failures below would say nothing about the patches.
  ASSERT_TRUE(liftBytes<SystemSnapshot>(good));

  struct Row {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  };
  // A component's kind sits before its title's length.
  const std::size_t component_kind = offsetOf(good, "<component-title>") - 8;
  // Tag 2 replaces the 1 of a present optional, since the valid tags are 0 and 1. The index 4 is
  // one past enumerations of three cases, and 3 one past the two of SessionMarkerKind. The 8 taken
  // off a marker's offset covers the text's 4-byte length and the 4-byte index before it.
  const std::vector<Row> rows = {
      {"tag 2 before adapter_context",
       endOf(good, "<component-detail>"),
       {2},
       "unexpectedOptionalTag"},
      {"ComponentKind 0", component_kind, bigEndian32(0), "unexpectedEnumCase"},
      {"ComponentKind 4", component_kind, bigEndian32(4), "unexpectedEnumCase"},
      {"SessionMarkerKind 3", offsetOf(good, "<marker-label>") - 8, bigEndian32(3),
       "unexpectedEnumCase"},
      {"confidence 4", endOf(good, "<provenance-rule>"), bigEndian32(4), "unexpectedEnumCase"},
      {"recommendation severity 4", endOf(good, "<recommendation-detail>"), bigEndian32(4),
       "unexpectedEnumCase"},
  };
  for (const auto& row : rows) {
    auto bytes = good;
    patch(bytes, row.at, row.bytes);
    EXPECT_EQ(liftFailure<SystemSnapshot>(bytes), row.expected) << row.what;
    // The reader keeps its place: nothing of the snapshot was taken.
    EngineByteReader reader(bytes);
    EXPECT_FALSE(EngineValueConverter<SystemSnapshot>::read(reader)) << row.what;
    EXPECT_EQ(reader.rest().size(), bytes.size()) << row.what;
  }

  auto cut = good;
  // The length before the text still announces 16 bytes while 3 remain, so the read runs out
  // inside a nested string.
  cut.resize(offsetOf(good, "<context-status>") + 3);
  EXPECT_EQ(liftFailure<SystemSnapshot>(cut), "bufferOverflow");
}

TEST_F(InterfaceRecordBytes, ANonZeroTruthByteReadsTrueAndWritesBackOne) {
  const auto good = encoded(markedSnapshot());
  struct Row {
    const char* field;
    std::size_t at;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    bool (*read)(const SystemSnapshot&);
  };
  const std::vector<Row> rows = {
      {"anomaly_detected", endOf(good, "<recent-change>"),
       [](const SystemSnapshot& s) { return s.entities[0].anomaly_detected; }},
      {"is_adhoc", endOf(good, "<signing>"),
       [](const SystemSnapshot& s) { return s.entities[0].is_adhoc; }},
      {"is_foreground", offsetOf(good, "\xA1\xB2\xC3\xD4") + 4,
       [](const SystemSnapshot& s) { return s.entities[0].metrics.is_foreground; }},
      // active_run_duration_millis, is_at_prompt and shell_loading come between
      {"cto_active", endOf(good, "<exit-reason>") + 8 + 2,
       [](const SystemSnapshot& s) { return s.tarnel_sessions[0].cto_active; }},
  };
  for (const auto& row : rows) {
    // Shows that the offset meets a byte that is 0, as a false flag would be, before it is
    // changed; a wrong offset would mostly stop here.
    ASSERT_EQ(good.at(row.at), 0) << row.field;
    auto bytes = good;
    bytes[row.at] = 2;
    const auto lifted = liftBytes<SystemSnapshot>(bytes);
    ASSERT_TRUE(lifted) << row.field;
    EXPECT_TRUE(row.read(*lifted)) << row.field;
    // The record keeps a bool and not the byte it came from, so 2 is read as true and written as
    // 1. The offset still fits because no length changed.
    EXPECT_EQ(encoded(*lifted).at(row.at), 1) << row.field;
  }

  auto settings = encoded(RuntimeCollectionSettingsInput{});
  settings[0] = 2;
  const auto lifted = liftBytes<RuntimeCollectionSettingsInput>(settings);
  ASSERT_TRUE(lifted);
  EXPECT_TRUE(lifted->full_collection);
  // The neighbouring flag stays false: the 2 is taken as one truth byte and does not spill into
  // the next field.
  EXPECT_FALSE(lifted->adaptive_cadence);
  EXPECT_EQ(encoded(*lifted).at(0), 1);
}

// A value with every optional present and one item in every sequence; numbers, texts
// and cases vary with the running seed.
template <class T>
void fillAll(T& out, std::uint32_t& seed) {
  // Counts on entry, for containers too: the record takes 1 and its first field 2, so a string
  // there reads "text 2". If that field is an optional, its content takes 3.
  ++seed;
  // bool has to come before the integral branch, which would accept it as well.
  if constexpr (std::same_as<T, bool>) {
    out = true;
  } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
    // Multiples of 0.25 are exact in binary at these small seeds, so the value can be compared for
    // equality after the trip.
    out = static_cast<T>(seed) * static_cast<T>(0.25);
  } else if constexpr (halvern_model::ModelEnum<T>) {
    // The remainder keeps the number below the variant count, so the result is a valid case.
    out = static_cast<T>(seed % halvern_model::enum_variant_count<T>());
  } else if constexpr (std::is_integral_v<T>) {
    out = static_cast<T>(seed);
  } else if constexpr (std::same_as<T, std::string>) {
    out = "text " + std::to_string(seed);
  } else if constexpr (halvern_model::ModelOptional<T>) {
    fillAll(out.emplace(), seed);
  } else if constexpr (halvern_model::ModelList<T>) {
    fillAll(out.emplace_back(), seed);
  } else {
    // Goes by the record's field description, so a field added there is filled and tested without
    // a change here.
    halvern_model::detail::for_each_field<T>(
        [&](const auto& field) { fillAll(out.*(field.member), seed); });
  }
}

// "" when value lowers and lifts back to an equal value.
template <class T>
std::string roundTripFault(const T& value) {
  const EngineBuffer buffer = demandSuccess(EngineValueConverter<T>::lower(value));
  auto lifted = EngineValueConverter<T>::lift(buffer);
  if (!lifted) {
    freeEngineBuffer(buffer);
    return "lift failed: " + lifted.error().text();
  }
  // The two equalities catch different faults: a text normalised on the way would still pass
  // interfaceEqual, but not the bytewise operator==.
  if (!(*lifted == value)) return "lifted to other bytes";
  if (!interfaceEqual(*lifted, value)) return "lifted to an unequal value";
  return "";
}

TEST_F(InterfaceRecordBytes, EveryRecordRoundTripsWithEveryOptionalPresentAndAbsent) {
  std::size_t records = 0;
  const auto check = [&]<class R>() {
    const std::string name(halvern_model::record_name<R>());
    R full{};
    // The seed restarts for each record, so a new record in the lists does not shift the values of
    // the others.
    std::uint32_t seed = 0;
    fillAll(full, seed);
    EXPECT_EQ(roundTripFault(full), "") << name << " full";
    EXPECT_EQ(roundTripFault(R{}), "") << name << " empty";
    // Shows that the filling had an effect: if full were still a default value, the two round
    // trips would test the same thing twice.
    EXPECT_FALSE(interfaceEqual(full, R{})) << name;
    ++records;
  };
  forEachType(SnapshotRecords{}, check);
  forEachType(ServiceRecords{}, check);
  // Counts the calls over both lists, so a record dropped from a list by mistake does not pass
  // unnoticed. The number changes with the lists.
  EXPECT_EQ(records, 44u);
}

TEST_F(InterfaceRecordBytes, ALargeSnapshotRoundTrips) {
  const SystemSnapshot snapshot = halvern_model::testing::make_snapshot(400, 6);
  EXPECT_EQ(roundTripFault(snapshot), "");
  // In sequence with what follows it, through the reader.
  EngineByteWriter writer;
  ASSERT_TRUE(EngineValueConverter<SystemSnapshot>::write(snapshot, writer));
  // An absent optional is a single tag byte right behind the snapshot. If reading the snapshot
  // took one byte too few or too many, this tag or the atEnd check below would expose it.
  ASSERT_TRUE(EngineValueConverter<std::optional<SystemSnapshot>>::write(std::nullopt, writer));
  EngineByteReader reader(writer.bytes());
  const auto first = EngineValueConverter<SystemSnapshot>::read(reader);
  ASSERT_TRUE(first);
  EXPECT_TRUE(interfaceEqual(*first, snapshot));
  const auto absent = EngineValueConverter<std::optional<SystemSnapshot>>::read(reader);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace halvern_bindings
