// Event records: builder, field texts, and the compact and indented JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "halvern/diagnostics/event.h"

namespace halvern_diagnostics {
namespace {

// Fixture with every optional member set. The message mixes a quote, newline, tab, backslash, a
// non-ASCII letter and a control character, and the key `error` appears twice, so escaping and
// repeated keys are both exercised.
DiagnosticsEvent full_event() {
  auto event =
      DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::AdapterVsCode,
                                "adapter-refresh-failed", "Say \"hi\"\n\tto C:\\path/é \x01 end")
          .adapter("vs-code")
          .field("error", "timed out")
          .field("error", "again")
          .field("attempts", std::uint32_t{3})
          .build();
  // The builder leaves id empty and the timestamp 0, so both are set by hand to get fixed output.
  event.id = "diag-42";
  event.timestamp_millis = 1700000000123;
  event.sequence = 7;
  event.entity_id = "process:/usr/bin/code";
  event.capability = "editor-workspace";
  event.sensitive = true;
  return event;
}

TEST(EventJson, FreshEventCompactForm) {
  const auto event = DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                                               "tick-started", "Tick started.")
                         .build();
  // Unset optional members are written as null and an empty field list as [], so the set of
  // members is the same for every event.
  EXPECT_EQ(compact_json(event),
            R"({"id":"","timestamp_millis":0,"level":"info","subsystem":"engine",)"
            R"("event_type":"tick-started","sequence":null,"entity_id":null,"adapter":null,)"
            R"("capability":null,"message":"Tick started.","fields":[],"sensitive":false})");
}

TEST(EventJson, CompactFormEscapesAndKeepsMemberOrder) {
  const std::string line = compact_json(full_event());
  EXPECT_EQ(line,
            R"({"id":"diag-42","timestamp_millis":1700000000123,"level":"warn",)"
            R"("subsystem":"adapter-vs-code","event_type":"adapter-refresh-failed","sequence":7,)"
            R"("entity_id":"process:/usr/bin/code","adapter":"vs-code",)"
            R"("capability":"editor-workspace",)"
            R"("message":"Say \"hi\"\n\tto C:\\path/é \u0001 end",)"
            R"("fields":[{"key":"error","value":"timed out"},{"key":"error","value":"again"},)"
            R"({"key":"attempts","value":"3"}],"sensitive":true})");
  // The log holds one event per line, so the newline in the message must appear only in its
  // escaped form.
  EXPECT_EQ(line.find('\n'), std::string::npos);

  // A log line is the compact form plus exactly one newline, with nothing put before it.
  std::string log;
  append_log_line(log, full_event());
  EXPECT_EQ(log, line + "\n");
}

TEST(EventJson, IndentedArrayLayout) {
  auto bare = DiagnosticsEvent::builder(DiagnosticsLevel::Error, DiagnosticsSubsystem::History,
                                        "history-maintenance-failed", "Vacuum failed.")
                  .build();
  bare.id = "diag-1";
  bare.timestamp_millis = 5;
  // Copied before the field is added, so `bare` keeps its empty list and the pair shows both
  // layouts of `fields`.
  auto with_field = bare;
  with_field.id = "diag-2";
  with_field.fields.push_back({"path", "/tmp/a\"b"});
  const std::vector<DiagnosticsEvent> events{bare, with_field};

  // Each level indents by two spaces, an empty list stays on one line as [], and no newline
  // follows the closing bracket.
  EXPECT_EQ(indented_json(events), R"([
  {
    "id": "diag-1",
    "timestamp_millis": 5,
    "level": "error",
    "subsystem": "history",
    "event_type": "history-maintenance-failed",
    "sequence": null,
    "entity_id": null,
    "adapter": null,
    "capability": null,
    "message": "Vacuum failed.",
    "fields": [],
    "sensitive": false
  },
  {
    "id": "diag-2",
    "timestamp_millis": 5,
    "level": "error",
    "subsystem": "history",
    "event_type": "history-maintenance-failed",
    "sequence": null,
    "entity_id": null,
    "adapter": null,
    "capability": null,
    "message": "Vacuum failed.",
    "fields": [
      {
        "key": "path",
        "value": "/tmp/a\"b"
      }
    ],
    "sensitive": false
  }
])");
  // An empty list gives just the two brackets, without a line break between them.
  EXPECT_EQ(indented_json({}), "[]");
}

TEST(EventJson, CompactLineReadsBackToTheSameText) {
  const std::string line = compact_json(full_event());
  // Checked both ways: the event read back equals a freshly built fixture, and writing it again
  // gives the same bytes. Escapes, repeated keys and the text value "3" must all survive the trip.
  const auto back = read_event(line);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full_event());
  EXPECT_EQ(compact_json(*back), line);
}

TEST(EventJson, EnumerationNames) {
  // JSON names are lower case with hyphens, while display names match the enumerator's spelling:
  // AdapterVsCode is "adapter-vs-code" in one and "AdapterVsCode" in the other.
  const struct {
    DiagnosticsSubsystem subsystem;
    std::string_view json;
    std::string_view display;
  } subsystems[] = {
      {DiagnosticsSubsystem::Engine, "engine", "Engine"},
      {DiagnosticsSubsystem::Collector, "collector", "Collector"},
      {DiagnosticsSubsystem::Identity, "identity", "Identity"},
      {DiagnosticsSubsystem::Attribution, "attribution", "Attribution"},
      {DiagnosticsSubsystem::Friction, "friction", "Friction"},
      {DiagnosticsSubsystem::History, "history", "History"},
      {DiagnosticsSubsystem::Persistence, "persistence", "Persistence"},
      {DiagnosticsSubsystem::Telemetry, "telemetry", "Telemetry"},
      {DiagnosticsSubsystem::Gpu, "gpu", "Gpu"},
      {DiagnosticsSubsystem::Ffi, "ffi", "Ffi"},
      {DiagnosticsSubsystem::Ui, "ui", "Ui"},
      {DiagnosticsSubsystem::AdapterChromium, "adapter-chromium", "AdapterChromium"},
      {DiagnosticsSubsystem::AdapterDocker, "adapter-docker", "AdapterDocker"},
      {DiagnosticsSubsystem::AdapterHelper, "adapter-helper", "AdapterHelper"},
      {DiagnosticsSubsystem::AdapterTarnel, "adapter-tarnel", "AdapterTarnel"},
      {DiagnosticsSubsystem::AdapterVsCode, "adapter-vs-code", "AdapterVsCode"},
  };
  // Stops the build when a subsystem is added or removed, as a reminder to update the table above
  // and this number.
  static_assert(halvern_model::enum_variant_count<DiagnosticsSubsystem>() == 16);
  for (const auto& c : subsystems) {
    EXPECT_EQ(halvern_model::json_name(c.subsystem), c.json);
    EXPECT_EQ(display_name(c.subsystem), c.display);
  }
  const struct {
    DiagnosticsLevel level;
    std::string_view json;
    std::string_view display;
  } levels[] = {
      {DiagnosticsLevel::Trace, "trace", "Trace"}, {DiagnosticsLevel::Debug, "debug", "Debug"},
      {DiagnosticsLevel::Info, "info", "Info"},    {DiagnosticsLevel::Warn, "warn", "Warn"},
      {DiagnosticsLevel::Error, "error", "Error"},
  };
  for (const auto& c : levels) {
    EXPECT_EQ(halvern_model::json_name(c.level), c.json);
    EXPECT_EQ(display_name(c.level), c.display);
  }
  // Levels compare by severity, so reordering the enumerators would break these checks even if all
  // the names stayed right.
  EXPECT_LT(DiagnosticsLevel::Trace, DiagnosticsLevel::Debug);
  EXPECT_LT(DiagnosticsLevel::Info, DiagnosticsLevel::Warn);
  EXPECT_LT(DiagnosticsLevel::Warn, DiagnosticsLevel::Error);
}

TEST(EventBuilder, FieldValueTexts) {
  using L = std::numeric_limits<float>;
  // One field for each kind of value the builder accepts, at its edges. 4000000000 doesn't fit a
  // signed 32-bit integer, so a detour through int would show up as a negative number.
  const auto e =
      DiagnosticsEvent::builder(DiagnosticsLevel::Debug, DiagnosticsSubsystem::Gpu, "t", "m")
          .field("bool", true)
          .field("false", false)
          .field("u32", std::uint32_t{4000000000u})
          .field("u64", std::numeric_limits<std::uint64_t>::max())
          .field("u128", ~static_cast<unsigned __int128>(0))
          .field("zero", std::uint64_t{0})
          .field("three", 3.0f)
          .field("twelve", 12.0f)
          .field("half", 0.5f)
          .field("tenth", 0.1f)
          .field("tiny", 1e-7f)
          .field("huge", 1e30f)
          .field("max", L::max())
          .field("denorm", L::denorm_min())
          .field("negative", -2.25f)
          .field("nan", L::quiet_NaN())
          .field("inf", L::infinity())
          .field("-inf", -L::infinity())
          .field("literal", "a \"quoted\" text")
          .field("string", std::string("owned"))
          .field("path", std::filesystem::path("/tmp/bad\xff/name"))
          .field("signed", std::int64_t{-5})
          .build();
  // Floats use the fewest digits that identify the value and never an exponent: 0.1f is "0.1", and
  // 1e-7f is written out as "0.0000001". The largest float is 34028235 padded with zeros, and the
  // smallest denormal has 44 zeros after the point before its 1. The u128 text is 2^128 - 1. The
  // invalid byte 0xFF in the path becomes U+FFFD, which is EF BF BD in UTF-8.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"bool", "true"},
      {"false", "false"},
      {"u32", "4000000000"},
      {"u64", "18446744073709551615"},
      {"u128", "340282366920938463463374607431768211455"},
      {"zero", "0"},
      {"three", "3"},
      {"twelve", "12"},
      {"half", "0.5"},
      {"tenth", "0.1"},
      {"tiny", "0.0000001"},
      {"huge", "1000000000000000000000000000000"},
      {"max", "340282350000000000000000000000000000000"},
      {"denorm", "0." + std::string(44, '0') + "1"},
      {"negative", "-2.25"},
      {"nan", "NaN"},
      {"inf", "inf"},
      {"-inf", "-inf"},
      {"literal", "a \"quoted\" text"},
      {"string", "owned"},
      {"path", "/tmp/bad\xEF\xBF\xBD/name"},
      {"signed", "-5"},
  };
  // Has to be an ASSERT, because the loop indexes both lists by the same i.
  ASSERT_EQ(e.fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(e.fields[i].key, expected[i].first);
    EXPECT_EQ(e.fields[i].value, expected[i].second) << expected[i].first;
  }
}

TEST(EventBuilder, BuildsAndReplaces) {
  DiagnosticsEventBuilder b =
      DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::AdapterDocker,
                                "adapter-refresh-started", "Refreshing.");
  // A second adapter() replaces the first, while a second field() with the same key adds another
  // entry.
  b.adapter("first").adapter("docker").field("k", "1").field("k", "2");
  // event() gives direct access to the event being built, and what is set there survives build().
  b.event().capability = "docker-api";
  b.sequence(9).sensitive(true);
  const DiagnosticsEvent e = std::move(b).build();

  // An empty id and a 0 timestamp mark an event the store has not taken yet; DiagnosticsStore
  // fills in both when it records one.
  EXPECT_EQ(e.id, "");
  EXPECT_EQ(e.timestamp_millis, 0u);
  EXPECT_EQ(e.adapter, "docker");
  EXPECT_EQ(e.capability, "docker-api");
  EXPECT_EQ(e.sequence, 9u);
  EXPECT_FALSE(e.entity_id);
  EXPECT_TRUE(e.sensitive);
  EXPECT_EQ(e.fields, (std::vector<DiagnosticsField>{{"k", "1"}, {"k", "2"}}));
}

TEST(EventBuilder, TextsAreMadeValidUtf8) {
  // Covers a lead byte with nothing after it, a three-byte sequence cut after two bytes, a valid
  // four-byte character and bytes that can never start a sequence.
  const auto e = DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Ui,
                                           "t\xC3", "bad \xE2\x82 seq \xF0\x9F\x98\x80 ok")
                     .field("k\xFF", "v\xC0\xAF")
                     .build();
  EXPECT_EQ(e.event_type, "t\xEF\xBF\xBD");
  // The cut sequence E2 82 gives one replacement character for its two bytes, and the valid
  // four-byte character passes through unchanged.
  EXPECT_EQ(e.message, "bad \xEF\xBF\xBD seq \xF0\x9F\x98\x80 ok");
  EXPECT_EQ(e.fields[0].key, "k\xEF\xBF\xBD");
  // C0 is never legal in UTF-8 and AF can't stand alone, so each gets its own replacement, two in
  // all.
  EXPECT_EQ(e.fields[0].value, "v\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(valid_utf8("plain é"), "plain é");
}

}  // namespace
}  // namespace halvern_diagnostics
