// Readers of events, queries, levels and subsystems: the strict rules and their texts.
#include <gtest/gtest.h>

#include "halvern/diagnostics/event.h"

namespace halvern_diagnostics {
namespace {

using halvern_model::Json;

// An event line with one member's text replaced ("" drops the member).
std::string line_with(std::string_view member, std::string_view text) {
  // Defaults for a valid line. Apart from `fields`, no value contains a comma, which the
  // optional-member test relies on when it cuts members out by searching for the next one.
  const std::pair<std::string_view, std::string_view> members[] = {
      {"id", R"("diag-1")"},
      {"timestamp_millis", "5"},
      {"level", R"("warn")"},
      {"subsystem", R"("engine")"},
      {"event_type", R"("t")"},
      {"sequence", "3"},
      {"entity_id", R"("e")"},
      {"adapter", R"("a")"},
      {"capability", R"("c")"},
      {"message", R"("m")"},
      {"fields", R"([{"key":"k","value":"v"}])"},
      {"sensitive", "false"},
  };
  std::string out = "{";
  for (const auto& [name, value] : members) {
    // A name that matches no member changes nothing, so line_with("", "") returns the full valid
    // line.
    const std::string_view v = name == member ? text : value;
    if (v.empty()) continue;
    // `out` has length 1 only while it holds just the opening brace, so the comma stays right even
    // when the first member is dropped.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += v;
  }
  return out + "}";
}

// A line that is wrongly accepted turns into "<ok>", which has no position text, so the caller's
// ASSERT fails and prints it.
std::string outcome(const std::expected<DiagnosticsEvent, std::string>& r) {
  return r ? "<ok>" : r.error();
}

TEST(EventReader, RejectsWithTheReadersTexts) {
  // Numbers are judged by how they are written: 3.0 and 1e2 are refused for a u64 although their
  // values are whole. 18446744073709551616 is 2^64, one too many for u64, so it is reported as a
  // floating point number. Enumeration names are case-sensitive, and an array is refused even with
  // its values in member order.
  const struct {
    std::string text;
    std::string_view error;
  } cases[] = {
      {line_with("message", ""), "missing field `message`"},
      {line_with("sensitive", ""), "missing field `sensitive`"},
      {line_with("fields", ""), "missing field `fields`"},
      {line_with("id", "null"), "invalid type: null, expected a string"},
      {line_with("timestamp_millis", "3.0"), "invalid type: floating point `3.0`, expected u64"},
      {line_with("timestamp_millis", "1e2"), "invalid type: floating point `100.0`, expected u64"},
      {line_with("timestamp_millis", "-1"), "invalid value: integer `-1`, expected u64"},
      {line_with("timestamp_millis", "18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {line_with("sequence", "1.5"), "invalid type: floating point `1.5`, expected u64"},
      {line_with("level", R"("WARN")"),
       "unknown variant `WARN`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {line_with("level", R"("warning")"),
       "unknown variant `warning`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {line_with("subsystem", R"("Engine")"),
       "unknown variant `Engine`, expected one of `engine`, `collector`, `identity`, "
       "`attribution`, `friction`, `history`, `persistence`, `telemetry`, `gpu`, `ffi`, `ui`, "
       "`adapter-chromium`, `adapter-docker`, `adapter-helper`, `adapter-tarnel`, "
       "`adapter-vs-code`"},
      {line_with("fields", R"([{"key":"k"}])"), "missing field `value`"},
      {line_with("fields", R"([{"key":"k","value":"v","key":"j"}])"), "duplicate field `key`"},
      {line_with("fields", R"([{"key":"k","value":7}])"),
       "invalid type: integer `7`, expected a string"},
      {line_with("sensitive", R"("true")"), "invalid type: string \"true\", expected a boolean"},
      {line_with("sensitive", "null"), "invalid type: null, expected a boolean"},
      {R"({"level":"warn","level":"warn"})", "duplicate field `level`"},
      {line_with("", "") + " x", "trailing characters"},
      {R"(["diag-1",5,"warn","engine","t",null,null,null,null,"m",[],false])",
       "invalid type: sequence, expected struct DiagnosticsEvent"},
      {"", "EOF while parsing a value"},
      {"{not json", "key must be a string"},
  };
  // Positions are the JSON reader's own business; every text read carries one.
  for (const auto& c : cases) {
    const std::string error = outcome(read_event(c.text));
    // Searches from the end, so only the position suffix is cut off and the rest must match
    // exactly.
    const auto at = error.rfind(" at line ");
    ASSERT_NE(at, std::string::npos) << error;
    EXPECT_EQ(error.substr(0, at), c.error) << c.text;
  }
}

TEST(EventReader, OptionalMembersAndSkippedMembers) {
  // The first round leaves the optional members out, the second writes them as null; both must
  // read as unset.
  for (const std::string_view text : {std::string_view(""), std::string_view("null")}) {
    std::string line = line_with("sequence", text);
    for (const char* member : {"entity_id", "adapter", "capability"}) {
      // The quotes keep the search on the whole member name. The cut stops before the next comma,
      // so the separator stays and the line remains valid JSON. In the first round all three
      // members turn into one called `skipped`, which shows that unknown members are ignored with
      // nested content and even when repeated.
      const auto at = line.find(std::string("\"") + member + "\"");
      const auto end = line.find(',', at);
      line.replace(at, end - at,
                   text.empty() ? "\"skipped\":{\"deep\":[1,{\"x\":null}]}"
                                : std::string("\"") + member + "\":null");
    }
    const auto e = read_event(line);
    ASSERT_TRUE(e) << e.error() << " in " << line;
    EXPECT_FALSE(e->sequence);
    EXPECT_FALSE(e->entity_id);
    EXPECT_FALSE(e->adapter);
    EXPECT_FALSE(e->capability);
    EXPECT_EQ(e->message, "m");
  }

  // White space around the object is accepted, unlike the trailing x in the rejection table.
  const auto full = read_event("  \n" + line_with("subsystem", R"("adapter-vs-code")") + "\r\n ");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->subsystem, DiagnosticsSubsystem::AdapterVsCode);
  EXPECT_EQ(full->sequence, 3u);
  EXPECT_EQ(full->fields, (std::vector<DiagnosticsField>{{"k", "v"}}));

  // 2^64 - 1 is the largest timestamp that can be read; the value one higher is in the rejection
  // table.
  const auto largest = read_event(line_with("timestamp_millis", "18446744073709551615"));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->timestamp_millis, 18446744073709551615u);
}

TEST(QueryReader, DefaultsAndRejections) {
  // The explicit string_view picks the overload that parses text; the Json overload is tested
  // further down.
  const auto empty = read_query(std::string_view("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, DiagnosticsQuery{});

  // Sets every member to a value of its own, so two members swapped by the reader would show. The
  // unknown member `other` is skipped.
  const auto all = read_query(std::string_view(
      R"({"limit":5,"minimum_level":"warn","subsystem":"adapter-docker","search":"x",)"
      R"("since_millis":7,"include_persisted":true,"other":[1]})"));
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, (DiagnosticsQuery{5, DiagnosticsLevel::Warn, DiagnosticsSubsystem::AdapterDocker,
                                    "x", 7, true}));

  // For these four members null means the same as absent. `limit` and `include_persisted` differ:
  // null is an error for them, as the first two cases below check.
  const auto nulls = read_query(std::string_view(
      R"({"minimum_level":null,"subsystem":null,"search":null,"since_millis":null})"));
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, DiagnosticsQuery{});

  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"include_persisted":null})", "invalid type: null, expected a boolean"},
      {R"({"limit":null})", "invalid type: null, expected u64"},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"limit":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"minimum_level":"warning"})",
       "unknown variant `warning`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {R"({"search":3})", "invalid type: integer `3`, expected a string"},
      {"[]", "invalid type: sequence, expected struct DiagnosticsQuery"},
  };
  for (const auto& c : cases) {
    const auto from_text = read_query(c.text);
    ASSERT_FALSE(from_text) << c.text;
    // Only the start is compared, since the text form adds a position after the message.
    EXPECT_TRUE(from_text.error().starts_with(c.error)) << from_text.error();
    EXPECT_NE(from_text.error().find(" at line 1 column "), std::string::npos);
    // The same object as a value: the same text, without a position.
    const auto from_value = read_query(Json::parse(c.text));
    ASSERT_FALSE(from_value) << c.text;
    EXPECT_EQ(from_value.error(), c.error);
  }
  const auto duplicate = read_query(std::string_view(R"({"limit":1,"limit":2})"));
  ASSERT_FALSE(duplicate);
  // Column 18 is the closing quote of the second "limit": the brace is column 1, the first key
  // takes 2 to 8, and the repeated key takes 12 to 18.
  EXPECT_EQ(duplicate.error(), "duplicate field `limit` at line 1 column 18");
}

TEST(QueryReader, LevelAndSubsystemValues) {
  // Comparing the result directly with a value also proves that the read succeeded, as an error
  // never equals a level.
  EXPECT_EQ(read_level(Json("warn")), DiagnosticsLevel::Warn);
  EXPECT_EQ(read_subsystem(Json("adapter-vs-code")), DiagnosticsSubsystem::AdapterVsCode);
  EXPECT_FALSE(read_level(Json("Warn")));
  EXPECT_FALSE(read_level(Json(3)));
  EXPECT_FALSE(read_level(Json(nullptr)));
  // Near misses fail: a missing hyphen or a capital letter is enough, with no fallback to a
  // similar name.
  EXPECT_FALSE(read_subsystem(Json("adapter-vscode")));
  EXPECT_FALSE(read_subsystem(Json("Engine")));
}

TEST(QueryReader, ValueTextsAreTheReadersTexts) {
  // A number in quotes isn't converted, so "5" is no valid limit. In the last case both members
  // are wrong; `limit` sorts before `search`, so its error is the one returned although `search`
  // is written first.
  const struct {
    std::expected<DiagnosticsQuery, std::string> read;
    std::string_view error;
  } queries[] = {
      {read_query(Json(nullptr)), "invalid type: null, expected struct DiagnosticsQuery"},
      {read_query(Json::parse("[5]")), "invalid type: sequence, expected struct DiagnosticsQuery"},
      {read_query(Json::parse(R"({"limit":"5"})")), "invalid type: string \"5\", expected u64"},
      // Members are checked in key order.
      {read_query(Json::parse(R"({"search":1,"limit":-2})")),
       "invalid value: integer `-2`, expected u64"},
  };
  for (const auto& q : queries) {
    ASSERT_FALSE(q.read);
    EXPECT_EQ(q.read.error(), q.error);
  }
  // A value of the wrong kind, such as a number or null, gets this short text, while an unknown
  // name gets the full list of choices.
  EXPECT_EQ(read_level(Json(3)).error(), "expected value");
  EXPECT_EQ(read_level(Json("Warn")).error(),
            "unknown variant `Warn`, expected one of `trace`, `debug`, `info`, `warn`, `error`");
  // An object whose single key is the name, with null as its value, is accepted like the plain
  // string "gpu".
  EXPECT_EQ(read_subsystem(Json::parse(R"({"gpu":null})")), DiagnosticsSubsystem::Gpu);
  EXPECT_EQ(read_subsystem(Json(nullptr)).error(), "expected value");
}

}  // namespace
}  // namespace halvern_diagnostics
