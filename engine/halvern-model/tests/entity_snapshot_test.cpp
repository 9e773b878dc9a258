// Entity snapshots and their aggregate metrics: fixed sizes, the legacy JSON defaults,
// the array form and full round trips through every encoding.
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/entity_fixtures.h"
#include "support/checks.h"

namespace halvern_model {
namespace {

using testing::expect_array_lengths;
using testing::hex;
using testing::json_array_prefix;
using testing::make_entity;
using testing::read_message;
using testing::to_hex;

// The smallest entity the reader accepts, as a JSON object with only its required keys.
constexpr std::string_view kRequiredOnly =
    R"({"entity_id": "e", "display_name": "E", "oldest_process_start_millis": 1,)"
    R"( "newest_process_start_millis": 2, "entity_kind": "daemon",)"
    R"( "metrics": {"cpu_percent": 1.5, "memory_resident_bytes": 10, "disk_read_bps": 1,)"
    R"( "disk_write_bps": 2, "network_receive_bps": 3, "network_send_bps": 4,)"
    R"( "process_count": 1, "is_foreground": false},)"
    R"( "friction": {"total_score": 1, "cpu_score": 1, "memory_score": 0, "disk_score": 0,)"
    R"( "foreground_bonus": 0, "reasons": ["background baseline activity"]},)"
    R"( "components": [],)"
    R"( "trend": {"friction": [], "cpu_percent": [], "memory_resident_bytes": [],)"
    R"( "disk_activity_bps": []},)"
    R"( "badges": ["system"]})";

// kRequiredOnly with one key removed (the key and its value, up to the next key).
std::string without_key(std::string_view json, std::string_view key) {
  // Works on plain text with no JSON parser, so the result keeps the order and spacing of the
  // remaining keys.
  std::string s(json);
  // The quotes and colon keep the search from matching a value or part of a longer key. The first
  // occurrence wins: "friction" finds the entity's own key because it stands before the one inside
  // the trend.
  const std::string quoted = "\"" + std::string(key) + "\":";
  const auto at = s.find(quoted);
  // An unknown key gives back the text unchanged, so a misspelt name in a caller shows up as a
  // missing error message.
  if (at == std::string::npos) return s;
  // The value ends at the next top-level comma or the closing brace.
  std::size_t i = at + quoted.size();
  // Depth counts the brackets opened since the value began, so the commas inside the metrics
  // object do not end it. Quotes are not tracked, so a text value must not contain commas or
  // brackets; those in kRequiredOnly don't.
  int depth = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      // A closing bracket at depth zero belongs to the enclosing object, which means the removed
      // key was its last one.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  std::size_t begin = at;
  // Exactly one comma has to go with the key. Removing "entity_id" takes the comma and space after
  // it, so the text then opens with "display_name"; removing "badges" takes the comma before it
  // and leaves the final brace in place.
  if (s[i] == ',') {
    ++i;
    while (s[i] == ' ') ++i;
  } else {
    // Last key: drop the comma before it instead.
    begin = s.rfind(',', at);
  }
  return s.erase(begin, i - begin);
}

// Spells out the value that kRequiredOnly must produce, so the two have to be edited together.
// Fields not set here rely on the struct's own initial values, which makes a comparison with this
// entity also a check that the reader's defaults agree with them.
EntitySnapshot required_only_entity() {
  EntitySnapshot e;
  e.entity_id = "e";
  e.display_name = "E";
  e.oldest_process_start_millis = 1;
  e.newest_process_start_millis = 2;
  e.entity_kind = EntityKind::Daemon;
  e.metrics.cpu_percent = 1.5f;
  e.metrics.memory_resident_bytes = 10;
  e.metrics.disk_read_bps = 1;
  e.metrics.disk_write_bps = 2;
  e.metrics.network_receive_bps = 3;
  e.metrics.network_send_bps = 4;
  e.metrics.process_count = 1;
  e.friction.total_score = 1;
  e.friction.cpu_score = 1;
  e.friction.reasons = {"background baseline activity"};
  e.badges = {"system"};
  return e;
}

TEST(EntityKindNames, JsonNamesAndBinary) {
  std::vector<std::string_view> names;
  for (const auto& v : enum_variants<EntityKind>()) names.push_back(v.json_name);
  // The list order is also the binary numbering: "terminal-session" is at position 3, and its
  // encoding below is 3 in four bytes. Inserting a name in the middle would renumber the ones
  // after it.
  EXPECT_EQ(names, (std::vector<std::string_view>{"app", "browser", "daemon", "terminal-session",
                                                  "service", "ai-agent", "unknown"}));
  EXPECT_EQ(to_hex(to_binary(EntityKind::TerminalSession)), "03 00 00 00");
}

TEST(AggregateMetrics, AlwaysSeventySevenBytes) {
  // The total is one float, six 64-bit integers, a float, a double, a float, two 32-bit integers
  // and a flag: 4 + 48 + 4 + 8 + 4 + 8 + 1 = 77. No padding is written.
  EXPECT_EQ(to_hex(to_binary(AggregateMetrics{})), to_hex(hex("x77:00")));
  // The numbers differ from field to field so that two swapped fields of equal width would show.
  // The eighth and ninth tell a float from a double: 2.0 takes four bytes, 1.0 takes eight.
  const AggregateMetrics m{1.0f, 1, 2, 3, 4, 5, 6, 2.0f, 1.0, 4.0f, 7, 8, true};
  EXPECT_EQ(to_hex(to_binary(m)),
            to_hex(hex("00 00 80 3f 01 x7:00 02 x7:00 03 x7:00 04 x7:00 05 x7:00 06 x7:00 "
                       "00 00 00 40 00 00 00 00 00 00 f0 3f 00 00 80 40 07 00 00 00 08 00 00 00 "
                       "01")));
  const EntitySnapshot e = make_entity(5);
  // A filled entity gives the same size as an empty one because no metric is a text, a list or an
  // optional.
  EXPECT_EQ(binary_size(e.metrics), 77u);
  // Fields 8 to 11 of an entity: two start times, the kind and the metrics.
  EXPECT_EQ(binary_size(e.oldest_process_start_millis) +
                binary_size(e.newest_process_start_millis) + binary_size(e.entity_kind) +
                binary_size(e.metrics),
            97u);
}

TEST(AggregateMetrics, ReaderDefaultsAndErrors) {
  const auto m = from_json_text<AggregateMetrics>(
      R"({"cpu_percent": 1, "memory_resident_bytes": 2, "disk_read_bps": 3, "disk_write_bps": 4,)"
      R"( "network_receive_bps": 5, "network_send_bps": 6, "process_count": 7,)"
      R"( "is_foreground": true, "from_a_later_version": [1]})");
  ASSERT_TRUE(m.has_value()) << m.error();
  // The zeros at positions 2, 7, 8, 9 and 11 are the fields absent from the input. Whole numbers
  // are accepted for the float fields, and the unknown key is skipped.
  EXPECT_EQ(*m, (AggregateMetrics{1, 2, 0, 3, 4, 5, 6, 0, 0, 0, 7, 0, true}));

  // In the second row many fields are missing and the keys come in reverse, yet the error names
  // cpu_percent, the first in declared order.
  const struct {
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {R"({"cpu_percent": 1, "memory_resident_bytes": 2, "disk_read_bps": 3,)"
       R"( "disk_write_bps": 4, "network_receive_bps": 5, "network_send_bps": 6,)"
       R"( "is_foreground": true})",
       "missing field `process_count`"},
      {R"({"is_foreground": true, "process_count": 1})", "missing field `cpu_percent`"},
      {R"([1, 2, 0, 3, 4, 5, 6, 0, 0, 0, 7, 0])",
       "invalid length 12, expected struct AggregateMetrics with 13 elements"},
      {R"([])", "invalid length 0, expected struct AggregateMetrics with 13 elements"},
      {R"("metrics")", "invalid type: string \"metrics\", expected struct AggregateMetrics"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<AggregateMetrics>(c.json), c.message);
  // Every element is needed: the last field is required, and each defaulted field is
  // followed by a required one (the error names that one).
  expect_array_lengths(make_entity(2).metrics, {0, 1, 3, 3, 4, 5, 6, 10, 10, 10, 10, 12, 12, -1});
}

TEST(EntitySnapshot, MinimalBinarySize) {
  EntitySnapshot e;
  EXPECT_EQ(e.signing_classification, "unknown");
  // The extra 7 bytes are the letters of "unknown", the one text that is not empty in a fresh
  // entity. Clearing it leaves 282 bytes of numbers, tags and zero lengths.
  EXPECT_EQ(binary_size(e), 282u + 7);
  e.signing_classification.clear();
  EXPECT_EQ(binary_size(e), 282u);
  // binary_size computes the length separately from the writer, so the two are compared here on
  // real output.
  EXPECT_EQ(to_binary(e).size(), 282u);
}

TEST(EntitySnapshot, FullRoundTripThroughEveryForm) {
  for (std::uint32_t seed : {0u, 1u, 6u, 399u}) {
    const EntitySnapshot e = make_entity(seed);
    // These two checks guard the fixture: without a component and its adapter context, the round
    // trips would pass without touching the nested records.
    ASSERT_FALSE(e.components.empty());
    ASSERT_TRUE(e.components[0].adapter_context.has_value());

    const auto bytes = to_binary(e);
    EXPECT_EQ(bytes.size(), binary_size(e));
    std::span<const std::uint8_t> cursor = bytes;
    const auto from_binary = read_binary<EntitySnapshot>(cursor);
    ASSERT_TRUE(from_binary.has_value()) << from_binary.error();
    EXPECT_EQ(*from_binary, e) << "seed " << seed;
    // The reader moves the cursor past what it consumed, so an empty remainder shows that it used
    // every byte that was written.
    EXPECT_TRUE(cursor.empty());

    for (JsonLayout layout : {JsonLayout::Indented, JsonLayout::Compact}) {
      const auto from_text = from_json_text<EntitySnapshot>(to_json_text(e, layout));
      ASSERT_TRUE(from_text.has_value()) << from_text.error();
      EXPECT_EQ(*from_text, e) << "seed " << seed;
    }
    // The printed value document reads back too: its keys are sorted, not declared.
    const auto from_value = from_json_text<EntitySnapshot>(print_json(to_json_value(e)));
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, e);
  }
}

TEST(EntitySnapshot, JsonFormsWriteEveryKey) {
  const Json doc = to_json_value(EntitySnapshot{});
  // Optional fields without a value still count, since they are written as null and not left out.
  EXPECT_EQ(doc.size(), 28u);
  EXPECT_EQ(doc["metrics"].size(), 13u);
  EXPECT_TRUE(doc["agent_cost"].is_null());
  EXPECT_EQ(doc["signing_classification"], "unknown");
  // The value document sorts its keys, so it starts with "active_window_title", whereas the direct
  // text below starts with "entity_id", the first declared field.
  EXPECT_EQ(doc.begin().key(), "active_window_title");
  const std::string text = to_json_text(EntitySnapshot{});
  EXPECT_TRUE(text.starts_with(
      "{\n  \"entity_id\": \"\",\n  \"display_name\": \"\",\n  \"primary_provenance\": null,\n"))
      << text;
  EXPECT_NE(text.find("\"entity_kind\": \"app\",\n  \"metrics\": {\n    \"cpu_percent\": 0.0,"),
            std::string::npos);
  // The closing brace in the pattern pins app_version as the last field written.
  EXPECT_NE(text.find("\"app_version\": null\n}"), std::string::npos);
}

TEST(EntitySnapshot, ReaderDefaultsForAbsentKeys) {
  const auto r = from_json_text<EntitySnapshot>(kRequiredOnly);
  ASSERT_TRUE(r.has_value()) << r.error();
  const EntitySnapshot expected = required_only_entity();
  // Equality covers the whole entity; the checks after it single out the defaults, of which
  // "unknown" is the one that is not empty, false or absent.
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(r->signing_classification, "unknown");
  EXPECT_FALSE(r->anomaly_detected);
  EXPECT_FALSE(r->is_adhoc);
  EXPECT_TRUE(r->attribution_notes.empty() && r->session_markers.empty() &&
              r->recommendations.empty() && r->network_connections.empty());
}

TEST(EntitySnapshot, ReaderNullHandling) {
  // Dropping the final brace leaves an open object to which each case adds one more key and a new
  // brace.
  const std::string base(kRequiredOnly.substr(0, kRequiredOnly.size() - 1));
  const auto bundle = from_json_text<EntitySnapshot>(base + R"(, "bundle_id": null})");
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  EXPECT_EQ(bundle->bundle_id, std::nullopt);

  // A default replaces an absent key but not a null, so these fields refuse null while the
  // optional bundle_id accepts it. The last row repeats the kind already present in the base with
  // the same value, and that is still a duplicate.
  const struct {
    std::string_view extra;
    std::string_view message;
  } cases[] = {
      {R"("signing_classification": null)", "invalid type: null, expected a string"},
      {R"("anomaly_detected": null)", "invalid type: null, expected a boolean"},
      {R"("session_markers": null)", "invalid type: null, expected a sequence"},
      {R"("entity_kind": "daemon")", "duplicate field `entity_kind`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_message<EntitySnapshot>(base + ", " + std::string(c.extra) + "}"), c.message);
  }
}

TEST(EntitySnapshot, ReaderMissingRequiredInOrder) {
  const char* required[] = {"entity_id",
                            "display_name",
                            "oldest_process_start_millis",
                            "newest_process_start_millis",
                            "entity_kind",
                            "metrics",
                            "friction",
                            "components",
                            "trend",
                            "badges"};
  // One key is removed at a time, so each required field has to be reported by its own name.
  for (const char* key : required) {
    EXPECT_EQ(read_message<EntitySnapshot>(without_key(kRequiredOnly, key)),
              std::string("missing field `") + key + "`");
  }
  // With two keys gone, the error names the one declared first, whichever was removed first.
  EXPECT_EQ(read_message<EntitySnapshot>(
                without_key(without_key(kRequiredOnly, "badges"), "entity_kind")),
            "missing field `entity_kind`");
}

TEST(EntitySnapshot, ReaderEntityKindNames) {
  const struct {
    std::string_view name;
    std::string_view result;
  } cases[] = {
      {"terminal-session", "ok"},
      {"ai-agent", "ok"},
      {"Terminal-session", "unknown variant `Terminal-session`"},
      {"terminal_session", "unknown variant `terminal_session`"},
      {"TerminalSession", "unknown variant `TerminalSession`"},
  };
  const std::string list =
      ", expected one of `app`, `browser`, `daemon`, `terminal-session`, `service`, `ai-agent`, "
      "`unknown`";
  for (const auto& c : cases) {
    std::string json(kRequiredOnly);
    // The 8 characters replaced are the six letters of the old name plus its two quotes. The name
    // occurs once in the base text, so the first match is the entity kind.
    json.replace(json.find("\"daemon\""), 8, "\"" + std::string(c.name) + "\"");
    // read_message answers "ok" when the text reads without an error, which lets accepted and
    // refused names share one table.
    const std::string expected = c.result == "ok" ? "ok" : std::string(c.result) + list;
    EXPECT_EQ(read_message<EntitySnapshot>(json), expected);
  }
}

TEST(EntitySnapshot, ArrayForm) {
  // An entity has 28 fields, so lengths 0 to 28 need 29 entries. Arrays of 16 or more elements are
  // accepted, because the fields from position 16 on have defaults.
  std::vector<int> lengths(29, -1);
  for (int n = 0; n < 16; ++n) lengths[n] = n;
  // Positions 3 and 4 carry defaults, but the next field without one follows them.
  lengths[3] = 5;
  // An array of 4 elements fills position 4 from its default and then fails at position 5, so the
  // error reports 5 and not 4.
  lengths[4] = 5;
  expect_array_lengths(make_entity(11), lengths);

  const EntitySnapshot e = make_entity(12);
  // Sixteen elements are the shortest array that reads. The window title lies within them and must
  // survive, while the fields past the cut take their defaults.
  const auto r = from_json_text<EntitySnapshot>(json_array_prefix(e, 16));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->signing_classification, "unknown");
  EXPECT_EQ(r->agent_cost, std::nullopt);
  EXPECT_EQ(r->active_window_title, e.active_window_title);
}

TEST(EntitySnapshot, NonFiniteCpuCannotBeReadBack) {
  EntitySnapshot e = make_entity(3);
  // The metrics sit one level down, so this shows that the null for a non-finite number, and its
  // refusal on reading, also hold inside a nested record.
  e.metrics.cpu_percent = -std::numeric_limits<float>::infinity();
  const std::string text = to_json_text(e);
  EXPECT_NE(text.find("\"cpu_percent\": null,"), std::string::npos);
  EXPECT_TRUE(to_json_value(e)["metrics"]["cpu_percent"].is_null());
  EXPECT_EQ(read_message<EntitySnapshot>(text), "invalid type: null, expected f32");
}

TEST(EntitySnapshot, BinaryReaderErrors) {
  EntitySnapshot e = make_entity(4);
  // Unknown has the highest index, 6, so raising it by one gives the first invalid value.
  e.entity_kind = EntityKind::Unknown;
  auto bytes = to_binary(e);
  // The entity kind sits after the two texts, the provenance, launcher summary, notes,
  // the optional texts and the two start times; find it by its value.
  const std::size_t kind_at = binary_size(e.entity_id) + binary_size(e.display_name) +
                              binary_size(e.primary_provenance) + binary_size(e.launcher_summary) +
                              binary_size(e.attribution_notes) + binary_size(e.bundle_id) +
                              binary_size(e.executable_path) + 16;
  // Checks the computed offset before the byte is changed. If a field were added ahead of the
  // kind, this stops the test instead of letting it corrupt some other field.
  ASSERT_EQ(bytes[kind_at], 6);
  // The index is little-endian, so changing its lowest byte turns 6 into 7 while the other three
  // stay zero.
  bytes[kind_at] = 7;
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_binary<EntitySnapshot>(cursor).error(),
            "invalid value: integer `7`, expected variant index 0 <= i < 7");

  const auto full = to_binary(make_entity(4));
  // The cuts fall one byte before the end, in the middle, and inside the eight-byte length of the
  // very first text. Only the start of the message is compared, since the wording after it may
  // differ with the place of the cut.
  for (std::size_t cut : {full.size() - 1, full.size() / 2, std::size_t{3}}) {
    const std::vector<std::uint8_t> part(full.begin(),
                                         full.begin() + static_cast<std::ptrdiff_t>(cut));
    std::span<const std::uint8_t> c = part;
    const auto r = read_binary<EntitySnapshot>(c);
    ASSERT_FALSE(r.has_value()) << cut;
    EXPECT_TRUE(r.error().starts_with("io error: ")) << r.error();
  }
}

}  // namespace
}  // namespace halvern_model
