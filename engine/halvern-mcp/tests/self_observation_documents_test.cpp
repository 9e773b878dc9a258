// The self-observation documents: the privacy tier reader, the conversions from
// diagnostics events and lag figures, the saturated peak delta, the manifest at each
// tier, and a diagnostics summary over a real store with its log file.
#include "halvern/mcp/reports/self_observation_documents.h"

#include <gtest/gtest.h>

#include <limits>

#include "halvern/diagnostics/store.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/json_value.h"
#include "halvern/platform/testing/temp_tree.h"
#include "writer_checks.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsField;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::Json;
using testing::written;

static_assert(DirectWriterRecord<SelfRuntimeMemoryAttribution>);
static_assert(!DirectWriterRecord<SelfRuntimeWatchReport>);
static_assert(!DirectWriterRecord<DiagnosticsSummaryReport>);

TEST(ExportPrivacyTier, ReaderTable) {
  struct Case {
    const char* name;
    Json value;
    std::expected<ExportPrivacyTier, std::string> expected;
  };
  // The complete end of the unknown-variant message, so the accepted names, their order and their
  // quoting are pinned for the three rows that use it.
  const std::string unknown_tail = ", expected one of `redacted`, `operator-mode`, `full`";
  // Wraps the text in std::unexpected so that a row can mix tiers and error texts in the same
  // `expected` column.
  auto fails = [](std::string text) { return std::unexpected(std::move(text)); };
  // Two forms are accepted: a name as text, or an object with exactly one key whose value is null.
  // Names match by exact case. The number of keys is judged before the names, since the two-key
  // row complains about the map although `full` is a known name. With a single known key, a value
  // other than null is the error, as for {"full":1}.
  const Case cases[] = {
      {"text", "full", ExportPrivacyTier::Full},
      {"text redacted", "redacted", ExportPrivacyTier::Redacted},
      {"object with null", Json::parse(R"({"operator-mode":null})"),
       ExportPrivacyTier::OperatorMode},
      {"short name", "operator", fails("unknown variant `operator`" + unknown_tail)},
      {"other case", "Full", fails("unknown variant `Full`" + unknown_tail)},
      {"number", 2, fails("invalid type: integer `2`, expected string or map")},
      {"boolean", true, fails("invalid type: boolean `true`, expected string or map")},
      {"null", nullptr, fails("invalid type: null, expected string or map")},
      {"array", Json::array(), fails("invalid type: sequence, expected string or map")},
      {"object with a value", Json::parse(R"({"full":1})"),
       fails("invalid type: integer `1`, expected unit")},
      {"object of two keys", Json::parse(R"({"full":null,"x":null})"),
       fails("invalid value: map, expected map with a single key")},
      {"empty object", Json::object(), fails("invalid value: map, expected map with a single key")},
      {"object of an unknown key", Json::parse(R"({"Full":null})"),
       fails("unknown variant `Full`" + unknown_tail)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole std::expected values, so a wrong error text fails just as a wrong tier does.
    EXPECT_EQ(read_export_privacy_tier(c.value), c.expected);
  }
  // Writing uses the text form, even though the reader also takes the object form.
  EXPECT_EQ(halvern_model::to_json_value(ExportPrivacyTier::OperatorMode), Json("operator-mode"));
}

// Builds a warning event with a fixed timestamp of 900, so expected texts can be written out in
// full. The fields are put in after build(), as a complete list, which keeps the order and the
// repeated keys that the detail lookup depends on.
DiagnosticsEvent tarnel_event(std::vector<DiagnosticsField> fields) {
  auto event =
      DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::AdapterTarnel,
                                "adapter-refresh-slow", "Tarnel refresh was slow.")
          .timestamp_millis(900)
          .build();
  event.fields = std::move(fields);
  return event;
}

TEST(RuntimeBurst, CorrelatedEventTable) {
  struct Case {
    const char* name;
    std::vector<DiagnosticsField> fields;
    std::optional<std::string> detail;
  };
  // The detail is the value of the first field, in list order, whose key is `error` or
  // `aggressive_reason`; neither key outranks the other. In the first row `elapsed_ms` is skipped
  // and `error` gives "timeout"; in the second row `aggressive_reason` stands first and gives
  // "queue". Near names such as `reason` do not count, and without a match the detail stays empty.
  const Case cases[] = {
      {"error before aggressive_reason wins",
       {{"elapsed_ms", "5"}, {"error", "timeout"}, {"aggressive_reason", "queue"}},
       "timeout"},
      {"aggressive_reason first wins", {{"aggressive_reason", "queue"}, {"error", "e"}}, "queue"},
      {"repeated key: the first", {{"error", "one"}, {"error", "two"}}, "one"},
      {"neither key", {{"detail", "d"}, {"reason", "r"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto correlated = runtime_correlated_event(tarnel_event(c.fields));
    EXPECT_EQ(correlated.detail, c.detail);
    // Level and subsystem are plain text here and carry the enumerator names, not the lower-case
    // JSON names that the enums themselves are written with.
    EXPECT_EQ(correlated.level, "Warn");
    EXPECT_EQ(correlated.subsystem, "AdapterTarnel");
    EXPECT_EQ(correlated.timestamp_millis, 900u);
    EXPECT_EQ(correlated.event_type, "adapter-refresh-slow");
    EXPECT_EQ(correlated.message, "Tarnel refresh was slow.");
  }
}

// The same level and subsystem are spelled differently in two documents: "Warn" and
// "AdapterTarnel" in a correlated event, "warn" and "adapter-tarnel" in a summary group. Readers
// of the documents depend on each spelling, so making them uniform would break this test.
TEST(RuntimeBurst, VariantNamesAgainstTheSummaryGroupsJsonNames) {
  const auto correlated = runtime_correlated_event(tarnel_event({}));
  // Keys come out in alphabetical order, and a missing detail is written as null rather than left
  // out.
  EXPECT_EQ(report_value_text(correlated),
            R"({"detail":null,"event_type":"adapter-refresh-slow","level":"Warn",)"
            R"("message":"Tarnel refresh was slow.","subsystem":"AdapterTarnel",)"
            R"("timestamp_millis":900})");
  // The times, the latest message and the latest detail are left unset, so the expected text also
  // pins their defaults: 0, an empty string and null.
  DiagnosticsSummaryGroup group;
  group.subsystem = DiagnosticsSubsystem::AdapterTarnel;
  group.level = DiagnosticsLevel::Warn;
  group.event_type = "adapter-refresh-slow";
  group.count = 2;
  // Given with `z` before `a` to show that the keys are sorted on output, and with quotes inside a
  // value to show that they are escaped.
  group.sample_fields = {{"z", "1"}, {"a", "\"q\""}};
  EXPECT_EQ(report_value_text(group),
            R"({"count":2,"event_type":"adapter-refresh-slow","first_millis":0,)"
            R"("latest_detail":null,"latest_message":"","latest_millis":0,"level":"warn",)"
            R"("sample_fields":{"a":"\"q\"","z":"1"},"subsystem":"adapter-tarnel"})");
}

TEST(Watch, SampleTakesEachFieldFromTheLagFieldOfItsName) {
  // A distinct value in every lag field; each sample field must hold the one of its name.
  halvern_model::RuntimeLagMetrics lag;
  // Raised before each use, so the first field gets 1 and no lag field is left at zero, where a
  // forgotten copy could pass unnoticed.
  int n = 0;
  halvern_model::detail::for_each_field<halvern_model::RuntimeLagMetrics>([&](const auto& field) {
    ++n;
    auto& member = lag.*(field.member);
    using M = std::remove_cvref_t<decltype(member)>;
    // Floating-point fields get a half on top, for example 3.5 if the third field is one, so a
    // value that passes through an integer on the way is caught too. Halves of this size are exact
    // in binary, so the later comparison needs no tolerance.
    member = std::is_floating_point_v<M> ? static_cast<M>(n + 0.5) : static_cast<M>(n);
  });
  const auto sample = watch_sample(123456, lag);
  // Both records are compared as JSON, where the key is what ties a sample field to its lag field;
  // two swapped assignments in watch_sample would show up as two unequal values.
  const Json lag_value = halvern_model::to_json_value(lag);
  const Json sample_value = report_value(sample);
  // The observation time plus 17 lag figures. The loop below visits just the keys that the sample
  // has, so this count is what notices a field that went missing.
  ASSERT_EQ(sample_value.size(), 18u);
  EXPECT_EQ(sample_value["observed_at_millis"], Json(123456));
  for (const auto& [key, value] : sample_value.items()) {
    // The time comes from the first argument of watch_sample and has no counterpart to look up
    // among the lag fields.
    if (key == "observed_at_millis") continue;
    // Stops at a sample field without a lag field of the same name, before the lookup on the next
    // line relies on that key.
    ASSERT_TRUE(lag_value.contains(key)) << key;
    EXPECT_EQ(value, lag_value[key]) << key;
  }
}

TEST(SelfMemory, PeakDeltaSaturatesAtBothLimits) {
  using L = std::numeric_limits<std::int64_t>;
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  // The largest signed value as an unsigned number, 2^63 - 1; the rows step across the limit from
  // here.
  constexpr auto kMax = static_cast<std::uint64_t>(L::max());
  struct Case {
    std::uint64_t peak;
    std::uint64_t current;
    std::int64_t expected;
  };
  // The exact difference is clamped to the signed 64-bit range. kMax + 1 minus 0 is 2^63, one too
  // many, and becomes the maximum. 0 minus kMax + 1 is -2^63, which is exactly the minimum and
  // still fits. In the last row both operands exceed the signed range but their difference is
  // kMax, so converting the operands to signed before subtracting would not be a valid shortcut.
  const Case cases[] = {
      {10, 4, 6},
      {4, 10, -6},
      {7, 7, 0},
      {kMax, 0, L::max()},
      {kMax + 1, 0, L::max()},
      {kTop, 0, L::max()},
      {0, kMax, -L::max()},
      {0, kMax + 1, L::min()},
      {0, kTop, L::min()},
      {kTop, kTop - kMax, L::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_signed_difference(c.peak, c.current), c.expected)
        << c.peak << " - " << c.current;
  }
}

// A skipped breakdown must still give a complete document: `regions` is an empty list, unset
// optional members are null, and the caveat tells the reader why there are no regions.
TEST(SelfMemory, SkippedRegionsStillWriteAnEmptyListAndTheCaveat) {
  SelfRuntimeMemoryAttribution memory;
  memory.current_resident_bytes = 100;
  memory.peak_resident_bytes = 40;
  // 40 - 100 gives -60: the delta is peak minus current, so it is negative when the current figure
  // is above the recorded peak.
  memory.peak_delta_from_current_bytes = saturating_signed_difference(40, 100);
  memory.self_process_id = 77;
  memory.process_ids = {77};
  memory.note = "n";
  memory.caveats = {"Region breakdown skipped by request."};
  // Yields the text of both writers for one record. They hold the same members and values, but the
  // direct text starts with the resident bytes and keeps its own order, while the streamed text is
  // sorted by key.
  const auto text = written(memory);
  EXPECT_EQ(text.direct,
            R"({"current_resident_bytes":100,"current_physical_footprint_bytes":0,)"
            R"("peak_resident_bytes":40,"peak_physical_footprint_bytes":0,"peak_at_millis":null,)"
            R"("peak_delta_from_current_bytes":-60,"self_process_id":77,"self_entity_id":null,)"
            R"("self_display_name":null,"process_ids":[77],"regions":[],"note":"n",)"
            R"("caveats":["Region breakdown skipped by request."]})");
  EXPECT_EQ(text.streamed,
            R"({"caveats":["Region breakdown skipped by request."],)"
            R"("current_physical_footprint_bytes":0,"current_resident_bytes":100,"note":"n",)"
            R"("peak_at_millis":null,"peak_delta_from_current_bytes":-60,)"
            R"("peak_physical_footprint_bytes":0,"peak_resident_bytes":40,"process_ids":[77],)"
            R"("regions":[],"self_display_name":null,"self_entity_id":null,"self_process_id":77})");
}

TEST(SupportBundle, RedactedUnlessFull) {
  for (const auto tier :
       {ExportPrivacyTier::Redacted, ExportPrivacyTier::OperatorMode, ExportPrivacyTier::Full}) {
    // Runs each section through each tier, so a section with its own redaction rule would be
    // noticed. Operator mode counts as redacted; the flag is cleared for the full tier alone.
    for (const auto& section : kSupportBundleSections) {
      EXPECT_EQ(support_bundle_section_manifest(section, 10, tier).redacted,
                tier != ExportPrivacyTier::Full);
    }
  }
  // Also pins the position of `history_summary` in the section list, so inserting a section before
  // it fails here.
  EXPECT_EQ(report_value_text(support_bundle_section_manifest(kSupportBundleSections[3], 512,
                                                              ExportPrivacyTier::Full)),
            R"({"description":"Persisted history store range summary.","estimated_bytes":512,)"
            R"("name":"history_summary","redacted":false})");
}

TEST(DiagnosticsSummary, QueryFieldsByJsonName) {
  DiagnosticsSummaryReport report;
  report.limit = 50;
  report.minimum_level = DiagnosticsLevel::Warn;
  report.subsystem = DiagnosticsSubsystem::AdapterVsCode;
  const auto text = report_value_text(report);
  // Looks for runs of neighbouring members instead of the whole document. Keys are sorted, so
  // these three stand side by side; the closing brace in the second pattern also shows that
  // `subsystem` comes last.
  EXPECT_NE(text.find(R"("include_persisted":false,"limit":50,"minimum_level":"warn",)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("search":null,"since_millis":null,"subsystem":"adapter-vs-code"})"),
            std::string::npos)
      << text;
}

TEST(DiagnosticsSummary, OverviewOfARealStoreWithItsLogFile) {
  halvern_platform::testing::TempTree dir;
  const halvern_diagnostics::DiagnosticsQuery query{
      .limit = 20, .minimum_level = DiagnosticsLevel::Warn, .include_persisted = true};
  // Declared outside the inner block so that the checks after it run once the store has been
  // destroyed. The temporary directory is declared earlier still and therefore outlives the store
  // that writes into it.
  DiagnosticsSummaryReport report;
  {
    auto store = halvern_diagnostics::DiagnosticsStore::with_persistence(
        100, dir.at("logs/diagnostics.ndjson"), 1000);
    ASSERT_TRUE(store) << store.error();
    for (int i = 0; i < 3; ++i) {
      store->emit(tarnel_event({{"error", "timeout " + std::to_string(i)}}));
    }
    // A debug event lies below the query's minimum level of Warn, yet it still takes a place in
    // the store, which the size check below relies on.
    store->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Debug, DiagnosticsSubsystem::Engine,
                                          "tick", "Tick.")
                    .build());
    const auto events = store->query(query);  // waits for the log writer
    // Taken after the query on purpose: the persisted counts checked below need the log writer to
    // have caught up.
    report.overview = store->overview();
    report.event_count = events.size();
    report.limit = query.limit;
    report.include_persisted = query.include_persisted;
    report.minimum_level = query.minimum_level;
    // front() and back() on an empty vector are undefined, so the test has to stop here if the
    // query found nothing.
    ASSERT_FALSE(events.empty());
    DiagnosticsSummaryGroup group;
    group.subsystem = events.front().subsystem;
    group.level = events.front().level;
    group.event_type = events.front().event_type;
    group.count = events.size();
    // The query result is read as newest first: back() supplies the first time and front() the
    // latest time, message and sample fields.
    group.first_millis = events.back().timestamp_millis;
    group.latest_millis = events.front().timestamp_millis;
    group.latest_message = events.front().message;
    // emplace keeps the value already there, so for a repeated key the first field wins.
    for (const auto& field : events.front().fields)
      group.sample_fields.emplace(field.key, field.value);
    report.groups.push_back(group);
  }
  // Three warnings and the debug event: the size covers what the store holds, not what the query
  // selected.
  EXPECT_EQ(report.overview.current_size, 4u);
  EXPECT_GE(report.overview.persisted_events, 1u);
  EXPECT_GT(report.overview.persisted_bytes, 0u);
  ASSERT_TRUE(report.overview.persisted_path);
  EXPECT_EQ(*report.overview.persisted_path, dir.at("logs/diagnostics.ndjson"));
  EXPECT_FALSE(report.overview.persistence_error);

  const auto text = report_value_text(report);
  EXPECT_NE(text.find(R"("subsystem":"adapter-tarnel")"), std::string::npos) << text;
  // A full round trip: the text is read back into a report and compared as a whole, so a member
  // that is written but not read, or the reverse, shows up once its value differs from the
  // default.
  EXPECT_EQ(halvern_model::from_json_text<DiagnosticsSummaryReport>(text).value(), report) << text;
}

// Complements the hand-written texts above by comparing the two ways of writing for each listed
// type. A new document type is covered here only once it gets its own line.
TEST(SelfObservationDocuments, StreamedValueTextEqualsTheDocument) {
  using testing::expect_streamed_equals_tree;
  expect_streamed_equals_tree<SelfRuntimeWatchReport>(30);
  expect_streamed_equals_tree<SelfRuntimeWatchSample>(20);
  expect_streamed_equals_tree<SelfRuntimeWatchAverages>(20);
  expect_streamed_equals_tree<SelfRuntimeMemoryAttribution>(30);
  expect_streamed_equals_tree<RuntimeBurstExplanation>(30);
  expect_streamed_equals_tree<RuntimeBurstDriver>(10);
  expect_streamed_equals_tree<RuntimeBurstCorrelatedEvent>(20);
  expect_streamed_equals_tree<SessionHealthCheck>(10);
  expect_streamed_equals_tree<DiagnosticsSummaryReport>(30);
  expect_streamed_equals_tree<DiagnosticsSummaryGroup>(30);
  expect_streamed_equals_tree<SupportBundleSectionManifest>(10);
}

}  // namespace
}  // namespace halvern_mcp
