// Components and adapter contexts: sizes, the absent-key rules of both forms, the
// kind names and bounds.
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
using testing::make_component;
using testing::make_context;
using testing::read_message;
using testing::to_hex;

// Uses EXPECT and not ASSERT because a fatal check can only be used in a function that returns
// void. After a failed read it returns a default T, so the caller's comparison can still run. The
// streamed error() is evaluated only when the check fails, that is, when there is an error to
// read.
template <class T>
T binary_round_trip(const T& value) {
  const auto bytes = to_binary(value);
  EXPECT_EQ(bytes.size(), binary_size(value));
  std::span<const std::uint8_t> cursor = bytes;
  auto back = read_binary<T>(cursor);
  EXPECT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(cursor.empty());
  return back.value_or(T{});
}

// Goes through the indented text, the default layout, and handles a failed read in the same way as
// binary_round_trip.
template <class T>
T json_round_trip(const T& value) {
  auto back = from_json_text<T>(to_json_text(value));
  EXPECT_TRUE(back.has_value()) << back.error();
  return back.value_or(T{});
}

TEST(ComponentKindNames, TextJsonAndIndex) {
  const struct {
    ComponentKind kind;
    std::string_view text, json;
  } cases[] = {
      {ComponentKind::Process, "Process", "process"},
      {ComponentKind::Command, "Command", "command"},
      {ComponentKind::AdapterContext, "AdapterContext", "adapter-context"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_text(c.kind), c.text);
    EXPECT_EQ(json_name(c.kind), c.json);
  }
  // The order fixes the binary index: "tarnel-session" is fourth and is encoded as 3 in
  // ReaderDefaults, and seven names make 7 the first index refused in BinaryKindBounds.
  std::vector<std::string_view> contexts;
  for (const auto& v : enum_variants<AdapterContextKind>()) contexts.push_back(v.json_name);
  EXPECT_EQ(contexts, (std::vector<std::string_view>{
                          "chromium-tab", "docker-container", "privileged-socket", "tarnel-session",
                          "vs-code-workspace", "vs-code-runtime", "unknown"}));
}

TEST(Components, MinimalSizes) {
  // Default records encode to zeros only, so these are the smallest sizes. In the 61 bytes of a
  // component, an empty text costs 8 for its length and an absent optional costs 1 for its tag.
  EXPECT_EQ(to_hex(to_binary(ComponentSnapshot{})), to_hex(hex("x61:00")));
  EXPECT_EQ(to_hex(to_binary(AdapterContextSnapshot{})), to_hex(hex("x96:00")));

  ComponentSnapshot c;
  c.title = "ab";
  c.detail = "123";
  c.process_id = 0;
  c.cwd = "/";
  // Only what goes beyond the 61 is added. The title gives 2, the detail 3, the process id 4, and
  // cwd an 8-byte length with 1 character. The tags of the optional fields are already in the 61,
  // whether they are set or not.
  EXPECT_EQ(binary_size(c), 61u + 2 + 3 + 4 + 8 + 1);

  AdapterContextSnapshot a;
  a.url = "u";
  a.process_count = 7;
  a.ports = {"80", "443"};
  // The url adds 8 + 1 and the process count 4. The two ports add 8 + 2 and 8 + 3, since each has
  // its own length, while the count in front of the list is part of the 96.
  EXPECT_EQ(binary_size(a), 96u + 9 + 4 + 10 + 11);

  c.adapter_context = a;
  c.provenance = ProvenanceSnapshot{ProvenanceKind::Unknown, "x", "", AttributionConfidence::Low};
  // A nested context adds exactly its own size. The provenance adds 25: two 4-byte indexes, two
  // 8-byte lengths and the single character "x".
  EXPECT_EQ(binary_size(c), 61u + 2 + 3 + 4 + 8 + 1 + binary_size(a) + 25);
  EXPECT_EQ(to_binary(c).size(), binary_size(c));
}

TEST(Components, ProcessIdNoneDiffersFromZero) {
  ComponentSnapshot none;
  ComponentSnapshot zero;
  zero.process_id = 0;
  // kind, title, detail: 20 bytes; then the context and provenance tags.
  EXPECT_EQ(to_hex(to_binary(none)).substr(22 * 3, 2), "00");
  EXPECT_EQ(to_hex(to_binary(zero)).substr(22 * 3, 14), "01 00 00 00 00");
  EXPECT_NE(to_json_text(none).find("\"process_id\": null,"), std::string::npos);
  EXPECT_NE(to_json_text(zero).find("\"process_id\": 0,"), std::string::npos);
  EXPECT_EQ(binary_round_trip(zero), zero);
  EXPECT_EQ(json_round_trip(zero), zero);
  EXPECT_NE(binary_round_trip(zero), none);
}

TEST(Components, ContextNotTiedToKind) {
  ComponentSnapshot process = make_component(1, 0);
  // The assertions check what the fixture delivers, because the test says nothing unless the
  // process really has a context and the other component really has the adapter kind before its
  // context is taken away.
  ASSERT_EQ(process.kind, ComponentKind::Process);
  ASSERT_TRUE(process.adapter_context.has_value());
  ComponentSnapshot bare = make_component(1, 2);
  ASSERT_EQ(bare.kind, ComponentKind::AdapterContext);
  bare.adapter_context.reset();
  bare.provenance.reset();
  // Both odd pairs must survive: a process with a context, and an adapter component without one.
  // Neither form may drop or demand the context because of the kind.
  for (const auto& c : {process, bare}) {
    EXPECT_EQ(binary_round_trip(c), c);
    EXPECT_EQ(json_round_trip(c), c);
  }
}

TEST(Components, FullContextRoundTrips) {
  for (std::uint32_t seed = 0; seed < 7; ++seed) {
    const AdapterContextSnapshot c = make_context(seed);
    EXPECT_EQ(binary_round_trip(c), c);
    EXPECT_EQ(json_round_trip(c), c);
  }
}

TEST(Components, JsonWritesEveryKey) {
  // Absent values are written as null and empty numbers as 0, so a reader of this output finds the
  // same 17 keys whatever the component holds.
  const std::string text = to_json_text(ComponentSnapshot{}, JsonLayout::Compact);
  EXPECT_EQ(text,
            R"({"kind":"process","title":"","detail":"","adapter_context":null,"provenance":null,)"
            R"("process_id":null,"start_time_millis":0,"executable_path":null,)"
            R"("command_line":null,"parent_summary":null,"launched_by":null,"cpu_percent":0.0,)"
            R"("memory_bytes":0,"memory_physical_footprint_bytes":0,"cwd":null,"user":null,)"
            R"("thread_count":0})");
  const Json doc = to_json_value(AdapterContextSnapshot{});
  EXPECT_EQ(doc.size(), 23u);
  EXPECT_TRUE(doc["ports"].is_array() && doc["ports"].empty());
  EXPECT_TRUE(doc["process_count"].is_null());
  // Keys are sorted in a Json value, which is why "app_version" comes before "kind", although kind
  // is the first field in the binary form.
  EXPECT_EQ(doc.begin().key(), "app_version");
}

TEST(Components, ReaderDefaults) {
  // Gives just the five fields that a component cannot do without. The comparison with a default
  // record then shows that the rest, including start_time_millis and thread_count, take their
  // default values.
  const auto c = from_json_text<ComponentSnapshot>(
      R"({"kind": "command", "title": "t", "detail": "d", "cpu_percent": 2.5,)"
      R"( "memory_bytes": 7})");
  ASSERT_TRUE(c.has_value()) << c.error();
  ComponentSnapshot expected;
  expected.kind = ComponentKind::Command;
  expected.title = "t";
  expected.detail = "d";
  expected.cpu_percent = 2.5f;
  expected.memory_bytes = 7;
  EXPECT_EQ(*c, expected);

  const auto docker = from_json_text<AdapterContextSnapshot>(R"({"kind": "docker-container"})");
  ASSERT_TRUE(docker.has_value()) << docker.error();
  AdapterContextSnapshot container;
  container.kind = AdapterContextKind::DockerContainer;
  EXPECT_EQ(*docker, container);

  const auto ports = from_json_text<AdapterContextSnapshot>(R"({"kind": "unknown", "ports": []})");
  ASSERT_TRUE(ports.has_value()) << ports.error();
  EXPECT_TRUE(ports->ports.empty());
  // The closing brace right after the list shows that ports is written last and that an empty list
  // stays on one line.
  EXPECT_NE(to_json_text(*ports).find("\"ports\": []\n}"), std::string::npos);

  // An unknown key is skipped together with its nested value, and a null for an optional text
  // reads as absent.
  const auto tarnel = from_json_text<AdapterContextSnapshot>(
      R"({"kind": "tarnel-session", "not_a_field": {"x": [null]}, "session_id": null})");
  ASSERT_TRUE(tarnel.has_value()) << tarnel.error();
  EXPECT_EQ(tarnel->kind, AdapterContextKind::TarnelSession);
  EXPECT_EQ(to_hex(to_binary(tarnel->kind)), "03 00 00 00");
}

TEST(Components, ArrayLengths) {
  // Position 3 (adapter_context) and 6 (start_time_millis) carry defaults; the fields
  // after them do not, so an array cannot end there.
  expect_array_lengths(make_component(2, 1),
                       {0, 1, 2, 4, 4, 5, 7, 7, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1});
  std::vector<int> context(24, -1);
  // Only kind at position 0 is required in a context, so the empty array is the single length that
  // fails.
  context[0] = 0;
  expect_array_lengths(make_context(3), context);
}

TEST(Components, ReaderErrors) {
  // Left without its closing brace so that each case can append further keys and close the object
  // itself.
  const std::string head = R"({"kind": "process", "title": "", "detail": "")";
  const struct {
    std::string json;
    std::string message;
  } components[] = {
      {head + R"(, "cpu_percent": 1})", "missing field `memory_bytes`"},
      {head + R"(, "memory_bytes": 1})", "missing field `cpu_percent`"},
      {R"({"title": "", "detail": "", "cpu_percent": 1, "memory_bytes": 1})",
       "missing field `kind`"},
      {head + R"(, "cpu_percent": 1, "memory_bytes": 1, "start_time_millis": null})",
       "invalid type: null, expected u64"},
      {head + R"(, "cpu_percent": 1, "memory_bytes": 1, "thread_count": null})",
       "invalid type: null, expected u32"},
      {head + R"(, "cpu_percent": 1, "memory_bytes": 1, "process_id": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind": "Process", "title": "", "detail": "", "cpu_percent": 1, "memory_bytes": 1})",
       "unknown variant `Process`, expected one of `process`, `command`, `adapter-context`"},
      {head + R"(, "cpu_percent": 1, "memory_bytes": 1, "adapter_context": 3})",
       "invalid type: integer `3`, expected struct AdapterContextSnapshot"},
      {R"("process")", "invalid type: string \"process\", expected struct ComponentSnapshot"},
  };
  for (const auto& c : components) EXPECT_EQ(read_message<ComponentSnapshot>(c.json), c.message);

  const std::string kinds =
      "`chromium-tab`, `docker-container`, `privileged-socket`, `tarnel-session`, "
      "`vs-code-workspace`, `vs-code-runtime`, `unknown`";
  const struct {
    std::string_view json;
    // Has to own its text because some messages are joined with kinds at run time; a view would
    // point at a temporary string that is already gone.
    std::string message;
  } contexts[] = {
      {R"({})", "missing field `kind`"},
      {R"({"kind": "unknown", "ports": null})", "invalid type: null, expected a sequence"},
      {R"({"kind": "unknown", "dom_nodes": null})", "invalid type: null, expected u64"},
      {R"({"kind": "Tarnel-session"})",
       "unknown variant `Tarnel-session`, expected one of " + kinds},
      {R"({"kind": "tarnel_session"})",
       "unknown variant `tarnel_session`, expected one of " + kinds},
      {R"({"kind": "unknown", "kind": "unknown"})", "duplicate field `kind`"},
      {R"([])", "invalid length 0, expected struct AdapterContextSnapshot with 23 elements"},
  };
  for (const auto& c : contexts) EXPECT_EQ(read_message<AdapterContextSnapshot>(c.json), c.message);
}

// JSON has no way to write NaN, so the writer puts null there, and the reader accepts no null for
// a plain f32. Text made from such a component therefore fails to read, which callers that store
// it have to expect.
TEST(Components, NonFiniteCpuCannotBeReadBack) {
  ComponentSnapshot c;
  c.cpu_percent = std::numeric_limits<float>::quiet_NaN();
  const std::string text = to_json_text(c);
  EXPECT_NE(text.find("\"cpu_percent\": null,"), std::string::npos);
  EXPECT_EQ(read_message<ComponentSnapshot>(text), "invalid type: null, expected f32");
}

TEST(Components, BinaryKindBounds) {
  const struct {
    std::string_view bytes;
    bool component;
    std::string_view result;
  } cases[] = {
      {"02 00 00 00 x57:00", true, "ok"},
      {"03 00 00 00 x57:00", true, "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"06 00 00 00 x92:00", false, "ok"},
      {"07 00 00 00 x92:00", false,
       "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      // A component whose context tag is 1 carries a context with a bad kind.
      {"00 00 00 00 x16:00 01 07 00 00 00", true,
       "invalid value: integer `7`, expected variant index 0 <= i < 7"},
  };
  for (const auto& c : cases) {
    const auto bytes = hex(c.bytes);
    std::span<const std::uint8_t> cursor = bytes;
    std::string result;
    // The two reads return different types, so each branch turns its own result into text for the
    // shared comparison.
    if (c.component) {
      const auto r = read_binary<ComponentSnapshot>(cursor);
      result = r ? "ok" : r.error();
    } else {
      const auto r = read_binary<AdapterContextSnapshot>(cursor);
      result = r ? "ok" : r.error();
    }
    EXPECT_EQ(result, c.result) << c.bytes;
  }
}

}  // namespace
}  // namespace halvern_model
