// The host snapshot: its 31 keys, fixed binary offsets and sizes, full round trips,
// and the reader's required keys and legacy defaults in object and array form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/read_errors.h"
#include "halvern/model/testing/host_fixtures.h"

namespace halvern_model {
namespace {

using testing::full_host_snapshot;
using testing::hex;
using testing::read_error;
using testing::to_hex;

// The keys in declaration order. Position matters: object_with pairs kKeys[i] with the i-th field
// value, and the array tests use the index as the element number. A new field has to be added here
// at the place where it is declared, or later keys get the wrong values.
const std::vector<std::string_view> kKeys = {"cpu_percent",
                                             "memory_used_bytes",
                                             "memory_total_bytes",
                                             "swap_used_bytes",
                                             "compressed_memory_bytes",
                                             "disk_read_bps",
                                             "disk_write_bps",
                                             "network_receive_bps",
                                             "network_send_bps",
                                             "wakeups_per_second",
                                             "thermal_state",
                                             "on_battery",
                                             "battery_charge_percent",
                                             "low_power_mode",
                                             "frontmost_app_name",
                                             "frontmost_window_title",
                                             "ai_agent_friction",
                                             "ai_agent_count",
                                             "gpu_percent",
                                             "ane_percent",
                                             "gpu_memory_bytes",
                                             "gpu_temperature_celsius",
                                             "fans",
                                             "cpu_temperatures",
                                             "power_readings",
                                             "battery_health",
                                             "boot_session",
                                             "network_interfaces",
                                             "disks",
                                             "bluetooth_devices",
                                             "per_core_cpu"};

// The eleven keys an object can't leave out. The other twenty fall back to their defaults when
// absent. Some of those, such as compressed_memory_bytes and wakeups_per_second, are declared
// between required ones, which affects the lengths reported for short arrays.
const std::set<std::string_view> kRequired = {
    "cpu_percent",   "memory_used_bytes", "memory_total_bytes",  "swap_used_bytes",
    "disk_read_bps", "disk_write_bps",    "network_receive_bps", "network_send_bps",
    "thermal_state", "on_battery",        "low_power_mode"};

// Each field of `from` as compact JSON text, in declaration order.
std::vector<std::string> field_texts(const HostSnapshot& from) {
  std::vector<std::string> out;
  // The lambda is generic because the fields have different types; field.member is a pointer to
  // member that picks the field out of the record.
  detail::for_each_field<HostSnapshot>([&](const auto& field) {
    out.push_back(to_json_text(from.*(field.member), JsonLayout::Compact));
  });
  return out;
}

// A JSON object holding the keys that `keep` accepts, valued from the full fixture.
std::string object_with(const std::function<bool(std::string_view)>& keep) {
  const auto values = field_texts(full_host_snapshot());
  std::string out = "{";
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (!keep(kKeys[i])) continue;
    // Tests the text built so far and not the index, because the first keys may have been skipped.
    // Only the opening brace is there until a key has been written.
    if (out.size() > 1) out += ',';
    out += '"' + std::string(kKeys[i]) + "\":" + values[i];
  }
  return out + "}";
}

// The first n fields of the full fixture as a JSON array.
std::string array_of(std::size_t n) {
  const auto values = field_texts(full_host_snapshot());
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    // Past the last field the array is padded with zeros, so array_of(32) is a complete record
    // followed by one surplus element.
    out += i < values.size() ? values[i] : "0";
  }
  return out + "]";
}

// A default host that takes the full fixture's value for the keys `keep` accepts.
HostSnapshot expected_with(const std::function<bool(std::string_view)>& keep) {
  const HostSnapshot full = full_host_snapshot();
  HostSnapshot out;
  detail::for_each_field<HostSnapshot>([&](const auto& field) {
    // Fields that aren't kept stay as a new HostSnapshot has them, which is exactly what the
    // reader should produce for keys it didn't find.
    if (keep(field.name)) out.*(field.member) = full.*(field.member);
  });
  return out;
}

// Counts the places where the text occurs. The search resumes one character after each hit, so
// overlapping matches would count separately.
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The smallest record. An absent optional costs one tag byte and an empty list costs an 8-byte
// count. Every default encodes as zero, so a default that isn't zero would show up here as well as
// a change of layout.
TEST(HostSnapshotBinary, EmptyRecordIs164ZeroBytes) {
  const auto bytes = to_binary(HostSnapshot{});
  EXPECT_EQ(to_hex(bytes), to_hex(hex("x164:00")));
  EXPECT_EQ(binary_size(HostSnapshot{}), 164u);
}

// Each integer gets its own value, so two swapped fields can't go unnoticed. The charge of 57 is
// 0x39 and follows a tag byte of 01. Because it is present, the record is one byte longer than the
// empty one: 80 leading bytes and 85 zero bytes make 165.
TEST(HostSnapshotBinary, LeadingFieldsSitAtFixedOffsets) {
  HostSnapshot h;
  h.cpu_percent = 1.0f;
  h.memory_used_bytes = 0x11;
  h.memory_total_bytes = 0x22;
  h.swap_used_bytes = 0x33;
  h.compressed_memory_bytes = 0x44;
  h.disk_read_bps = 0x55;
  h.disk_write_bps = 0x66;
  h.network_receive_bps = 0x77;
  h.network_send_bps = 0x88;
  h.wakeups_per_second = 2.0f;
  h.thermal_state = ThermalState::Critical;
  h.on_battery = true;
  h.battery_charge_percent = 57;
  h.low_power_mode = true;
  EXPECT_EQ(to_hex(to_binary(h)),
            to_hex(hex("00 00 80 3f "                          // 0 cpu_percent
                       "11 x7:00 22 x7:00 33 x7:00 44 x7:00 "  // 4 .. 28
                       "55 x7:00 66 x7:00 77 x7:00 88 x7:00 "  // 36 .. 60
                       "00 00 00 40 "                          // 68 wakeups_per_second
                       "03 00 00 00 "                          // 72 thermal_state
                       "01 "                                   // 76 on_battery
                       "01 39 "                                // 77 battery_charge_percent
                       "01 "                                   // 79 low_power_mode
                       "x85:00")));
}

// Eight cores of 12 bytes each on top of the empty record's 164 make 260.
TEST(HostSnapshotBinary, EightCoresTake260Bytes) {
  HostSnapshot h;
  for (std::uint32_t i = 0; i < 8; ++i) h.per_core_cpu.push_back({i, 50.0f, CoreKind::Performance});
  const auto bytes = to_binary(h);
  ASSERT_EQ(bytes.size(), 260u);
  EXPECT_EQ(binary_size(h), 260u);
  // per_core_cpu is the last field: its count, then 12 bytes per core.
  EXPECT_EQ(to_hex({bytes.begin() + 156, bytes.begin() + 176}),
            "08 00 00 00 00 00 00 00 00 00 00 00 00 00 48 42 01 00 00 00");
  // The last 12 bytes are core 7, which shows that the cores are written in order and that nothing
  // follows them.
  EXPECT_EQ(to_hex({bytes.end() - 12, bytes.end()}), "07 00 00 00 00 00 48 42 01 00 00 00");
}

// Each row changes one thing in an empty record and gives the bytes it adds to 164. Tags and list
// counts are already part of the 164, so a present charge adds only its value byte. A name adds
// its 8-byte length and its text, even when the text is empty, and a fan called "ab" adds 21 + 2 =
// 23.
TEST(HostSnapshotBinary, SizeGrowsByEachPresentPart) {
  const struct {
    const char* what;
    std::function<void(HostSnapshot&)> set;
    std::size_t added;
  } cases[] = {
      {"battery charge", [](HostSnapshot& h) { h.battery_charge_percent = 0; }, 1},
      {"app name", [](HostSnapshot& h) { h.frontmost_app_name = "Files"; }, 8 + 5},
      {"empty window title", [](HostSnapshot& h) { h.frontmost_window_title = ""; }, 8},
      {"gpu temperature", [](HostSnapshot& h) { h.gpu_temperature_celsius = 50.0f; }, 4},
      {"battery health, none inside", [](HostSnapshot& h) { h.battery_health.emplace(); }, 9},
      {"battery health, full",
       [](HostSnapshot& h) { h.battery_health = testing::full_battery_health(); }, 29},
      {"boot session, empty", [](HostSnapshot& h) { h.boot_session.emplace(); }, 4},
      {"fan",
       [](HostSnapshot& h) {
         h.fans.push_back({0, "ab", 0, 0, 0});
       },
       23},
      {"temperature",
       [](HostSnapshot& h) {
         h.cpu_temperatures.push_back({"SSD", 0});
       },
       15},
      {"power",
       [](HostSnapshot& h) {
         h.power_readings.push_back({"x", 0, PowerUnit::Amps});
       },
       17},
      {"interface",
       [](HostSnapshot& h) {
         h.network_interfaces.push_back({"lo", "", 0, 0, true});
       },
       35},
      {"disk", [](HostSnapshot& h) { h.disks.emplace_back(); }, 34},
      {"bluetooth",
       [](HostSnapshot& h) {
         h.bluetooth_devices.push_back({"", "", 57, {}});
       },
       22},
      {"core", [](HostSnapshot& h) { h.per_core_cpu.emplace_back(); }, 12},
  };
  for (const auto& c : cases) {
    // A new record for every row keeps the sizes independent of each other.
    HostSnapshot h;
    c.set(h);
    EXPECT_EQ(binary_size(h), 164 + c.added) << c.what;
    // The computed size and the bytes really written must agree, since the size is worked out
    // separately from the encoding.
    EXPECT_EQ(to_binary(h).size(), binary_size(h)) << c.what;
  }
}

// A battery at zero percent must stay distinct from a host with no charge reading. In binary the
// first is 01 00 and the second a single 00 tag; in JSON they are 0 and null.
TEST(HostSnapshotBinary, BatteryChargeZeroIsTagAndValue) {
  HostSnapshot h;
  h.battery_charge_percent = 0;
  const auto bytes = to_binary(h);
  EXPECT_EQ(to_hex({bytes.begin() + 77, bytes.begin() + 79}), "01 00");
  EXPECT_NE(to_json_text(h).find("\"battery_charge_percent\": 0,"), std::string::npos);
  EXPECT_NE(to_json_text(HostSnapshot{}).find("\"battery_charge_percent\": null,"),
            std::string::npos);
}

// Decodes a full record, then damages one field at a time and expects a message for exactly that
// field.
TEST(HostSnapshotBinary, FullRecordRoundTripsAndDamageFails) {
  const HostSnapshot full = full_host_snapshot();
  const auto bytes = to_binary(full);
  ASSERT_EQ(bytes.size(), binary_size(full));
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_binary<HostSnapshot>(cursor), full);
  // Reading moves the cursor past what it used, so an empty cursor proves that the whole record
  // was consumed.
  EXPECT_TRUE(cursor.empty());

  auto damaged = bytes;
  const std::uint32_t four = 4;
  // Offset 72 holds the thermal state, and 4 is the first index past its four states.
  std::memcpy(damaged.data() + 72, &four, 4);
  cursor = damaged;
  EXPECT_EQ(read_binary<HostSnapshot>(cursor).error(),
            "invalid value: integer `4`, expected variant index 0 <= i < 4");
  // Starts again from the good bytes. Otherwise the bad thermal state, which is read first, would
  // hide the error in the bool at offset 76.
  damaged = bytes;
  damaged[76] = 2;
  // The cursor has to be set again before each read, because the previous one may have advanced
  // it.
  cursor = damaged;
  EXPECT_EQ(read_binary<HostSnapshot>(cursor).error(),
            "invalid u8 while decoding bool, expected 0 or 1, found 2");
  // Any cut inside the record fails; none is mistaken for a shorter valid record.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    // The loop tries lengths 0, 7, 14 and so on, all below the full size, so each cut lacks at
    // least one byte.
    std::span<const std::uint8_t> cut(bytes.data(), n);
    EXPECT_FALSE(read_binary<HostSnapshot>(cut).has_value()) << "cut at " << n;
  }
}

// The empty record fixes the complete compact text, including how each default is written. The
// full record then shows that the key order doesn't depend on the content.
TEST(HostSnapshotJson, TextWritesAll31KeysInDeclarationOrder) {
  EXPECT_EQ(to_json_text(HostSnapshot{}, JsonLayout::Compact),
            R"({"cpu_percent":0.0,"memory_used_bytes":0,"memory_total_bytes":0,)"
            R"("swap_used_bytes":0,"compressed_memory_bytes":0,"disk_read_bps":0,)"
            R"("disk_write_bps":0,"network_receive_bps":0,"network_send_bps":0,)"
            R"("wakeups_per_second":0.0,"thermal_state":"nominal","on_battery":false,)"
            R"("battery_charge_percent":null,"low_power_mode":false,"frontmost_app_name":null,)"
            R"("frontmost_window_title":null,"ai_agent_friction":0.0,"ai_agent_count":0,)"
            R"("gpu_percent":0.0,"ane_percent":0.0,"gpu_memory_bytes":0,)"
            R"("gpu_temperature_celsius":null,"fans":[],"cpu_temperatures":[],)"
            R"("power_readings":[],"battery_health":null,"boot_session":null,)"
            R"("network_interfaces":[],"disks":[],"bluetooth_devices":[],"per_core_cpu":[]})");
  // The full record's top-level keys, one per line at one level of indentation.
  const std::string text = to_json_text(full_host_snapshot());
  std::vector<std::string_view> keys;
  // A newline, two spaces and a quote match top-level keys only, because nested keys are indented
  // further. Line breaks inside strings are escaped, so they can't produce a false match.
  for (std::size_t at = text.find("\n  \""); at != std::string::npos;
       at = text.find("\n  \"", at + 1)) {
    // Skips the four matched characters, so the key begins right after its opening quote. The
    // views point into the text, which must stay unchanged until they are compared.
    const auto start = at + 4;
    keys.emplace_back(text.data() + start, text.find('"', start) - start);
  }
  EXPECT_EQ(keys, kKeys);
}

// A value document lists its keys sorted by bytes and not in declaration order, so the expected
// list is a sorted copy of kKeys.
TEST(HostSnapshotJson, ValueDocumentHoldsAll31KeysInByteOrder) {
  const Json doc = to_json_value(full_host_snapshot());
  std::vector<std::string_view> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  auto sorted = kKeys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(keys, sorted);
  EXPECT_EQ(doc["per_core_cpu"].size(), 4u);
  EXPECT_EQ(doc["boot_session"]["previous_shutdown"]["code"], "panic");
  // The float is widened to double, so the expected value must be the widened 0.1f; the double 0.1
  // is a different number.
  EXPECT_EQ(doc["ai_agent_friction"].get<double>(), static_cast<double>(0.1f));
  // The largest u64 must be held as an unsigned integer. As a double it would be rounded, and it
  // doesn't fit a signed 64-bit integer.
  EXPECT_TRUE(doc["network_send_bps"].is_number_unsigned());
  EXPECT_EQ(doc["network_send_bps"].get<std::uint64_t>(),
            std::numeric_limits<std::uint64_t>::max());
  const Json empty = to_json_value(HostSnapshot{});
  EXPECT_EQ(empty.size(), 31u);
  EXPECT_TRUE(empty["gpu_temperature_celsius"].is_null());
  EXPECT_TRUE(empty["fans"].is_array() && empty["fans"].empty());
}

// Both layouts and the array form with all 31 elements must give back an equal record.
TEST(HostSnapshotReader, FullRecordRoundTripsThroughText) {
  const HostSnapshot full = full_host_snapshot();
  for (const auto layout : {JsonLayout::Indented, JsonLayout::Compact}) {
    const auto back = from_json_text<HostSnapshot>(to_json_text(full, layout));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, full);
  }
  EXPECT_EQ(from_json_text<HostSnapshot>(array_of(31)), full);
}

// A row that holds only the eleven required keys must still load, with defaults for everything
// else.
TEST(HostSnapshotReader, LegacyRowWithOnlyRequiredKeys) {
  auto required = [](std::string_view key) { return kRequired.contains(key); };
  const auto read = from_json_text<HostSnapshot>(object_with(required));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, expected_with(required));
  // Written again, every key is there: six optionals as null, seven empty lists.
  const std::string text = to_json_text(*read);
  EXPECT_EQ(count(text, ": null"), 6u);
  EXPECT_EQ(count(text, ": []"), 7u);
  // Every list is empty and the optional records are null, so there are no nested keys and the
  // count is that of the top-level keys.
  EXPECT_EQ(count(text, "\n  \""), 31u);
  // A key written by a later version is skipped.
  std::string extra = object_with(required);
  // Position 1 is just after the opening brace, and the inserted text brings its own comma. The
  // value is nested so that the reader has to skip a whole structure and not just one token.
  extra.insert(1, R"("npu_watts":{"a":[1,2,{"b":null}]},)");
  EXPECT_EQ(from_json_text<HostSnapshot>(extra), read);
}

// In an array, a missing field can only be at the end, and whether it may be missing differs from
// the object form. The optionals up to frontmost_window_title may be left out of an object but not
// out of an array.
TEST(HostSnapshotReader, ArrayFormDefaults) {
  // 16 elements: everything from ai_agent_friction on takes its default.
  auto first16 = [](std::string_view key) {
    return std::find(kKeys.begin(), kKeys.begin() + 16, key) != kKeys.begin() + 16;
  };
  const auto sixteen = from_json_text<HostSnapshot>(array_of(16));
  ASSERT_TRUE(sixteen.has_value()) << sixteen.error();
  EXPECT_EQ(*sixteen, expected_with(first16));
  // The fans are element 23. With 22 elements the list is left at its empty default, and with 23
  // it is read.
  EXPECT_EQ(from_json_text<HostSnapshot>(array_of(22))->fans, std::vector<FanReading>{});
  EXPECT_EQ(from_json_text<HostSnapshot>(array_of(23))->fans, full_host_snapshot().fans);

  // The reported length is the index of the first missing field that has no default. With 4
  // elements, compressed_memory_bytes at index 4 takes its default and disk_read_bps at index 5
  // fails, so the message says 5. With 9 elements, wakeups_per_second is passed over in the same
  // way and thermal_state gives 10. From 12 to 15 the next field has no default in array form, so
  // the length is the real one.
  const struct {
    std::size_t elements;
    std::string_view message;
  } cases[] = {
      {0, "invalid length 0, expected struct HostSnapshot with 31 elements"},
      {4, "invalid length 5, expected struct HostSnapshot with 31 elements"},
      {9, "invalid length 10, expected struct HostSnapshot with 31 elements"},
      {12, "invalid length 12, expected struct HostSnapshot with 31 elements"},
      {13, "invalid length 13, expected struct HostSnapshot with 31 elements"},
      {14, "invalid length 14, expected struct HostSnapshot with 31 elements"},
      {15, "invalid length 15, expected struct HostSnapshot with 31 elements"},
      {32, "trailing characters"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<HostSnapshot>(array_of(c.elements)), c.message) << c.elements;
  }
}

// The expected text "(read)" means that the input was accepted. A default covers an absent key but
// not an explicit null, so null for fans or compressed_memory_bytes is a type error. When two
// required keys are missing, the one declared first is reported.
TEST(HostSnapshotReader, ObjectErrors) {
  auto all_but = [](std::string_view missing) {
    return object_with([=](std::string_view key) { return key != missing; });
  };
  // Puts one key in front of the required ones. The key should normally be an optional one, since
  // a required key then occurs twice; the cpu_percent row uses this to get the duplicate error.
  auto with_value = [](std::string_view key, std::string_view value) {
    std::string text = object_with([](std::string_view k) { return kRequired.contains(k); });
    text.insert(1, "\"" + std::string(key) + "\":" + std::string(value) + ",");
    return text;
  };
  const struct {
    std::string input;
    std::string_view message;
  } cases[] = {
      {"{}", "missing field `cpu_percent`"},
      {all_but("low_power_mode"), "missing field `low_power_mode`"},
      {all_but("thermal_state"), "missing field `thermal_state`"},
      {object_with([](std::string_view k) { return k != "disk_read_bps" && k != "on_battery"; }),
       "missing field `disk_read_bps`"},
      {with_value("fans", "null"), "invalid type: null, expected a sequence"},
      {with_value("compressed_memory_bytes", "null"), "invalid type: null, expected u64"},
      {with_value("boot_session", "[]"), "(read)"},
      {with_value("battery_charge_percent", "256"), "invalid value: integer `256`, expected u8"},
      {with_value("battery_charge_percent", "-1"), "invalid value: integer `-1`, expected u8"},
      {with_value("ai_agent_count", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {with_value("ai_agent_count", "4294967295"), "(read)"},
      {with_value("fans", R"([{"id":0,"current_rpm":0,"min_rpm":0,"max_rpm":0}])"),
       "missing field `name`"},
      {with_value("battery_health", R"({"condition":"Good"})"),
       "unknown variant `Good`, expected one of `unknown`, `good`, `fair`, `poor`, "
       "`service-battery`"},
      {with_value("per_core_cpu", R"([[0,1,"Unknown"],[1,2]])"),
       "invalid length 2, expected struct CoreLoad with 3 elements"},
      {with_value("cpu_percent", "1"), "duplicate field `cpu_percent`"},
      {"[]", "invalid length 0, expected struct HostSnapshot with 31 elements"},
      {R"("host")", "invalid type: string \"host\", expected struct HostSnapshot"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<HostSnapshot>(c.input), c.message) << c.input;
}

TEST(HostSnapshotReader, ThermalStateNamesAreExact) {
  auto with_state = [](std::string_view name) {
    // The state is left out of the generated object before the chosen one is inserted, because
    // otherwise the duplicate key would be reported and not the name.
    return object_with(
               [](std::string_view k) { return kRequired.contains(k) && k != "thermal_state"; })
        .insert(1, "\"thermal_state\":\"" + std::string(name) + "\",");
  };
  const auto serious = from_json_text<HostSnapshot>(with_state("serious"));
  ASSERT_TRUE(serious.has_value()) << serious.error();
  EXPECT_EQ(serious->thermal_state, ThermalState::Serious);
  EXPECT_EQ(read_error<HostSnapshot>(with_state("Serious")),
            "unknown variant `Serious`, expected one of `nominal`, `fair`, `serious`, `critical`");
}

// What happens to a non-finite float depends on the field. In an optional field the null reads
// back as an absent value, so the record loads but the NaN is gone. In a plain float field the
// null is refused.
TEST(HostSnapshotReader, NonFiniteFloats) {
  HostSnapshot h;
  h.gpu_temperature_celsius = std::numeric_limits<float>::quiet_NaN();
  const auto back = from_json_text<HostSnapshot>(to_json_text(h));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->gpu_temperature_celsius, std::nullopt);

  // Lists plain float fields through pointers to member, so one loop can spoil each in turn. Three
  // of them, such as gpu_percent, aren't required as keys, yet null is still an error for them.
  const struct {
    const char* what;
    float HostSnapshot::*member;
  } cases[] = {
      {"cpu_percent", &HostSnapshot::cpu_percent},
      {"wakeups_per_second", &HostSnapshot::wakeups_per_second},
      {"ai_agent_friction", &HostSnapshot::ai_agent_friction},
      {"gpu_percent", &HostSnapshot::gpu_percent},
      {"ane_percent", &HostSnapshot::ane_percent},
  };
  for (const auto& c : cases) {
    HostSnapshot bad;
    // Infinity is used here and not NaN because the binary check below compares whole records, and
    // infinity equals itself.
    bad.*(c.member) = -std::numeric_limits<float>::infinity();
    const std::string text = to_json_text(bad);
    EXPECT_NE(text.find("\"" + std::string(c.what) + "\": null"), std::string::npos);
    EXPECT_EQ(read_error<HostSnapshot>(text), "invalid type: null, expected f32") << c.what;
    // The binary form keeps the value.
    const auto bytes = to_binary(bad);
    std::span<const std::uint8_t> cursor = bytes;
    EXPECT_EQ(read_binary<HostSnapshot>(cursor), bad) << c.what;
  }
}

}  // namespace
}  // namespace halvern_model
