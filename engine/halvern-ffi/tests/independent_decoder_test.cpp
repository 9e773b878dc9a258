// Bytes the codec writes, read by a separate decoder written in Python with nothing but
// the struct module: the two sides agree on every byte without sharing any code.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "halvern/ffi/records.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_ffi {
namespace {

using nlohmann::json;

// Proves the wire format from outside C++: a value is lowered to bytes, saved to a temporary file
// and handed to a Python script, whose JSON output is compared with what the test expects. Each
// test builds its value and the expected JSON side by side, then goes through the one helper.
// Floats travel as hex bit patterns and other numbers as plain JSON numbers. A run that cannot
// start yields a null JSON value, so the caller's comparison against an object fails too.
template <class T>
json decode_in_python(const char* kind, const T& value) {
  halvern_platform::testing::TempTree tree;
  const auto bytes = lower(value).value();
  tree.write("value.bin", std::string(bytes.begin(), bytes.end()));
  halvern_platform::SystemCommandRunner runner;
  const auto out =
      runner.run({.argv = {HALVERN_PYTHON3, halvern_platform::testing::beside_this_binary(HALVERN_FFI_TESTS_DIR "/independent_decoder.py"), kind,
                           tree.at("value.bin")},
                  .timeout = std::chrono::seconds(60)});
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
  // function that returns json.
  EXPECT_TRUE(out) << (out ? "" : out.error().message);
  if (!out) return nullptr;
  EXPECT_TRUE(out->status.success()) << out->status.text() << "\n" << out->stderr_text;
  // With exceptions off, malformed output becomes a discarded value that equals no expected
  // object, so the test fails instead of throwing.
  return json::parse(out->stdout_text, nullptr, false);
}

// Bit patterns tell -0.0f from 0.0f and avoid any decimal rounding: 1.0f gives "3f800000".
std::string bits(float v) {
  return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(v));
}
std::string bits(double v) {
  return fmt::format("{:016x}", std::bit_cast<std::uint64_t>(v));
}

TEST(IndependentDecoder, CoreLoad) {
  const json decoded = decode_in_python(
      "CoreLoad", halvern_model::CoreLoad{7, -0.0f, halvern_model::CoreKind::Efficiency});
  // Only the sign bit of -0.0f is set, hence "80000000"; comparing as numbers would accept a lost
  // sign.
  EXPECT_EQ(decoded, json({{"index", 7}, {"percent", "80000000"}, {"kind", "Efficiency"}}));
}

TEST(IndependentDecoder, RuntimeLagMetrics) {
  halvern_model::RuntimeLagMetrics metrics;
  json expected = json::object();
  // The counter gives each field its own value, so two fields of one type that trade places no
  // longer match.
  std::uint32_t n = 1;
  halvern_model::detail::for_each_field<halvern_model::RuntimeLagMetrics>([&](const auto& field) {
    using M = typename std::remove_cvref_t<decltype(field)>::member_type;
    const std::string name(field.name);
    if constexpr (std::same_as<M, float> || std::same_as<M, double>) {
      // 0.1 has no exact binary form, so the low mantissa bits are in use: for n = 1 a float is
      // 3f8ccccd and a double 3ff199999999999a.
      metrics.*(field.member) = static_cast<M>(n) + static_cast<M>(0.1);
      expected[name] = bits(metrics.*(field.member));
    } else if constexpr (std::same_as<M, std::uint64_t>) {
      // Sets bits above the low 32, so a value cut to 32 bits is noticed: n = 3 gives
      // 0x0000030000000003.
      metrics.*(field.member) = (std::uint64_t{n} << 40) | n;
      expected[name] = metrics.*(field.member);
    } else {
      // The remainder keeps the product within 32 bits, at most 199 * 0x01000000 = 0xC7000000.
      metrics.*(field.member) = 0x0100'0000u * (n % 200) + n;
      expected[name] = metrics.*(field.member);
    }
    ++n;
  });
  // JSON keys are unique, so a repeated name, like an added or removed field, changes this count.
  ASSERT_EQ(expected.size(), 37u);
  EXPECT_EQ(decode_in_python("RuntimeLagMetrics", metrics), expected);
}

TEST(IndependentDecoder, DiagnosticsEvent) {
  using namespace halvern_diagnostics;
  // Both numbers need more than 32 bits and differ by 123, so swapping them shows. The message and
  // the path hold multi-byte UTF-8, where byte and character counts differ.
  const DiagnosticsEvent event =
      DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::AdapterVsCode,
                                "adapter-refresh-failed",
                                "Workspace scan failed \xE2\x80\x94 retrying.")
          .sequence(1'765'000'000'123ull)
          .adapter("vscode")
          .timestamp_millis(1'765'000'000'000ull)
          .field("error", "timed out")
          .field("path", "/home/u/caf\xC3\xA9")
          .sensitive(true)
          .build();
  // The id was never set and is an empty text, while the unset entity_id and capability are absent
  // and decode to null.
  const json expected = {
      {"id", ""},
      {"timestamp_millis", 1'765'000'000'000ull},
      {"level", "Warn"},
      {"subsystem", "AdapterVsCode"},
      {"event_type", "adapter-refresh-failed"},
      {"sequence", 1'765'000'000'123ull},
      {"entity_id", nullptr},
      {"adapter", "vscode"},
      {"capability", nullptr},
      {"message", "Workspace scan failed \xE2\x80\x94 retrying."},
      {"fields", json::array({{{"key", "error"}, {"value", "timed out"}},
                              {{"key", "path"}, {"value", "/home/u/caf\xC3\xA9"}}})},
      {"sensitive", true}};
  EXPECT_EQ(decode_in_python("DiagnosticsEvent", event), expected);
}

}  // namespace
}  // namespace halvern_ffi
