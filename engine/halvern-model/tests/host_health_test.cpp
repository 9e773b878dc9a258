// Network interfaces, disks, battery, boot session and reboot cause, Bluetooth
// batteries and the thermal forecast: byte vectors, sizes, the reboot cause's compact
// writer, and the reader's absent-key and array-length rules.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/read_errors.h"
#include "halvern/model/testing/host_fixtures.h"

namespace halvern_model {
namespace {

using testing::hex;
using testing::read_error;
using testing::to_hex;

// Encodes a value, checks that the computed size equals the bytes written, and decodes it again.
// read_binary moves the cursor past what it consumes, so an empty cursor shows that no byte was
// left over. The result is returned as an expected, so comparing it with a plain record also fails
// when decoding failed.
template <class T>
std::expected<T, std::string> binary_round_trip(const T& value) {
  const auto bytes = to_binary(value);
  EXPECT_EQ(bytes.size(), binary_size(value));
  std::span<const std::uint8_t> cursor = bytes;
  auto back = read_binary<T>(cursor);
  EXPECT_TRUE(cursor.empty());
  return back;
}

// Records with their required fields set and every optional none.
BatteryHealthSnapshot battery(BatteryCondition condition) {
  BatteryHealthSnapshot b;
  b.condition = condition;
  return b;
}

// Takes the texts by value and moves them into the record; the six optional readings stay none.
DiskHealthSnapshot disk(std::string id, std::string model, std::uint64_t size,
                        DiskHealthStatus status) {
  DiskHealthSnapshot d;
  d.device_identifier = std::move(id);
  d.model = std::move(model);
  d.total_size_bytes = size;
  d.status = status;
  return d;
}

// Only the minutes can be given as none here; the contributor's entity, process id and label are
// left unset.
ThermalForecast forecast(std::optional<float> minutes, float trend, ThermalState state) {
  ThermalForecast f;
  f.minutes_to_throttle = minutes;
  f.trend_celsius_per_min = trend;
  f.state = state;
  return f;
}

// Pins the exact byte layout. Integers and floats are little-endian, a text is an 8-byte length
// followed by its characters, an enum is a 4-byte index, and an optional is a tag byte, 0 or 1,
// followed by the value only when present. In the patterns xN:00 stands for N zero bytes, so the
// time 258 reads 01 02 01 x6:00: the tag, then the value's eight bytes. A battery level of 0 still
// writes tag 01, unlike an absent one.
TEST(HostHealthBinary, GoldenVectors) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string_view expected;
  } cases[] = {
      {"battery, no optionals", to_binary(battery(BatteryCondition::Good)),
       "00 00 00 00 01 00 00 00 00"},
      {"battery, all present",
       to_binary(BatteryHealthSnapshot{1, 2, 3, 1.0f, BatteryCondition::ServiceBattery, 0.1f}),
       "01 01 00 00 00 01 02 00 00 00 01 03 00 00 00 01 00 00 80 3f 04 00 00 00 01 cd cc cc 3d"},
      {"empty interface", to_binary(NetworkInterfaceSnapshot{}), "x33:00"},
      {"interface up", to_binary(NetworkInterfaceSnapshot{"lo", "", 1, 2, true}),
       "02 x7:00 6c 6f x8:00 01 x7:00 02 x7:00 01"},
      {"mouse at 57%", to_binary(BluetoothDeviceBattery{"", "", 57, BluetoothDeviceType::Mouse}),
       "x16:00 01 39 02 00 00 00"},
      {"battery_percent 0",
       to_binary(BluetoothDeviceBattery{"", "", 0, BluetoothDeviceType::GameController}),
       "x16:00 01 00 05 00 00 00"},
      {"disconnected device", to_binary(BluetoothDeviceBattery{}), "x16:00 00 00 00 00 00"},
      {"boot session, all none", to_binary(BootSessionSnapshot{}), "00 00 00 00"},
      {"reboot cause", to_binary(RebootCauseSnapshot{"d", std::nullopt, "x", std::uint64_t{258}}),
       "01 x7:00 64 00 01 x7:00 78 01 02 01 x6:00"},
      {"forecast, pid only",
       to_binary(ThermalForecast{std::nullopt, -0.5f, ThermalState::Fair, std::nullopt, 7u,
                                 std::nullopt}),
       "00 00 00 00 bf 01 00 00 00 00 01 07 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides go through to_hex, so the short notation is expanded first and a mismatch prints
    // as readable bytes.
    EXPECT_EQ(to_hex(c.bytes), to_hex(hex(c.expected)));
  }
}

// Each expected size is a fixed part plus the text lengths and the optional values present. An
// empty disk takes 34 bytes: 8 for each of two text lengths, 8 for the size, 4 for the status and
// 6 tags. Filling its optionals adds 30, giving 64. A present optional text costs its 8-byte
// length as well as its characters, hence 8 + 5 for the code "panic".
TEST(HostHealthBinary, EncodedSizes) {
  const DiskHealthSnapshot disk_none = disk("disk0", "SSD", 1, DiskHealthStatus::Healthy);
  // The fixed 18 bytes are two 8-byte text lengths and two tags; the texts add 3 and 6.
  RebootCauseSnapshot cause_none{"src", std::nullopt, "detail", std::nullopt};
  // The last optional stays none and costs just its tag, so the total is four tags, 8 + 4 for the
  // id and 8 for each time: 32 bytes.
  BootSessionSnapshot boot_ids{"uuid", 1, 2, std::nullopt};
  const struct {
    const char* what;
    std::size_t size;
    std::size_t expected;
  } cases[] = {
      {"disk, optionals none", binary_size(disk_none), 34 + 5 + 3},
      {"disk, optionals present", binary_size(testing::full_disk()),
       64 + testing::full_disk().device_identifier.size() + testing::full_disk().model.size()},
      {"battery, optionals none", binary_size(BatteryHealthSnapshot{}), 9},
      {"battery, optionals present", binary_size(testing::full_battery_health()), 29},
      {"boot session, all none", binary_size(BootSessionSnapshot{}), 4},
      {"boot session, id and times", binary_size(boot_ids), 4 + 8 + 4 + 8 + 8},
      {"boot session, full", binary_size(testing::full_boot_session()),
       4 + 8 + 36 + 8 + 8 + binary_size(testing::full_reboot_cause())},
      {"reboot cause, optionals none", binary_size(cause_none), 18 + 3 + 6},
      {"reboot cause, full", binary_size(testing::full_reboot_cause()),
       18 + 11 + testing::full_reboot_cause().detail.size() + 8 + 5 + 8},
      {"bluetooth, none", binary_size(BluetoothDeviceBattery{"ab", "cde", {}, {}}), 21 + 5},
      {"bluetooth, present", binary_size(BluetoothDeviceBattery{"ab", "cde", 1, {}}), 22 + 5},
      {"forecast, none", binary_size(ThermalForecast{}), 12},
      {"forecast, full", binary_size(ThermalForecast{1.0f, 0, {}, "app:x", 1u, "X"}),
       12 + 4 + 4 + 8 + 5 + 8 + 1},
      {"interface", binary_size(NetworkInterfaceSnapshot{"eth0", "aa:bb", 0, 0, false}),
       33 + 4 + 5},
  };
  for (const auto& c : cases) EXPECT_EQ(c.size, c.expected) << c.what;
}

TEST(HostHealthBinary, RoundTripsFullRecordsAndChecksBounds) {
  EXPECT_EQ(binary_round_trip(testing::full_disk()), testing::full_disk());
  EXPECT_EQ(binary_round_trip(testing::full_battery_health()), testing::full_battery_health());
  EXPECT_EQ(binary_round_trip(testing::full_boot_session()), testing::full_boot_session());
  const ThermalForecast forecast{12.5f, 0.75f, ThermalState::Critical, "app:x", 4242u, "X"};
  EXPECT_EQ(binary_round_trip(forecast), forecast);

  // Overwrites the four bytes at the given offset with an enum index, decodes the record and
  // returns the error text, or an empty string on success. The offset has to be where the enum
  // starts, so it depends on the field order and on which optionals are none. The index is copied
  // in the machine's own byte order, which matches the encoding on a little-endian host.
  auto with_index = [](auto value, std::size_t offset, std::uint32_t index) {
    auto bytes = to_binary(value);
    std::memcpy(bytes.data() + offset, &index, 4);
    std::span<const std::uint8_t> cursor = bytes;
    const auto r = read_binary<decltype(value)>(cursor);
    return r ? std::string() : r.error();
  };
  // Battery with no optionals: four none tags, then the condition.
  EXPECT_EQ(with_index(BatteryHealthSnapshot{}, 4, 4), "");
  // Each enum is tried at its last valid index and at the next one, so adding a variant means
  // changing both numbers and the count in the message.
  EXPECT_EQ(with_index(BatteryHealthSnapshot{}, 4, 5),
            "invalid value: integer `5`, expected variant index 0 <= i < 5");
  // Disk with empty texts: two lengths and the size, then the status.
  EXPECT_EQ(with_index(DiskHealthSnapshot{}, 24, 4), "");
  EXPECT_EQ(with_index(DiskHealthSnapshot{}, 24, 5),
            "invalid value: integer `5`, expected variant index 0 <= i < 5");
  // Device with empty texts and no battery: two lengths, the tag, then the type.
  EXPECT_EQ(with_index(BluetoothDeviceBattery{}, 17, 5), "");
  EXPECT_EQ(with_index(BluetoothDeviceBattery{}, 17, 6),
            "invalid value: integer `6`, expected variant index 0 <= i < 6");
}

TEST(HostHealthBinary, DamagedNestedOptionalFails) {
  auto bytes = to_binary(testing::full_boot_session());
  // Tag of previous_shutdown: after the boot id option and two present u64 options.
  const std::size_t tag = 1 + 8 + 36 + 9 + 9;
  // Stops the test if the layout has moved, because changing some other byte would make the two
  // errors below meaningless. The sum comes to 63.
  ASSERT_EQ(bytes[tag], 1);
  // An optional's tag may be 0 or 1; 2 must be refused rather than taken as present.
  bytes[tag] = 2;
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_binary<BootSessionSnapshot>(cursor).error(), "tag for enum is not valid, found 2");
  // Cuts the data just before the tag, so the first three fields still decode and the reader runs
  // out at the fourth.
  bytes.resize(tag);
  // The cursor has to be set again: the failed read has moved it, and it still spans the old
  // length.
  cursor = bytes;
  EXPECT_EQ(read_binary<BootSessionSnapshot>(cursor).error(), "io error: unexpected end of file");
}

// Checks the compact text in two ways: against the exact expected string, and by a scan that
// follows the quotes and rejects blanks outside them. The detail contains spaces, an escaped quote
// and an escaped newline, so the scan has to tell content from layout.
TEST(RebootCauseCompact, WritesNoWhitespaceOutsideStrings) {
  const RebootCauseSnapshot cause = testing::full_reboot_cause();
  const std::string text = to_json_text(cause, JsonLayout::Compact);
  EXPECT_EQ(
      text,
      R"({"source":"diagnostics","code":"panic",)"
      R"("detail":"kernel panic: \"watchdog\"\nsee log","observed_at_millis":1700000000123})");
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string && c == '\\') {
      // Skips the escaped character too; otherwise the \" before watchdog would look like the end
      // of the string and the spaces after it would be reported.
      ++i;
      continue;
    }
    // Toggled before the check, so a closing quote is itself tested as being outside, which passes
    // because it is no blank.
    if (c == '"') in_string = !in_string;
    if (!in_string) {
      EXPECT_TRUE(c != ' ' && c != '\n' && c != '\t') << "at " << i;
    }
  }
  // An absent record is written as a bare null, while absent fields inside a present record keep
  // their keys with null.
  EXPECT_EQ(to_json_text(std::optional<RebootCauseSnapshot>{}, JsonLayout::Compact), "null");
  EXPECT_EQ(to_json_text(std::optional<RebootCauseSnapshot>{RebootCauseSnapshot{"s", {}, "d", {}}},
                         JsonLayout::Compact),
            R"({"source":"s","code":null,"detail":"d","observed_at_millis":null})");
}

// No writer drops a key for a none, zero or empty value, and a battery level of 0 stays 0 rather
// than null. The two routes order keys differently: to_json_text follows the declared field order,
// while a document from to_json_value prints its keys alphabetically.
TEST(HostHealthJson, WritersKeepEveryKey) {
  EXPECT_EQ(to_json_text(NetworkInterfaceSnapshot{}, JsonLayout::Compact),
            R"({"name":"","mac_address":"","receive_bps":0,"send_bps":0,"is_up":false})");
  EXPECT_EQ(to_json_text(BluetoothDeviceBattery{"", "", 0, BluetoothDeviceType::GameController},
                         JsonLayout::Compact),
            R"({"name":"","address":"","battery_percent":0,"device_type":"game-controller"})");
  EXPECT_EQ(print_json(to_json_value(disk("d", "m", 1, DiskHealthStatus::NotSupported))),
            R"({"available_spare_percent":null,"device_identifier":"d","media_errors":null,)"
            R"("model":"m","percentage_used":null,"power_cycles":null,"power_on_hours":null,)"
            R"("status":"not-supported","temperature_celsius":null,"total_size_bytes":1})");
  // With no layout argument the text is indented by two spaces per level.
  EXPECT_EQ(to_json_text(BootSessionSnapshot{}),
            "{\n  \"boot_id\": null,\n  \"boot_time_millis\": null,\n"
            "  \"host_uptime_millis\": null,\n  \"previous_shutdown\": null\n}");
  EXPECT_EQ(
      print_json(to_json_value(ThermalForecast{})),
      R"({"minutes_to_throttle":null,"state":"nominal","top_contributor_entity_id":null,)"
      R"("top_contributor_label":null,"top_contributor_pid":null,"trend_celsius_per_min":0.0})");
}

TEST(HostHealthReader, RoundTripsThroughText) {
  const ThermalForecast forecast{12.5f, 0.75f, ThermalState::Critical, "app:x", 4242u, "X"};
  const BluetoothDeviceBattery mouse{"MX", "D4:3A", 57, BluetoothDeviceType::Mouse};
  // Runs every record through both layouts, since the reader must not depend on whitespace.
  for (const auto layout : {JsonLayout::Indented, JsonLayout::Compact}) {
    EXPECT_EQ(from_json_text<DiskHealthSnapshot>(to_json_text(testing::full_disk(), layout)),
              testing::full_disk());
    EXPECT_EQ(
        from_json_text<BatteryHealthSnapshot>(to_json_text(testing::full_battery_health(), layout)),
        testing::full_battery_health());
    EXPECT_EQ(
        from_json_text<BootSessionSnapshot>(to_json_text(testing::full_boot_session(), layout)),
        testing::full_boot_session());
    EXPECT_EQ(from_json_text<ThermalForecast>(to_json_text(forecast, layout)), forecast);
    EXPECT_EQ(from_json_text<BluetoothDeviceBattery>(to_json_text(mouse, layout)), mouse);
    // The outer parentheses around the expected record are needed: the preprocessor does not treat
    // braces as grouping, so the commas would otherwise split the macro's arguments.
    EXPECT_EQ(from_json_text<NetworkInterfaceSnapshot>(
                  to_json_text(NetworkInterfaceSnapshot{"lo", "", 1, 2, true}, layout)),
              (NetworkInterfaceSnapshot{"lo", "", 1, 2, true}));
  }
}

// Absent optional keys read as none, and keys may come in any order. A record may also be given as
// an array in field order, and for the boot session and reboot cause such an array may stop early
// as long as only optionals are missing: ["b",5] sets the id and the boot time, and ["s","c","d"]
// leaves out the time.
TEST(HostHealthReader, AbsentKeysAndShortArrays) {
  EXPECT_EQ(from_json_text<BootSessionSnapshot>("{}"), BootSessionSnapshot{});
  EXPECT_EQ(from_json_text<BootSessionSnapshot>("[]"), BootSessionSnapshot{});
  EXPECT_EQ(from_json_text<BootSessionSnapshot>(R"(["b",5])"),
            (BootSessionSnapshot{"b", 5, std::nullopt, std::nullopt}));
  // The short-array rule also holds one level down: the inner array has three of the reboot
  // cause's four elements.
  EXPECT_EQ(from_json_text<BootSessionSnapshot>(R"([null,null,7,["s",null,"d"]])"),
            (BootSessionSnapshot{std::nullopt, std::nullopt, 7,
                                 RebootCauseSnapshot{"s", std::nullopt, "d", std::nullopt}}));
  EXPECT_EQ(from_json_text<RebootCauseSnapshot>(R"({"detail":"d","source":"s"})"),
            (RebootCauseSnapshot{"s", std::nullopt, "d", std::nullopt}));
  EXPECT_EQ(from_json_text<RebootCauseSnapshot>(R"(["s","c","d"])"),
            (RebootCauseSnapshot{"s", "c", "d", std::nullopt}));
  EXPECT_EQ(from_json_text<BatteryHealthSnapshot>(R"({"condition":"service-battery"})"),
            (battery(BatteryCondition::ServiceBattery)));
  EXPECT_EQ(from_json_text<DiskHealthSnapshot>(
                R"({"device_identifier":"a","model":"b","total_size_bytes":3,"status":"failing"})"),
            disk("a", "b", 3, DiskHealthStatus::Failing));
  EXPECT_EQ(from_json_text<BluetoothDeviceBattery>(
                R"({"name":"a","address":"b","device_type":"keyboard"})"),
            (BluetoothDeviceBattery{"a", "b", std::nullopt, BluetoothDeviceType::Keyboard}));
  // The integer 1 is accepted for a float field.
  EXPECT_EQ(from_json_text<ThermalForecast>(R"({"state":"serious","trend_celsius_per_min":1})"),
            forecast(std::nullopt, 1.0f, ThermalState::Serious));
  // Unknown keys are skipped in every record.
  EXPECT_EQ(
      from_json_text<NetworkInterfaceSnapshot>(
          R"({"name":"lo","mtu":65536,"mac_address":"","receive_bps":1,"send_bps":2,"is_up":true})"),
      (NetworkInterfaceSnapshot{"lo", "", 1, 2, true}));
  // The unknown key holds a nested object, which has to be skipped whole for the detail after it
  // to be found.
  EXPECT_EQ(from_json_text<RebootCauseSnapshot>(R"({"source":"s","x":{"y":[]},"detail":"d"})"),
            (RebootCauseSnapshot{"s", std::nullopt, "d", std::nullopt}));
}

// JSON has no form for NaN or infinity, so the writer puts null. On the way back an optional float
// becomes none, losing the difference from an absent value, while a required one is refused.
TEST(HostHealthReader, NonFiniteFloats) {
  ThermalForecast f = forecast(std::numeric_limits<float>::quiet_NaN(), 2.0f, ThermalState::Fair);
  const auto back = from_json_text<ThermalForecast>(to_json_text(f));
  // Must come first and stop the test on failure, because the next lines read through the result.
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->minutes_to_throttle, std::nullopt);
  EXPECT_EQ(back->trend_celsius_per_min, 2.0f);
  f.trend_celsius_per_min = std::numeric_limits<float>::infinity();
  EXPECT_EQ(read_error<ThermalForecast>(to_json_text(f)), "invalid type: null, expected f32");
  BatteryHealthSnapshot hot = battery(BatteryCondition::Good);
  hot.health_percent = std::numeric_limits<float>::infinity();
  EXPECT_EQ(from_json_text<BatteryHealthSnapshot>(to_json_text(hot)),
            battery(BatteryCondition::Good));
}

// Pins the exact error texts. A missing key is named in declared order, so a disk with just its
// identifier reports the model even though size and status are absent too. Variant names are
// case-sensitive, and numbers are checked against the field's width, so 256 and -1 both fail as
// u8.
TEST(HostHealthReader, Errors) {
  const struct {
    // In arrays the reported length is the position of the first element that could not be filled.
    // The reboot cause ["s"] gives 2, not 1, because the absent code is taken as none and the
    // detail at position 2 is what fails. Disk, battery and Bluetooth records are stricter: their
    // optionals may be absent as keys but not as array elements, so nine of ten disk elements fail
    // although the tenth is optional. An element too many is reported as trailing characters.
    std::string message;
    std::string_view expected;
  } cases[] = {
      {read_error<RebootCauseSnapshot>("[]"),
       "invalid length 0, expected struct RebootCauseSnapshot with 4 elements"},
      {read_error<RebootCauseSnapshot>(R"(["s"])"),
       "invalid length 2, expected struct RebootCauseSnapshot with 4 elements"},
      {read_error<RebootCauseSnapshot>(R"(["s","c"])"),
       "invalid length 2, expected struct RebootCauseSnapshot with 4 elements"},
      {read_error<RebootCauseSnapshot>(R"({"source":"s","code":"c"})"), "missing field `detail`"},
      {read_error<BootSessionSnapshot>(R"([null,null,null,null,null])"), "trailing characters"},
      {read_error<BootSessionSnapshot>(R"({"previous_shutdown":{"source":"s"}})"),
       "missing field `detail`"},
      {read_error<BootSessionSnapshot>("3"),
       "invalid type: integer `3`, expected struct BootSessionSnapshot"},
      {read_error<DiskHealthSnapshot>(
           R"({"device_identifier":"a","model":"b","status":"healthy"})"),
       "missing field `total_size_bytes`"},
      {read_error<DiskHealthSnapshot>(R"({"device_identifier":"a"})"), "missing field `model`"},
      {read_error<DiskHealthSnapshot>(R"(["a","b",1,"healthy",null,null,null,null,null])"),
       "invalid length 9, expected struct DiskHealthSnapshot with 10 elements"},
      {read_error<DiskHealthSnapshot>(
           R"({"device_identifier":"a","model":"b","total_size_bytes":3,"status":"Warning"})"),
       "unknown variant `Warning`, expected one of `unknown`, `healthy`, `warning`, `failing`, "
       "`not-supported`"},
      {read_error<DiskHealthSnapshot>(
           R"({"device_identifier":"a","model":"b","total_size_bytes":3,"status":"healthy",)"
           R"("percentage_used":256})"),
       "invalid value: integer `256`, expected u8"},
      {read_error<DiskHealthSnapshot>(
           R"({"device_identifier":"a","model":"b","total_size_bytes":3,"status":"healthy",)"
           R"("available_spare_percent":-1})"),
       "invalid value: integer `-1`, expected u8"},
      {read_error<BatteryHealthSnapshot>(R"({"condition":"Good"})"),
       "unknown variant `Good`, expected one of `unknown`, `good`, `fair`, `poor`, "
       "`service-battery`"},
      {read_error<BatteryHealthSnapshot>(R"({"cycle_count":1})"), "missing field `condition`"},
      {read_error<BatteryHealthSnapshot>(R"([null,null,null,null,"good"])"),
       "invalid length 5, expected struct BatteryHealthSnapshot with 6 elements"},
      {read_error<BluetoothDeviceBattery>(
           R"({"name":"a","address":"b","battery_percent":256,"device_type":"mouse"})"),
       "invalid value: integer `256`, expected u8"},
      {read_error<BluetoothDeviceBattery>(R"(["a","b"])"),
       "invalid length 2, expected struct BluetoothDeviceBattery with 4 elements"},
      {read_error<BluetoothDeviceBattery>(R"(["a","b",null])"),
       "invalid length 3, expected struct BluetoothDeviceBattery with 4 elements"},
      {read_error<BluetoothDeviceBattery>(R"({"name":"a","address":"b","device_type":"Mouse"})"),
       "unknown variant `Mouse`, expected one of `other`, `keyboard`, `mouse`, `trackpad`, "
       "`headphones`, `game-controller`"},
      {read_error<NetworkInterfaceSnapshot>(
           R"({"name":"lo","mac_address":null,"receive_bps":1,"send_bps":2,"is_up":true})"),
       "invalid type: null, expected a string"},
      {read_error<NetworkInterfaceSnapshot>(R"({"name":"lo","mac_address":"","receive_bps":1})"),
       "missing field `send_bps`"},
      {read_error<NetworkInterfaceSnapshot>(R"(["lo","",1,2])"),
       "invalid length 4, expected struct NetworkInterfaceSnapshot with 5 elements"},
      {read_error<ThermalForecast>(R"({"state":"fair"})"), "missing field `trend_celsius_per_min`"},
      {read_error<ThermalForecast>(R"([null,1])"),
       "invalid length 2, expected struct ThermalForecast with 6 elements"},
      {read_error<ThermalForecast>(
           R"({"trend_celsius_per_min":1,"state":"fair","top_contributor_pid":-3})"),
       "invalid value: integer `-3`, expected u32"},
  };
  // The messages were collected while the table was built, so this loop only compares, and one
  // mismatch does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

}  // namespace
}  // namespace halvern_model
