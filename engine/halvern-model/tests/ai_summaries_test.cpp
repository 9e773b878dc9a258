// AI repository and Tarnel session summaries: byte vectors, JSON forms and the
// absent-key rules.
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
using testing::read_message;
using testing::to_hex;

// Sets each of the 22 fields to something other than its default, so a field lost in either
// encoding makes the comparison fail.
TarnelSessionSummary full_session() {
  TarnelSessionSummary s;
  s.id = "tab:7";
  s.tab_id = "7";
  s.session_id = "s-1";
  s.title = "build \xe2\x80\x94 halvern";
  s.provider = "claude";
  s.status = "approval-needed";
  s.workspace_path = "/home/dev/halvern";
  s.repo_root = "/home/dev/halvern";
  s.git_branch = "main";
  s.active_app = "zsh";
  s.window_id = 4294967295u;
  s.run_count = 3;
  s.last_active = "2 minutes ago";
  s.turn_count = 12;
  s.child_session_count = 1;
  s.pending_approval_description = "Run \"rm -rf build\"?";
  s.last_exit_reason = "completed";
  s.active_run_duration_millis = 93'000;
  s.is_at_prompt = true;
  s.shell_loading = true;
  s.cto_active = true;
  s.linked_entity_ids = {"entity:1", "entity:2"};
  return s;
}

// The cost is 0.1 because that value prints differently as a float and as a double, which
// JsonForms relies on.
const AiRepoSummary kRepo{"/home/dev/halvern", "~/halvern", 4, 120'000, 0.1f, {"claude", "codex"}};

// Sends a value through both encodings and compares it with what comes back, and checks that the
// size computed beforehand is the size written. A failed ASSERT leaves this helper before the
// missing value is dereferenced, but the calling test goes on.
template <class T>
void expect_round_trips(const T& value) {
  const auto bytes = to_binary(value);
  EXPECT_EQ(bytes.size(), binary_size(value));
  std::span<const std::uint8_t> cursor = bytes;
  const auto b = read_binary<T>(cursor);
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(*b, value);
  const auto j = from_json_text<T>(to_json_text(value));
  ASSERT_TRUE(j.has_value()) << j.error();
  EXPECT_EQ(*j, value);
}

TEST(AiSummaries, BinaryVectors) {
  TarnelSessionSummary tab;
  tab.id = "tab:";
  // A string is an 8-byte length, low byte first, then its bytes. The 75 zero bytes are the other
  // 21 fields at their defaults: 8 + 4 + 75 = 87.
  EXPECT_EQ(to_hex(to_binary(tab)), to_hex(hex("04 x7:00 74 61 62 3a x75:00")));
  EXPECT_EQ(binary_size(tab), 87u);

  const AiRepoSummary repo{"a", "a", 1, 2, 0.5f, {}};
  // In order: two one-letter strings of 9 bytes, 4 bytes of runs, 8 of tokens, 0.5 as a 4-byte
  // float (00 00 00 3f), and an 8-byte count for the empty list, 42 in all.
  EXPECT_EQ(to_hex(to_binary(repo)),
            to_hex(hex("01 x7:00 61 01 x7:00 61 01 00 00 00 02 x7:00 00 00 00 3f x8:00")));
  EXPECT_EQ(binary_size(repo), 42u);
}

TEST(AiSummaries, EncodedSizes) {
  // The fixed 40 bytes are three 8-byte lengths (two strings and the list) plus 4 for runs, 8 for
  // tokens and 4 for the cost. The rest is text, with another 8-byte length for each provider; the
  // total is 93.
  EXPECT_EQ(binary_size(kRepo), 40u + 17 + 9 + (8 + 6) + (8 + 5));
  const TarnelSessionSummary s = full_session();
  // The fixed 83 bytes are five string lengths and the list count (48), one presence byte for each
  // of the eight optional strings (8), four 32-bit numbers (16), the duration (8) and three flags
  // (3).
  std::size_t expected = 83 + s.id.size() + s.title.size() + s.provider.size() + s.status.size() +
                         s.last_active.size();
  for (const auto* o : {&s.tab_id, &s.session_id, &s.workspace_path, &s.repo_root, &s.git_branch,
                        &s.active_app, &s.pending_approval_description, &s.last_exit_reason}) {
    // A present optional adds its length and text here; its presence byte is already in the 83.
    // The dereference needs all eight set, as full_session() does.
    expected += 8 + (*o)->size();
  }
  for (const auto& id : s.linked_entity_ids) expected += 8 + id.size();
  EXPECT_EQ(binary_size(s), expected);
}

TEST(AiSummaries, RoundTrips) {
  expect_round_trips(kRepo);
  expect_round_trips(full_session());
  // The default value covers the absent form of every optional string.
  expect_round_trips(TarnelSessionSummary{});
}

TEST(AiSummaries, JsonForms) {
  TarnelSessionSummary tab;
  tab.id = "tab:";
  // Absent optionals are written as null, not left out, so the writer emits all 22 keys in
  // declaration order even for a nearly empty session.
  EXPECT_EQ(to_json_text(tab, JsonLayout::Compact),
            R"({"id":"tab:","tab_id":null,"session_id":null,"title":"","provider":"",)"
            R"("status":"","workspace_path":null,"repo_root":null,"git_branch":null,)"
            R"("active_app":null,"window_id":0,"run_count":0,"last_active":"","turn_count":0,)"
            R"("child_session_count":0,"pending_approval_description":null,)"
            R"("last_exit_reason":null,"active_run_duration_millis":0,"is_at_prompt":false,)"
            R"("shell_loading":false,"cto_active":false,"linked_entity_ids":[]})");
  EXPECT_EQ(to_json_value(tab).size(), 22u);

  EXPECT_EQ(to_json_text(kRepo),
            "{\n  \"repo_path\": \"/home/dev/halvern\",\n  \"display_name\": \"~/halvern\",\n"
            "  \"total_runs\": 4,\n  \"total_tokens\": 120000,\n  \"total_cost_usd\": 0.1,\n"
            "  \"providers\": [\n    \"claude\",\n    \"codex\"\n  ]\n}");
  // Going through a JSON value changes two things against the direct text above: the keys come out
  // sorted, and the float is widened to a double, so 0.1 becomes 0.10000000149011612.
  EXPECT_EQ(print_json(to_json_value(kRepo)),
            R"({"display_name":"~/halvern","providers":["claude","codex"],)"
            R"("repo_path":"/home/dev/halvern","total_cost_usd":0.10000000149011612,)"
            R"("total_runs":4,"total_tokens":120000})");
}

TEST(AiSummaries, TarnelReaderDefaults) {
  TarnelSessionSummary expected;
  expected.id = "session:abc";
  // Only the id is required. A short object, a short array and an object with an unknown key must
  // all give the same session, with the other fields at their defaults.
  for (std::string_view json : {R"({"id": "session:abc"})", R"(["session:abc"])",
                                R"({"future": {"k": [1, 2]}, "id": "session:abc"})"}) {
    const auto r = from_json_text<TarnelSessionSummary>(json);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, expected) << json;
  }
  // The index is the number of array elements, from 0 to 22, and -1 marks a length that reads.
  // Only the empty array fails, as it lacks the id.
  std::vector<int> lengths(23, -1);
  lengths[0] = 0;
  expect_array_lengths(full_session(), lengths);
  // Nothing in this record has a default, so each array shorter than six elements is refused.
  expect_array_lengths(kRepo, {0, 1, 2, 3, 4, 5, -1});
}

TEST(AiSummaries, ReaderErrors) {
  // Covers the limits of the lenient reader: a field may be missing, but one that is given must
  // have the right type and range. So a null title fails although a missing one is accepted, and
  // 4294967296 fails as one more than a u32 holds.
  const struct {
    std::string_view json;
    std::string_view message;
  } sessions[] = {
      {R"({})", "missing field `id`"},
      {R"([])", "invalid length 0, expected struct TarnelSessionSummary with 22 elements"},
      {R"({"id": "x", "window_id": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id": "x", "run_count": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id": "x", "turn_count": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"id": "x", "title": null})", "invalid type: null, expected a string"},
      {R"({"id": "x", "cto_active": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id": "x", "id": "y"})", "duplicate field `id`"},
      {R"(null)", "invalid type: null, expected struct TarnelSessionSummary"},
  };
  for (const auto& c : sessions) EXPECT_EQ(read_message<TarnelSessionSummary>(c.json), c.message);

  // The largest u32 is still accepted, the other side of the 4294967296 case above.
  const auto ok = from_json_text<TarnelSessionSummary>(
      R"({"id": "x", "window_id": 4294967295, "child_session_count": 0})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->window_id, 4294967295u);

  // Here a missing key is an error for the fields tried, and a repeated key is refused even when
  // both values are the same.
  const struct {
    std::string_view json;
    std::string_view message;
  } repos[] = {
      {R"({"repo_path": "a", "display_name": "a", "total_tokens": 1, "total_cost_usd": 1,)"
       R"( "providers": []})",
       "missing field `total_runs`"},
      {R"({"display_name": "a", "total_tokens": 1, "total_cost_usd": 1, "providers": []})",
       "missing field `repo_path`"},
      {R"(["a", "a", 1, 2, 0.5])",
       "invalid length 5, expected struct AiRepoSummary with 6 elements"},
      {R"({"repo_path": "a", "display_name": "a", "total_runs": 1, "total_tokens": 1,)"
       R"( "total_cost_usd": null, "providers": []})",
       "invalid type: null, expected f32"},
      {R"({"repo_path": "a", "display_name": "a", "total_runs": 1, "total_tokens": 1,)"
       R"( "total_cost_usd": 1, "providers": [], "providers": []})",
       "duplicate field `providers`"},
      {R"([["a"]])", "invalid type: sequence, expected a string"},
  };
  for (const auto& c : repos) EXPECT_EQ(read_message<AiRepoSummary>(c.json), c.message);

  // The unknown "models" key holds an object, so the reader has to skip a nested value whole and
  // still return the known fields.
  const auto skipped = from_json_text<AiRepoSummary>(
      R"({"repo_path": "a", "display_name": "a", "total_runs": 1, "total_tokens": 2,)"
      R"( "total_cost_usd": 0.5, "providers": ["x"], "models": {"a": 1}})");
  ASSERT_TRUE(skipped.has_value()) << skipped.error();
  EXPECT_EQ(*skipped, (AiRepoSummary{"a", "a", 1, 2, 0.5f, {"x"}}));
}

// JSON has no NaN, so the writer puts null in its place without an error. The failure only appears
// on reading, since the cost isn't optional: such a record can be exported but not imported again.
TEST(AiSummaries, NonFiniteCostCannotBeReadBack) {
  AiRepoSummary repo = kRepo;
  repo.total_cost_usd = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(read_message<AiRepoSummary>(to_json_text(repo)), "invalid type: null, expected f32");
}

}  // namespace
}  // namespace halvern_model
