// Reading what the application sends: every fault ends the lift with its exact text.
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ffi/codec.h"
#include "halvern/ffi/records.h"
#include "support.h"

namespace halvern_ffi {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using testing::hex;

// Feeds hand-written byte sequences to the lifting functions and compares the exact error text,
// the error kind or the accepted value. The helper here folds a lift into one string, with
// "(accepted)" for success, so input that is wrongly accepted shows up as an ordinary text
// mismatch. Most cases use strict booleans through lift_argument, while later tests pass the
// policy themselves. The last checks read from a cursor instead of a whole buffer, where bytes may
// remain after the value and a failed read must not move the cursor.
template <class T>
std::string lift_error(const std::vector<std::uint8_t>& bytes) {
  const auto value = lift_argument<T>(bytes);
  return value ? std::string("(accepted)") : value.error();
}

// An event whose level position sits at bytes 12 to 15 (empty id, then the time).
std::vector<std::uint8_t> event_with_level(const std::vector<std::uint8_t>& level) {
  auto bytes = lower(DiagnosticsEvent{}).value();
  // Overwrites in place, so level must be exactly four bytes: fewer leave part of the old
  // position, more run into the next field.
  std::copy(level.begin(), level.end(), bytes.begin() + 12);
  return bytes;
}

TEST(LiftErrors, EdgeCases) {
  const RuntimeCollectionSettingsInput settings{true, true, 1, 2, 3, 4, 5};
  // Starts from a valid encoding, so the two added bytes are the only fault and the expected
  // leftover count is 2.
  auto settings_and_two = lower(settings).value();
  settings_and_two.push_back(0);
  settings_and_two.push_back(0);
  auto settings_bad_bool = lower(settings).value();
  // The two booleans take one byte each at the front, so index 1 is the second of them.
  settings_bad_bool[1] = 2;

  struct Case {
    const char* what;
    std::string error;
    std::string expected;
  };
  // The first fault met in reading order decides the text. "kind 9 and a byte" reports the bad
  // case and not the leftover byte, because leftovers are counted only after a complete value.
  // "count 5, two texts" reads 1 + 2 bytes of text, then finds 0 of the 4 length bytes for the
  // third. In "subsystem 17", 00 is an absent level, 01 a present subsystem and 00 00 00 11 its
  // position. A length of 80 00 00 00 is negative as a signed number and is refused before the
  // remaining bytes are counted.
  const std::vector<Case> cases = {
      {"empty UiLagMetrics", lift_error<UiLagMetrics>({}),
       "not enough bytes remaining in buffer (0 < 8)"},
      {"empty DiagnosticsQuery", lift_error<DiagnosticsQuery>({}),
       "not enough bytes remaining in buffer (0 < 4)"},
      {"empty optional text", lift_error<std::optional<std::string>>({}),
       "not enough bytes remaining in buffer (0 < 1)"},
      {"level 0", lift_error<DiagnosticsEvent>(event_with_level(hex("00 00 00 00"))),
       "Invalid DiagnosticsLevel enum value: 0"},
      {"level 6", lift_error<DiagnosticsEvent>(event_with_level(hex("00 00 00 06"))),
       "Invalid DiagnosticsLevel enum value: 6"},
      {"level -1", lift_error<DiagnosticsEvent>(event_with_level(hex("ff ff ff ff"))),
       "Invalid DiagnosticsLevel enum value: -1"},
      {"subsystem 17", lift_error<DiagnosticsQuery>(hex("00 00 00 01 00 01 00 00 00 11 00 00 00")),
       "Invalid DiagnosticsSubsystem enum value: 17"},
      {"minimum_level tag 2", lift_error<DiagnosticsQuery>(hex("00 00 00 01 02 00 00 00 01")),
       "unexpected tag byte for Option"},
      {"negative text length", lift_error<std::optional<std::string>>(hex("01 80 00 00 00")),
       "out of range integral type conversion attempted"},
      {"negative count", lift_error<std::vector<std::string>>(hex("ff ff ff fe")),
       "out of range integral type conversion attempted"},
      {"length 5, 3 bytes", lift_error<std::optional<std::string>>(hex("01 00 00 00 05 61 62 63")),
       "not enough bytes remaining in buffer (3 < 5)"},
      {"text C3 28", lift_error<std::optional<std::string>>(hex("01 00 00 00 02 c3 28")),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"lone C3 after two", lift_error<std::optional<std::string>>(hex("01 00 00 00 03 61 62 c3")),
       "incomplete utf-8 byte sequence from index 2"},
      {"settings and two bytes", lift_error<RuntimeCollectionSettingsInput>(settings_and_two),
       "junk data left in buffer after lifting (count: 2)"},
      {"settings boolean 2", lift_error<RuntimeCollectionSettingsInput>(settings_bad_bool),
       "unexpected byte for Boolean"},
      {"kind 9 and a byte", lift_error<CapabilityKind>(hex("00 00 00 09 00")),
       "Invalid CapabilityKind enum value: 9"},
      {"kind 0", lift_error<CapabilityKind>(hex("00 00 00 00")),
       "Invalid CapabilityKind enum value: 0"},
      {"state 6", lift_error<CapabilityState>(hex("00 00 00 06")),
       "Invalid CapabilityState enum value: 6"},
      {"kind short", lift_error<CapabilityKind>(hex("00 00 08")),
       "not enough bytes remaining in buffer (3 < 4)"},
      {"count 5, two texts",
       lift_error<std::vector<std::string>>(hex("00 00 00 05 00 00 00 01 78 00 00 00 02 79 7a")),
       "not enough bytes remaining in buffer (0 < 4)"},
      {"optional u64 short", lift_error<std::optional<std::uint64_t>>(hex("01 00 00 00")),
       "not enough bytes remaining in buffer (3 < 8)"},
      {"whole text not UTF-8", lift_error<std::string>(hex("61 ff")),
       "invalid utf-8 sequence of 1 bytes from index 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;
}

TEST(LiftErrors, AcceptedEdgeValues) {
  // The counter is a uint8_t because a wider one would be a narrowing conversion inside the braces
  // below.
  for (std::uint8_t level = 1; level <= 5; ++level) {
    const auto event = lift_argument<DiagnosticsEvent>(event_with_level({0, 0, 0, level}));
    ASSERT_TRUE(event) << event.error();
    // Wire positions start at 1 and the enumerators at 0, so position 5 must give enumerator value
    // 4.
    EXPECT_EQ(static_cast<int>(event->level), level - 1);
  }
  EXPECT_EQ(lift_argument<std::vector<std::string>>(hex("00 00 00 00")),
            std::vector<std::string>{});
  // A text that is the whole argument has no length prefix, so an empty buffer is a valid empty
  // text and not a short read.
  EXPECT_EQ(lift_argument<std::string>({}), "");
  // Tag 01 followed by length 0 is a present, empty text, which differs from an absent one.
  EXPECT_EQ(lift_argument<std::optional<std::string>>(hex("01 00 00 00 00")), std::string());
  EXPECT_EQ(lift_argument<std::string>(hex("c3 a9")), "\xC3\xA9");
  // 8 is the highest position accepted; 9 is refused in the cases above.
  EXPECT_EQ(lift_argument<CapabilityKind>(hex("00 00 00 08")), CapabilityKind::EndpointSecurity);
}

TEST(LiftErrors, Utf8FaultsFollowTheMaximalSubpartRule) {
  struct Case {
    const char* bytes;
    const char* expected;
  };
  // The reported length covers the bytes that could still begin a valid character. In e2 82 28 the
  // first two can and 28 breaks them, giving 2; in ed a0 80 the a0 is already impossible after ed,
  // giving 1. "Incomplete" is for text that ends while the sequence so far is valid. In e2 82 ac
  // 80 the first three bytes form a whole character, so the stray 80 is at index 3.
  const std::vector<Case> cases = {
      {"c3 28", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"e2 82 28", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ed a0 80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"f4 90", "invalid utf-8 sequence of 1 bytes from index 0"},     // above U+10FFFF
      {"c0 80", "invalid utf-8 sequence of 1 bytes from index 0"},     // overlong
      {"f0 9f 98 28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"61 62 c3", "incomplete utf-8 byte sequence from index 2"},
      {"61 f0 9f 98", "incomplete utf-8 byte sequence from index 1"},
      {"e2 82 ac 80", "invalid utf-8 sequence of 1 bytes from index 3"},
  };
  for (const auto& c : cases) {
    const auto text = hex(c.bytes);
    // Wraps the text as a present optional: tag 01, then a four-byte length. For c3 28 the buffer
    // becomes 01 00 00 00 02 c3 28, yet the expected index still counts from the start of the
    // text.
    auto nested = hex("01 00 00 00 00");
    // Filling only the lowest length byte is enough, as no text here is longer than four bytes.
    nested[4] = static_cast<std::uint8_t>(text.size());
    nested.insert(nested.end(), text.begin(), text.end());
    EXPECT_EQ(lift_error<std::optional<std::string>>(nested), c.expected) << c.bytes;
  }
}

TEST(LiftErrors, LenientBooleansForTheApplication) {
  // Two booleans, 02 and ff, then one eight-byte number holding 1 and 32 zero bytes for the other
  // four numbers, 42 bytes in all.
  const auto bytes = hex("02 ff 00 00 00 00 00 00 00 01 x32:00");
  EXPECT_EQ(lift_argument<RuntimeCollectionSettingsInput>(bytes).error(),
            "unexpected byte for Boolean");
  // Under the lenient policy both 02 and ff read as true, and each still takes one byte, so the
  // number after them stays aligned and reads as 1.
  const auto lenient = lift<RuntimeCollectionSettingsInput>(bytes, BoolPolicy::Lenient);
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_TRUE(lenient->full_collection);
  EXPECT_TRUE(lenient->adaptive_cadence);
  EXPECT_EQ(lenient->active_tick_millis, 1u);
  // The policy touches booleans only: a bad tag is refused either way.
  EXPECT_EQ(lift<std::optional<std::uint64_t>>(hex("02"), BoolPolicy::Lenient).error(),
            "unexpected tag byte for Option");
}

// The detailed forms carry the same text as lift and read, and the fault's kind.
TEST(LiftErrors, DetailedFormsGiveTheKindBesideTheSameText) {
  const auto settings_bad_bool = [] {
    auto bytes = lower(RuntimeCollectionSettingsInput{}).value();
    // Index 0 is the first boolean, full_collection, which the lenient check further down reads
    // back.
    bytes[0] = 2;
    return bytes;
  }();
  struct Case {
    const char* what;
    std::expected<bool, CodecError> detailed;  // false when accepted
    std::string text;
    CodecErrorKind kind;
  };
  // Drops the lifted value and keeps the error, so that lifts of different types fit in one table.
  const auto lifted = [](auto value) -> std::expected<bool, CodecError> {
    if (!value) return std::unexpected(value.error());
    return false;
  };
  const auto strict = BoolPolicy::Strict;
  const std::vector<Case> cases = {
      {"short u64", lifted(lift_detailed<std::optional<std::uint64_t>>(hex("01 00"), strict)),
       "not enough bytes remaining in buffer (1 < 8)", CodecErrorKind::NotEnoughBytes},
      {"leftover", lifted(lift_detailed<CapabilityKind>(hex("00 00 00 01 00"), strict)),
       "junk data left in buffer after lifting (count: 1)", CodecErrorKind::LeftoverBytes},
      {"tag 2", lifted(lift_detailed<std::optional<std::string>>(hex("02"), strict)),
       "unexpected tag byte for Option", CodecErrorKind::BadTag},
      {"kind 0", lifted(lift_detailed<CapabilityKind>(hex("00 00 00 00"), strict)),
       "Invalid CapabilityKind enum value: 0", CodecErrorKind::BadEnumIndex},
      {"boolean 2",
       lifted(lift_detailed<RuntimeCollectionSettingsInput>(settings_bad_bool, strict)),
       "unexpected byte for Boolean", CodecErrorKind::BadBoolean},
      {"negative count",
       lifted(lift_detailed<std::vector<std::string>>(hex("80 00 00 00"), strict)),
       "out of range integral type conversion attempted", CodecErrorKind::NegativeLength},
      {"nested text ff",
       lifted(lift_detailed<std::optional<std::string>>(hex("01 00 00 00 01 ff"), strict)),
       "invalid utf-8 sequence of 1 bytes from index 0", CodecErrorKind::InvalidUtf8},
      {"whole text ff", lifted(lift_detailed<std::string>(hex("61 ff"), strict)),
       "invalid utf-8 sequence of 1 bytes from index 1", CodecErrorKind::InvalidUtf8},
  };
  for (const auto& c : cases) {
    // Tests whether a value is present, not the bool inside, so an accepted lift fails here even
    // though it holds false. It must stop the test, because error() may not be called on a result
    // that holds a value.
    ASSERT_FALSE(c.detailed) << c.what;
    EXPECT_EQ(c.detailed.error().kind, c.kind) << c.what;
    EXPECT_EQ(c.detailed.error().text, c.text) << c.what;
  }
  // Lenient reads take the same boolean byte as true.
  EXPECT_TRUE(lift_detailed<RuntimeCollectionSettingsInput>(settings_bad_bool, BoolPolicy::Lenient)
                  .value()
                  .full_collection);

  // read_detailed leaves the cursor where it was on failure, and past the value otherwise.
  const auto bytes = hex("00 00 00 01 78 00 00 00 05 79");
  // The span only views the bytes, so they need a named vector that outlives the cursor.
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_detailed<std::string>(cursor, strict), std::string("x"));
  // The first text took 4 length bytes and 1 character of the 10, leaving 5.
  EXPECT_EQ(cursor.size(), 5u);
  // Reads the length 5 from four bytes and then has only one byte left, hence (1 < 5).
  const auto short_text = read_detailed<std::string>(cursor, strict);
  ASSERT_FALSE(short_text);
  EXPECT_EQ(short_text.error(), (CodecError{CodecErrorKind::NotEnoughBytes,
                                            "not enough bytes remaining in buffer (1 < 5)"}));
  // Still 5 and not 1: the length bytes already read are given back.
  EXPECT_EQ(cursor.size(), 5u);
}

TEST(LiftErrors, FailedReadLeavesCursorUnchanged) {
  // Count 2, a complete "x", then a text that claims 5 bytes and has 1. The failure comes after
  // one good item, so the cursor has to return over the count and that item to all 14 bytes.
  const auto bytes = hex("00 00 00 02 00 00 00 01 78 00 00 00 05 79");
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_FALSE(read<std::vector<std::string>>(cursor, BoolPolicy::Strict));
  EXPECT_EQ(cursor.size(), bytes.size());
}

}  // namespace
}  // namespace halvern_ffi
