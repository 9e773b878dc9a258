// Friction breakdowns, contributors, recommendations and trends: byte vectors, the
// array-length tables, defaults and the severity names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/entity_fixtures.h"
#include "support/checks.h"

namespace halvern_model {
namespace {

using testing::expect_array_lengths;
using testing::expect_binary;
using testing::hex;
using testing::read_message;
using testing::to_hex;


// Fixes how friction scores, their contributors, the suggested actions and the trend series are
// encoded, and which parts of them a reader may find absent. Sizes are checked as sums, an empty
// base plus what each text or list element adds, so a wrong width can be traced to one term.
// Values whose literal bytes matter less go through a shared helper that writes and rereads them
// in binary and in JSON. Non-finite numbers are kept apart from that helper because JSON turns
// them into null. The last case holds a plain struct that must stay outside the encoding
// altogether.
template <class T>
void expect_both_round_trips(const T& value) {
  const auto bytes = to_binary(value);
  std::span<const std::uint8_t> cursor = bytes;
  const auto b = read_binary<T>(cursor);
  // A failed ASSERT returns from this helper only; the calling test carries on with its next
  // statement.
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_TRUE(*b == value);
  const auto j = from_json_text<T>(to_json_text(value));
  ASSERT_TRUE(j.has_value()) << j.error();
  EXPECT_TRUE(*j == value);
}

// Everything but the severity is empty, which gives the 23-byte minimum: two text lengths, a
// four-byte index and three absence tags. Urgent has index 2, so the index is visible among the
// zeros.
Recommendation urgent() {
  return {"", "", RecommendationSeverity::Urgent, std::nullopt, std::nullopt, std::nullopt};
}

TEST(Friction, BinaryVectors) {
  expect_binary(urgent(), "x16:00 02 00 00 00 00 00 00");
  Recommendation targeted = urgent();
  targeted.target_pid = 1234;
  // 1234 is 0x04d2, written as d2 04 00 00 after its tag 01. The zero before that tag is the
  // absent action and the zero at the end is the absent label.
  expect_binary(targeted, "x16:00 02 00 00 00 00 01 d2 04 00 00 00");
  expect_binary(FrictionContributor{"", "", 1.0f, ""}, "x16:00 00 00 80 3f x8:00");
  // Nine floats take 36 bytes and the two empty lists 8 bytes each, 52 in all.
  expect_binary(FrictionBreakdown{}, "x52:00");
  FrictionBreakdown one_reason;
  one_reason.reasons = {"ab"};
  // A list starts with its element count, and each text in it carries its own length: count 1,
  // length 2, then the two letters. The trailing eight zeros are the empty contributor list.
  expect_binary(one_reason, "x36:00 01 x7:00 02 x7:00 61 62 x8:00");
  // Twelve empty series cost eight bytes each. The metric trend below has six, so after its
  // one-element first series five empty ones remain, or 40 bytes.
  expect_binary(HostTrend{}, "x96:00");
  MetricTrend trend;
  trend.friction = {1.0f};
  expect_binary(trend, "01 x7:00 00 00 80 3f x40:00");
}

TEST(Friction, EncodedSizes) {
  FrictionBreakdown b;
  b.reasons = {"foreground app", "x"};
  b.contributors = {{"cpu", "CPU", 3.0f, "42%"}, {"memory", "Memory footprint", 2.0f, ""}};
  // Each reason adds 8 bytes plus its letters. Each contributor adds 28, for three text lengths
  // and a float, plus its letters: 3 + 3 + 3 = 9 for the first and 6 + 16 = 22 for the second.
  EXPECT_EQ(binary_size(b), 52u + (8 + 14) + (8 + 1) + (28 + 9) + (28 + 22));
  Recommendation r{"t", "dd", RecommendationSeverity::Info, "suspend", 7, "worker"};
  // The three tag bytes are already part of the base of 23, so a present optional adds just its
  // content: 8 + 7 for the action, 4 for the pid, 8 + 6 for the label.
  EXPECT_EQ(binary_size(r), 23u + 3 + (8 + 7) + 4 + (8 + 6));
  HostTrend h;
  h.machine_friction = {1, 2, 3};
  h.gpu_memory_bytes = {1};
  h.max_cpu_temperature = {70};
  // Elements have different widths by series: three floats add 12, one memory value adds 8 and one
  // temperature adds 4.
  EXPECT_EQ(binary_size(h), 96u + 12 + 8 + 4);
  MetricTrend m;
  m.memory_resident_bytes = {1, 2};
  m.wakeups_per_second = {1};
  EXPECT_EQ(binary_size(m), 48u + 16 + 4);
}

TEST(Friction, SeverityNamesAndBound) {
  EXPECT_EQ(json_name(RecommendationSeverity::Info), "info");
  EXPECT_EQ(json_name(RecommendationSeverity::Suggested), "suggested");
  EXPECT_EQ(json_name(RecommendationSeverity::Urgent), "urgent");
  // The 16 zero bytes are the empty title and detail, so 03 lands on the severity, one past its
  // last index.
  const auto bad = hex("x16:00 03 00 00 00 00 00 00");
  std::span<const std::uint8_t> cursor = bad;
  EXPECT_EQ(read_binary<Recommendation>(cursor).error(),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
}

TEST(Friction, JsonText) {
  // Empty series are written as empty lists, so a reader of this text finds all twelve keys in
  // declared order.
  EXPECT_EQ(
      to_json_text(HostTrend{}),
      "{\n  \"machine_friction\": [],\n  \"cpu_percent\": [],\n  \"memory_used_bytes\": [],\n"
      "  \"memory_pressure_score\": [],\n  \"disk_activity_bps\": [],\n"
      "  \"network_activity_bps\": [],\n  \"wakeups_per_second\": [],\n"
      "  \"compressed_memory_bytes\": [],\n  \"ai_agent_friction\": [],\n"
      "  \"gpu_percent\": [],\n  \"gpu_memory_bytes\": [],\n  \"max_cpu_temperature\": []\n}");
  EXPECT_EQ(to_json_text(FrictionContributor{"cpu", "CPU", 0.5f, ""}, JsonLayout::Compact),
            R"({"key":"cpu","label":"CPU","score":0.5,"detail":""})");
  MetricTrend t;
  // Inside a list, a float behaves as it does in a field: 0.1 shows its widened digits in the
  // value document and infinity becomes null.
  t.friction = {0.1f, std::numeric_limits<float>::infinity()};
  // The largest 64-bit value has to print digit for digit, which it would not if it passed through
  // a double.
  t.memory_resident_bytes = {std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(print_json(to_json_value(t)),
            R"({"cpu_percent":[],"disk_activity_bps":[],"friction":[0.10000000149011612,null],)"
            R"("memory_resident_bytes":[18446744073709551615],"network_activity_bps":[],)"
            R"("wakeups_per_second":[]})");
}

TEST(Friction, ReaderDefaults) {
  const auto b = from_json_text<FrictionBreakdown>(
      R"({"total_score": 12.5, "cpu_score": 1, "memory_score": 2, "disk_score": 3,)"
      R"( "foreground_bonus": 10, "reasons": ["foreground app"]})");
  ASSERT_TRUE(b.has_value()) << b.error();
  FrictionBreakdown expected;
  expected.total_score = 12.5f;
  expected.cpu_score = 1;
  expected.memory_score = 2;
  expected.disk_score = 3;
  expected.foreground_bonus = 10;
  expected.reasons = {"foreground app"};
  // The expected value sets only the keys given in the input, so the remaining scores and the
  // contributor list are compared with the struct's own defaults.
  EXPECT_EQ(*b, expected);
  const std::string text = to_json_text(*b, JsonLayout::Compact);
  EXPECT_NE(text.find(R"("network_score":0.0,"wakeups_score":0.0,"pressure_score":0.0,)"),
            std::string::npos);
  EXPECT_NE(
      text.find(R"("energy_impact_score":0.0,"reasons":["foreground app"],"contributors":[]})"),
      std::string::npos);

  const auto c = from_json_text<FrictionContributor>(R"({"key": "k", "label": "l", "score": 1})");
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(to_json_text(*c, JsonLayout::Compact),
            R"({"key":"k","label":"l","score":1.0,"detail":""})");

  const auto r = from_json_text<Recommendation>(R"({"title": "t", "detail": "d"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The default severity is Suggested, which has index 1; a zero-initialised field would give Info
  // instead.
  EXPECT_EQ(*r, (Recommendation{"t", "d", RecommendationSeverity::Suggested, std::nullopt,
                                std::nullopt, std::nullopt}));
  EXPECT_EQ(to_json_text(*r, JsonLayout::Compact),
            R"({"title":"t","detail":"d","severity":"suggested","suggested_action":null,)"
            R"("target_pid":null,"target_label":null})");

  // The network and wakeups series are absent and the unknown key holds an object; none of this
  // stops the read.
  const auto m = from_json_text<MetricTrend>(
      R"({"friction": [1], "cpu_percent": [], "memory_resident_bytes": [], "disk_activity_bps": [],)"
      R"( "someday": {"a": 1}})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->friction, std::vector<float>{1.0f});
}

TEST(Friction, ArrayLengths) {
  FrictionBreakdown b;
  b.total_score = 21;
  b.cpu_score = 1;
  b.memory_score = 2;
  b.disk_score = 3;
  b.network_score = 4;
  b.wakeups_score = 5;
  b.pressure_score = 6;
  b.energy_impact_score = 7;
  b.reasons = {"a", "b"};
  b.contributors = {{"cpu", "CPU", 1, "d"}};
  // Positions 4 to 6 have defaults but foreground_bonus at 7 does not, so arrays of 4 to 7
  // elements all report 7. In the same way 8 and 9 report 9, the position of the reasons, and from
  // 10 elements on the array is accepted.
  expect_array_lengths(b, {0, 1, 2, 3, 7, 7, 7, 7, 9, 9, -1, -1});
  expect_array_lengths(FrictionContributor{"k", "l", 2, "d"}, {0, 1, 2, -1, -1});
  // Severity, action, pid and label may all be cut off, so two elements are enough.
  expect_array_lengths(Recommendation{"t", "d", RecommendationSeverity::Urgent, "suspend", 9, "w"},
                       {0, 1, -1, -1, -1, -1, -1});
  HostTrend h;
  h.machine_friction = {1};
  h.cpu_percent = {2};
  h.memory_used_bytes = {3};
  h.memory_pressure_score = {4};
  h.disk_activity_bps = {5};
  h.network_activity_bps = {6};
  h.wakeups_per_second = {7};
  h.compressed_memory_bytes = {8};
  h.ai_agent_friction = {9};
  h.gpu_percent = {10};
  h.gpu_memory_bytes = {11};
  h.max_cpu_temperature = {12};
  // An array of 3 elements fills the pressure series from its default and fails at the disk
  // series, hence 4. From 5 elements on, the remaining series are defaulted.
  expect_array_lengths(h, {0, 1, 2, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1});
  MetricTrend m{{1}, {2}, {3}, {4}, {5}, {6}};
  expect_array_lengths(m, {0, 1, 2, 3, -1, -1, -1});
}

TEST(Friction, ReaderErrors) {
  // The first two rows lack several fields each, and the defaulted network, wakeups and pressure
  // scores are passed over: the error names the first absent field that is required.
  const struct {
    std::string_view json;
    std::string_view message;
  } breakdowns[] = {
      {R"({"total_score": 1, "cpu_score": 1, "memory_score": 1, "disk_score": 1})",
       "missing field `foreground_bonus`"},
      {R"({"total_score": 1, "cpu_score": 1, "memory_score": 1, "disk_score": 1,)"
       R"( "foreground_bonus": 0})",
       "missing field `reasons`"},
      {R"({"total_score": 1, "cpu_score": 1, "memory_score": 1, "disk_score": 1,)"
       R"( "foreground_bonus": 0, "reasons": null})",
       "invalid type: null, expected a sequence"},
      {R"({"total_score": 1, "cpu_score": 1, "memory_score": 1, "disk_score": 1,)"
       R"( "foreground_bonus": 0, "reasons": [], "network_score": null})",
       "invalid type: null, expected f32"},
      {R"({"cpu_score": 1})", "missing field `total_score`"},
      {R"(1)", "invalid type: integer `1`, expected struct FrictionBreakdown"},
  };
  for (const auto& c : breakdowns) EXPECT_EQ(read_message<FrictionBreakdown>(c.json), c.message);

  // The pid may be absent, but a pid that is present must be a whole number within 32 bits:
  // 4294967296 is one too many, and a quoted number is not converted. A null severity gives
  // "expected value", not the type error that a null text gives.
  const struct {
    std::string_view json;
    std::string_view message;
  } recommendations[] = {
      {R"({"detail": "d"})", "missing field `title`"},
      {R"({"title": "t"})", "missing field `detail`"},
      {R"({"title": "t", "detail": "d", "severity": "Urgent"})",
       "unknown variant `Urgent`, expected one of `info`, `suggested`, `urgent`"},
      {R"({"title": "t", "detail": "d", "severity": null})", "expected value"},
      {R"({"title": "t", "detail": "d", "target_pid": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"title": "t", "detail": "d", "target_pid": -1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"title": "t", "detail": "d", "target_pid": "1"})",
       "invalid type: string \"1\", expected u32"},
      {R"({"title": "t", "detail": "d", "detail": "e"})", "duplicate field `detail`"},
      {R"({"title": "t", "detail": null})", "invalid type: null, expected a string"},
  };
  for (const auto& c : recommendations) EXPECT_EQ(read_message<Recommendation>(c.json), c.message);

  EXPECT_EQ(read_message<FrictionContributor>(R"({"key": "k", "score": 1})"),
            "missing field `label`");
  // The pressure series is missing here as well, but it has a default, so the error goes to the
  // disk series.
  EXPECT_EQ(read_message<HostTrend>(R"({"machine_friction": [], "cpu_percent": [],)"
                                    R"( "memory_used_bytes": []})"),
            "missing field `disk_activity_bps`");
  EXPECT_EQ(read_message<HostTrend>(R"({"machine_friction": [], "cpu_percent": [],)"
                                    R"( "memory_used_bytes": [], "disk_activity_bps": [],)"
                                    R"( "gpu_percent": null})"),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(read_message<MetricTrend>(R"({"friction": [], "cpu_percent": [],)"
                                      R"( "disk_activity_bps": []})"),
            "missing field `memory_resident_bytes`");
}

TEST(Friction, RecommendationExtremePid) {
  // 4294967295 is the largest 32-bit unsigned number. Both forms must keep it unsigned, as a
  // signed 32-bit detour would turn it into -1.
  Recommendation r{"t", "d", RecommendationSeverity::Info, std::nullopt, 4294967295u, "w"};
  expect_both_round_trips(r);
  EXPECT_NE(to_json_text(r).find("\"target_pid\": 4294967295,"), std::string::npos);
}

TEST(Friction, ListsKeepOrderAndLength) {
  FrictionBreakdown b;
  b.reasons = {"foreground app", "high CPU", "disk writes", "frequent wakeups"};
  // Both contributors have the same score, so a reader or writer that reordered them would be
  // caught by the comparison of whole lists.
  b.contributors = {{"cpu", "CPU", 3, "42%"}, {"memory", "Memory footprint", 3, "1 GB"}};
  expect_both_round_trips(b);

  HostTrend h;
  h.machine_friction = {10, 20, 30.5f};
  h.cpu_percent = {1, 2, 3};
  // 1 << 40 does not fit in 32 bits, and the disk series holds the 64-bit maximum, so a narrowed
  // element would fail the round trip.
  h.memory_used_bytes = {1ull << 40, 2, 3};
  h.disk_activity_bps = {std::numeric_limits<std::uint64_t>::max(), 0, 1};
  h.max_cpu_temperature = {71.25f};
  expect_both_round_trips(h);
}

TEST(Friction, NonFiniteSeriesElementCannotBeReadBack) {
  MetricTrend t;
  // The NaN stands second, after a valid number, so the refusal has to come from reading the
  // elements one by one and not from the list itself.
  t.cpu_percent = {1.0f, std::numeric_limits<float>::quiet_NaN()};
  const std::string text = to_json_text(t, JsonLayout::Compact);
  EXPECT_NE(text.find(R"("cpu_percent":[1.0,null])"), std::string::npos);
  EXPECT_EQ(read_message<MetricTrend>(text), "invalid type: null, expected f32");
  // The binary form keeps the bits.
  const auto bytes = to_binary(t);
  std::span<const std::uint8_t> cursor = bytes;
  const auto back = read_binary<MetricTrend>(cursor);
  ASSERT_TRUE(back.has_value());
  // NaN compares unequal to itself, so the value is tested with isnan; comparing the whole trend
  // would fail even after a perfect copy.
  EXPECT_TRUE(std::isnan(back->cpu_percent[1]));
}

TEST(AlertThreshold, PlainStructWithoutEncoding) {
  // Checked at compile time: giving this struct an encoding would stop the file from building
  // until this line is changed.
  static_assert(!ModelRecord<AlertThreshold>);
  const AlertThreshold t{"battery_percent", 20, 10, true};
  AlertThreshold copy = t;
  EXPECT_EQ(copy, t);
  // Flipping the last field alone must make the copies differ, which shows that equality takes the
  // flag into account.
  copy.alert_below = false;
  EXPECT_NE(copy, t);
}

}  // namespace
}  // namespace halvern_model
