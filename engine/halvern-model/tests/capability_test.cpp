// Capability snapshots and timeline events: byte vectors, JSON forms, enumeration
// names and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/read_errors.h"

namespace halvern_model {
namespace {

using testing::hex;
using testing::read_error;
using testing::to_hex;

// Collects the JSON names in the order that enum_variants yields them, so a comparison with a
// literal list checks spelling, order and count at once. The views own no text and are good only
// as long as the strings they point at.
template <ModelEnum E>
std::vector<std::string_view> json_names() {
  std::vector<std::string_view> out;
  for (const auto& v : enum_variants<E>()) out.push_back(v.json_name);
  return out;
}

// Looks each name up again through variant_name(v.value) instead of reading it from the table
// entry, so the lookup from value to name is exercised too.
template <ModelEnum E>
std::vector<std::string_view> name_texts() {
  std::vector<std::string_view> out;
  for (const auto& v : enum_variants<E>()) out.push_back(variant_name(v.value));
  return out;
}

using Names = std::vector<std::string_view>;

// Position in these lists matters beyond the text. It is the index that the binary form writes,
// for example "docker-socket" at position 4 and "tarnel" at position 6, which appear as 04 and 06
// in the golden vectors below. Reordering or inserting a name in the middle would change the
// meaning of bytes already written.
TEST(CapabilityEnums, JsonNamesInIndexOrder) {
  EXPECT_EQ(json_names<CapabilityKind>(),
            (Names{"accessibility", "full-disk-access", "apple-automation", "chromium-debug",
                   "docker-socket", "privileged-helper", "tarnel", "endpoint-security"}));
  EXPECT_EQ(json_names<CapabilityState>(),
            (Names{"unknown", "granted", "denied", "requested", "unavailable"}));
  EXPECT_EQ(json_names<CapabilityHealth>(), (Names{"configured", "live", "cached", "degraded"}));
  EXPECT_EQ(json_names<TimelineCategory>(), (Names{"lifecycle", "friction", "host", "thermal",
                                                   "anomaly", "network", "regression"}));
  EXPECT_EQ(json_names<TimelineSeverity>(), (Names{"info", "warning", "critical"}));
}

// The variant names are a second set of spellings, separate from the JSON ones: "FullDiskAccess"
// here against "full-disk-access" above. The readers accept only the JSON form, as the "Granted"
// and "Tarnel" cases in the Errors test show.
TEST(CapabilityEnums, NameTextsAreVariantNames) {
  EXPECT_EQ(name_texts<CapabilityKind>(),
            (Names{"Accessibility", "FullDiskAccess", "AppleAutomation", "ChromiumDebug",
                   "DockerSocket", "PrivilegedHelper", "Tarnel", "EndpointSecurity"}));
  EXPECT_EQ(name_texts<CapabilityState>(),
            (Names{"Unknown", "Granted", "Denied", "Requested", "Unavailable"}));
  EXPECT_EQ(name_texts<CapabilityHealth>(), (Names{"Configured", "Live", "Cached", "Degraded"}));
  EXPECT_EQ(name_texts<TimelineCategory>(), (Names{"Lifecycle", "Friction", "Host", "Thermal",
                                                   "Anomaly", "Network", "Regression"}));
}

// Sorting goes by the position in the table and not by the text. The five kinds here have
// positions 7, 6, 0, 4 and 1 and come out as 0, 1, 4, 6, 7. By JSON name, "docker-socket" would
// have come before "full-disk-access".
TEST(CapabilityEnums, KindsSortInTableOrder) {
  std::vector<CapabilityKind> kinds = {CapabilityKind::EndpointSecurity, CapabilityKind::Tarnel,
                                       CapabilityKind::Accessibility, CapabilityKind::DockerSocket,
                                       CapabilityKind::FullDiskAccess};
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<CapabilityKind>{
                       CapabilityKind::Accessibility, CapabilityKind::FullDiskAccess,
                       CapabilityKind::DockerSocket, CapabilityKind::Tarnel,
                       CapabilityKind::EndpointSecurity}));
}

// 258 is 0x0102, so its two low bytes differ and the byte order shows in the encoded form as 02
// 01. The two-letter detail makes the record 30 bytes long.
const CapabilitySnapshot kDocker{CapabilityKind::DockerSocket, CapabilityState::Granted,
                                 CapabilityHealth::Live, "ok", 258};

// The id is left empty so that the fields after it sit at fixed offsets: 8 bytes of id length, 8
// of timestamp, category at 16, severity at 20 and the entity tag at 24. Tests below patch bytes
// at these offsets, so giving the event an id would break them.
TimelineEvent host_warning() {
  return {"", 258, TimelineCategory::Host, TimelineSeverity::Warning, std::nullopt, "", ""};
}

// Shares the empty id and so the offsets of host_warning(), but has an entity, which covers the
// branch where the tag byte is 1 and a text follows it.
TimelineEvent critical_for_a() {
  return {"", 258, TimelineCategory::Lifecycle, TimelineSeverity::Critical, "a", "", ""};
}

// Pins the byte layout. Enumerations take four bytes, low byte first, texts have an 8-byte length
// in front, and an optional value starts with a tag byte. There is no padding and there are no
// field names, so a change to field order or width shows up here.
TEST(CapabilityBinary, GoldenVectors) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t size;
    // Written in the notation that hex() expands, where x16:00 stands for sixteen zero bytes. In
    // the tarnel row these are the 8-byte length of the empty detail and the 8-byte time, which
    // after three 4-byte indexes gives 28.
    std::string_view expected;
  } cases[] = {
      {"docker capability", to_binary(kDocker), binary_size(kDocker),
       "04 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 6f 6b "
       "02 01 00 00 00 00 00 00"},
      {"tarnel capability",
       to_binary(CapabilitySnapshot{CapabilityKind::Tarnel, CapabilityState::Unavailable,
                                    CapabilityHealth::Degraded, "", 0}),
       28, "06 00 00 00 04 00 00 00 03 00 00 00 x16:00"},
      {"host event, no entity", to_binary(host_warning()), binary_size(host_warning()),
       "x8:00 02 01 00 00 00 00 00 00 02 00 00 00 01 00 00 00 00 x16:00"},
      {"event with entity a", to_binary(critical_for_a()), binary_size(critical_for_a()),
       "x8:00 02 01 00 00 00 00 00 00 00 00 00 00 02 00 00 00 01 "
       "01 00 00 00 00 00 00 00 61 x16:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides go through to_hex, so spacing and the repeat notation do not matter and a failure
    // prints two readable byte strings.
    EXPECT_EQ(to_hex(c.bytes), to_hex(hex(c.expected)));
    EXPECT_EQ(c.bytes.size(), c.size);
  }
  // Fixed numbers are needed as well, because most rows above take their expected size from
  // binary_size itself. The capability has 12 bytes of indexes, 8 of length, 2 of text and 8 of
  // time, which is 30. The event without an entity is 41, and entity "a" adds an 8-byte length and
  // one character to make 50.
  EXPECT_EQ(binary_size(kDocker), 30u);
  EXPECT_EQ(binary_size(host_warning()), 41u);
  EXPECT_EQ(binary_size(critical_for_a()), 50u);
}

TEST(CapabilityBinary, SizesGrowWithTexts) {
  TimelineEvent e{"system:1",
                  1,
                  TimelineCategory::Regression,
                  TimelineSeverity::Info,
                  std::nullopt,
                  "title",
                  "a longer detail"};
  // An event with empty texts and no entity is 41 bytes. The id adds 8, the title 5 and the detail
  // 15, since their length prefixes are already part of the 41.
  EXPECT_EQ(binary_size(e), 41u + 8 + 5 + 15);
  e.entity_id = "app:org.example";
  // An entity that is present adds its own 8-byte length, hence 49 in place of 41, and then the 15
  // characters of its text. The tag byte is there in both cases.
  EXPECT_EQ(binary_size(e), 49u + 8 + 5 + 15 + 15);
  EXPECT_EQ(to_binary(e).size(), binary_size(e));
  CapabilitySnapshot c = kDocker;
  c.detail = "socket not found at /var/run/docker.sock";
  EXPECT_EQ(binary_size(c), 28u + c.detail.size());
}

TEST(CapabilityBinary, RoundTrips) {
  // The values are picked to go past the easy cases: a time too large for 32 bits, a character
  // that takes two bytes in UTF-8, so that lengths must count bytes, and a line break inside the
  // detail.
  const TimelineEvent e{"regression:cpu",
                        1'700'000'000'000,
                        TimelineCategory::Regression,
                        TimelineSeverity::Critical,
                        "app:\xc3\xa9",
                        "CPU regressed",
                        "p95 up 40%\n"};
  const auto bytes = to_binary(e);
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_binary<TimelineEvent>(cursor), e);
  // read_binary moves the cursor past what it has used, so an empty cursor proves that the reader
  // consumed as many bytes as the writer produced.
  EXPECT_TRUE(cursor.empty());
  const auto cbytes = to_binary(kDocker);
  std::span<const std::uint8_t> ccursor = cbytes;
  EXPECT_EQ(read_binary<CapabilitySnapshot>(ccursor), kDocker);
}

// Patches one u32 enumeration index into a valid record's bytes and reads it back.
TEST(CapabilityBinary, EnumerationIndexBounds) {
  const auto capability = to_binary(kDocker);
  const auto event = to_binary(critical_for_a());
  // Takes the bytes by value, so each call patches a fresh copy and the shared records stay valid
  // for the next case. The tag argument only carries the record type, which the lambda gets from
  // decltype. The result is empty when the read succeeds and the error text otherwise.
  auto read_patched = [](std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t index,
                         auto tag) -> std::string {
    std::memcpy(bytes.data() + offset, &index, 4);
    std::span<const std::uint8_t> cursor = bytes;
    const auto r = read_binary<typename decltype(tag)::type>(cursor);
    return r ? "" : r.error();
  };
  const struct {
    const char* what;
    // Hides which record type is read, so that one loop can run over both. The offsets used below
    // follow the layout: 0, 4 and 8 in a capability, 16 and 20 in an event whose id is empty.
    std::function<std::string(std::uint32_t)> read;
    std::uint32_t count;
  } cases[] = {
      {"CapabilityKind",
       [&](std::uint32_t i) {
         return read_patched(capability, 0, i, std::type_identity<CapabilitySnapshot>{});
       },
       8},
      {"CapabilityState",
       [&](std::uint32_t i) {
         return read_patched(capability, 4, i, std::type_identity<CapabilitySnapshot>{});
       },
       5},
      {"CapabilityHealth",
       [&](std::uint32_t i) {
         return read_patched(capability, 8, i, std::type_identity<CapabilitySnapshot>{});
       },
       4},
      {"TimelineCategory",
       [&](std::uint32_t i) {
         return read_patched(event, 16, i, std::type_identity<TimelineEvent>{});
       },
       7},
      {"TimelineSeverity",
       [&](std::uint32_t i) {
         return read_patched(event, 20, i, std::type_identity<TimelineEvent>{});
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Tries both sides of the limit. With 8 kinds, index 7 is the last one that reads and index 8
    // must be refused with a message that gives the value and the bound.
    EXPECT_EQ(c.read(c.count - 1), "");
    const std::string bound = std::to_string(c.count);
    EXPECT_EQ(c.read(c.count),
              "invalid value: integer `" + bound + "`, expected variant index 0 <= i < " + bound);
  }
}

TEST(CapabilityBinary, EntityIdTagMustBeZeroOrOne) {
  auto bytes = to_binary(host_warning());
  // Byte 24 is the tag in front of entity_id, after 8 bytes of id length, 8 of timestamp and two
  // 4-byte indexes. Only 0 for none and 1 for present are accepted.
  bytes[24] = 2;
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_binary<TimelineEvent>(cursor).error(), "tag for enum is not valid, found 2");
  bytes.resize(20);  // cut inside the category index
  // A span keeps the length it was made with, so it has to be taken again after the resize or it
  // would still cover the old 41 bytes.
  cursor = bytes;
  EXPECT_EQ(read_binary<TimelineEvent>(cursor).error(), "io error: unexpected end of file");
}

// Text output follows the order in which the fields are declared, and is indented unless Compact
// is passed. An absent entity is written as null and its key is kept.
TEST(CapabilityJson, TextInDeclarationOrder) {
  EXPECT_EQ(to_json_text(kDocker),
            "{\n  \"kind\": \"docker-socket\",\n  \"state\": \"granted\",\n"
            "  \"health\": \"live\",\n  \"detail\": \"ok\",\n  \"last_updated_millis\": 258\n}");
  EXPECT_EQ(to_json_text(host_warning(), JsonLayout::Compact),
            R"({"id":"","timestamp_millis":258,"category":"host","severity":"warning",)"
            R"("entity_id":null,"title":"","detail":""})");
  EXPECT_EQ(to_json_text(critical_for_a(), JsonLayout::Compact),
            R"({"id":"","timestamp_millis":258,"category":"lifecycle","severity":"critical",)"
            R"("entity_id":"a","title":"","detail":""})");
}

// Going through a Json value loses the declaration order, because its object keys are sorted.
// "detail" comes first here, where the text form above begins with "kind".
TEST(CapabilityJson, ValueDocumentKeysInByteOrder) {
  EXPECT_EQ(print_json(to_json_value(kDocker)),
            R"({"detail":"ok","health":"live","kind":"docker-socket","last_updated_millis":258,)"
            R"("state":"granted"})");
  const Json event = to_json_value(host_warning());
  // Stops the test if the key is missing, because operator[] on a const Json object has undefined
  // behaviour for an absent key.
  ASSERT_TRUE(event.contains("entity_id"));
  EXPECT_TRUE(event["entity_id"].is_null());
  EXPECT_EQ(print_json(event),
            R"({"category":"host","detail":"","entity_id":null,"id":"","severity":"warning",)"
            R"("timestamp_millis":258,"title":""})");
}

constexpr std::string_view kEventObject =
    R"({"id":"system:258","timestamp_millis":258,"category":"thermal","severity":"critical",)"
    R"("entity_id":"app:x","title":"Hot","detail":"fans at max"})";

TEST(CapabilityReader, RoundTripsThroughText) {
  for (const auto layout : {JsonLayout::Indented, JsonLayout::Compact}) {
    EXPECT_EQ(from_json_text<CapabilitySnapshot>(to_json_text(kDocker, layout)), kDocker);
    for (const auto& e : {host_warning(), critical_for_a()}) {
      EXPECT_EQ(from_json_text<TimelineEvent>(to_json_text(e, layout)), e);
    }
  }
  const auto tarnel = from_json_text<CapabilitySnapshot>(
      R"({"kind":"tarnel","state":"requested","health":"cached","detail":"","last_updated_millis":1})");
  ASSERT_TRUE(tarnel.has_value()) << tarnel.error();
  EXPECT_EQ(tarnel->kind, CapabilityKind::Tarnel);
  // The first byte is the low byte of the kind index, so this ties the JSON name "tarnel" to
  // binary index 6.
  EXPECT_EQ(to_binary(*tarnel)[0], 6);
  // A record can also be read from an array, with the values in declaration order and no keys.
  EXPECT_EQ(from_json_text<CapabilitySnapshot>(R"(["docker-socket","granted","live","ok",258])"),
            kDocker);
}

TEST(CapabilityReader, AbsentKeysAndDefaults) {
  // No "category": Lifecycle, written back as "lifecycle"; no "entity_id": none.
  const auto legacy = from_json_text<TimelineEvent>(
      R"({"id":"x","timestamp_millis":5,"severity":"info","title":"t","detail":"d"})");
  ASSERT_TRUE(legacy.has_value()) << legacy.error();
  EXPECT_EQ(legacy->category, TimelineCategory::Lifecycle);
  EXPECT_EQ(legacy->entity_id, std::nullopt);
  EXPECT_NE(to_json_text(*legacy).find("\"category\": \"lifecycle\""), std::string::npos);
  const auto with_null = from_json_text<TimelineEvent>(
      R"({"id":"x","timestamp_millis":5,"severity":"info","entity_id":null,"title":"t","detail":"d"})");
  // An explicit null and a missing key give the same event for entity_id. This does not hold for
  // category, where a null is an error, as the Errors test shows.
  EXPECT_EQ(with_null, legacy);
  // An unknown key, even with a nested value, reads as if it were not there.
  std::string extra(kEventObject);
  // Position 1 is just after the opening brace. The inserted text ends in a comma so that the
  // original first key can follow it.
  extra.insert(1, R"("later":{"a":[1,{"b":null}]},)");
  EXPECT_EQ(from_json_text<TimelineEvent>(extra), from_json_text<TimelineEvent>(kEventObject));
  EXPECT_EQ(from_json_text<CapabilitySnapshot>(
                R"({"kind":"docker-socket","state":"granted","health":"live","detail":"ok",)"
                R"("last_updated_millis":258,"new_key":true})"),
            kDocker);
}

// The messages are compared in full, so their wording is part of what the reader promises. When
// several fields are missing, the first in declaration order is named: an object without kind and
// last_updated_millis reports `kind`. An array that ends too early reports the position of the
// first element that could not be filled. For ["x",5] that is 3 and not 2, because category at
// position 2 falls back to its default and severity is the first real gap. With four elements the
// answer is 4, so entity_id has no such fallback in an array.
TEST(CapabilityReader, Errors) {
  const struct {
    std::string_view input;
    std::string_view message;
    bool event;  // else CapabilitySnapshot
  } cases[] = {
      {R"({"kind":"tarnel","state":"granted","health":"live","detail":""})",
       "missing field `last_updated_millis`", false},
      {R"({"state":"granted","health":"live","detail":""})", "missing field `kind`", false},
      {R"(["tarnel","granted","live",""])",
       "invalid length 4, expected struct CapabilitySnapshot with 5 elements", false},
      {R"({"kind":"tarnel","state":"Granted","health":"live","detail":"","last_updated_millis":1})",
       "unknown variant `Granted`, expected one of `unknown`, `granted`, `denied`, `requested`, "
       "`unavailable`",
       false},
      {R"({"kind":"Tarnel","state":"granted","health":"live","detail":"","last_updated_millis":1})",
       "unknown variant `Tarnel`, expected one of `accessibility`, `full-disk-access`, "
       "`apple-automation`, `chromium-debug`, `docker-socket`, `privileged-helper`, `tarnel`, "
       "`endpoint-security`",
       false},
      {"5", "invalid type: integer `5`, expected struct CapabilitySnapshot", false},
      {R"({"id":"x","timestamp_millis":5,"title":"t"})", "missing field `severity`", true},
      {R"({"timestamp_millis":5,"severity":"info","title":"t","detail":"d"})", "missing field `id`",
       true},
      {R"({"id":"x","timestamp_millis":5,"category":null,"severity":"info","title":"t","detail":"d"})",
       "expected value", true},
      {R"({"id":"x","timestamp_millis":5,"category":"hosts","severity":"info","title":"t","detail":"d"})",
       "unknown variant `hosts`, expected one of `lifecycle`, `friction`, `host`, `thermal`, "
       "`anomaly`, `network`, `regression`",
       true},
      {R"(["x"])", "invalid length 1, expected struct TimelineEvent with 7 elements", true},
      {R"(["x",5])", "invalid length 3, expected struct TimelineEvent with 7 elements", true},
      {R"(["x",5,"host","info",null,"t"])",
       "invalid length 6, expected struct TimelineEvent with 7 elements", true},
      {R"(["x",5,"host","info"])",
       "invalid length 4, expected struct TimelineEvent with 7 elements", true},
      {R"("x")", "invalid type: string \"x\", expected struct TimelineEvent", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(
        c.event ? read_error<TimelineEvent>(c.input) : read_error<CapabilitySnapshot>(c.input),
        c.message);
  }
}

}  // namespace
}  // namespace halvern_model
