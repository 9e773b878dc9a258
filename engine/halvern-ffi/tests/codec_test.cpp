// Writing and reading values: the worked byte vectors, exact sizes, and round trips of
// every interface record.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ffi/codec.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "support.h"

namespace halvern_ffi {
namespace {

using namespace halvern_model;
using testing::filled;
using testing::for_each_type;
using testing::hex;
using testing::to_hex;

// Encodes a value and returns its bytes as hex text for comparison with a worked example. A failed
// encoding is reported here and yields an empty text, so the result is not dereferenced and the
// test can go on.
template <class T>
std::string lowered_hex(const T& value) {
  auto bytes = lower(value);
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes ? to_hex(*bytes) : std::string();
}

TEST(CodecGolden, WorkedExamples) {
  // Numbers are big-endian: 3 in four bytes, then 12.5f as 41 48 00 00. An enumeration is written
  // as its position counted from 1, so Performance is 2 and Efficiency 3.
  EXPECT_EQ(lowered_hex(CoreLoad{3, 12.5f, CoreKind::Performance}),
            "00 00 00 03 41 48 00 00 00 00 00 02");
  EXPECT_EQ(lowered_hex(CoreLoad{3, 12.5f, CoreKind::Efficiency}),
            "00 00 00 03 41 48 00 00 00 00 00 03");
  // The time 1000 is 03 e8 in eight bytes, RunStart is position 1, and the text carries its length
  // 3 in four bytes before its characters.
  EXPECT_EQ(lowered_hex(SessionMarker{1000, SessionMarkerKind::RunStart, "run"}),
            "00 00 00 00 00 00 03 e8 00 00 00 01 00 00 00 03 72 75 6e");
  RebootCauseSnapshot cause;
  cause.source = "log";
  EXPECT_EQ(lowered_hex(cause), "00 00 00 03 6c 6f 67 00 00 00 00 00 00");
  // An optional starts with a tag byte: 00 alone when absent, 01 followed by the value when
  // present.
  EXPECT_EQ(lowered_hex(std::optional<std::string>{}), "00");
  EXPECT_EQ(lowered_hex(std::optional<std::string>{"ab"}), "01 00 00 00 02 61 62");
  EXPECT_EQ(lowered_hex(std::vector<std::string>{"x", "yz"}),
            "00 00 00 02 00 00 00 01 78 00 00 00 02 79 7a");
  // A text lowered on its own has no length in front, unlike a text inside a record, optional or
  // sequence. An empty one therefore gives no bytes at all.
  EXPECT_EQ(lowered_hex(std::string("ab")), "61 62");
  EXPECT_EQ(lowered_hex(std::string()), "");
  EXPECT_EQ(lowered_hex(JsonQueryResult{.json = "{}"}), "01 00 00 00 02 7b 7d 00");
  // The limit 200 is c8; tag 01 and position 4 are the Warn level; 00 is an absent optional.
  // "tick" follows with its tag and length, then another absent optional, and the last 01 is
  // include_persisted.
  EXPECT_EQ(lowered_hex(DiagnosticsQuery{.limit = 200,
                                         .minimum_level = DiagnosticsLevel::Warn,
                                         .search = "tick",
                                         .include_persisted = true}),
            "00 00 00 c8 01 00 00 00 04 00 01 00 00 00 04 74 69 63 6b 00 01");
  EXPECT_EQ(lowered_hex(CapabilityKind::EndpointSecurity), "00 00 00 08");
  EXPECT_EQ(lowered_hex(std::optional<std::uint64_t>{1}), "01 00 00 00 00 00 00 00 01");

  // Absent and zero stay apart; the condition is position 1.
  EXPECT_EQ(lowered_hex(BatteryHealthSnapshot{}), "00 00 00 00 00 00 00 01 00");
  BatteryHealthSnapshot zeros;
  // Each present zero takes four bytes more than an absent value, so this record grows from 9 to
  // 17 bytes.
  zeros.cycle_count = 0;
  zeros.health_percent = 0.0f;
  EXPECT_EQ(lowered_hex(zeros), "01 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 00");
  // An empty hardware address is an empty text, not an absent one.
  NetworkInterfaceSnapshot lo;
  lo.name = "lo";
  lo.is_up = true;
  EXPECT_EQ(lowered_hex(lo), to_hex(hex("00 00 00 02 6c 6f 00 00 00 00 x16:00 01")));
}

// Two one-byte booleans and five eight-byte numbers make 2 + 5 * 8 = 42 bytes. 2000 appears as 07
// d0, 5000 as 13 88.
TEST(CodecGolden, RuntimeCollectionSettingsInputIs42Bytes) {
  const RuntimeCollectionSettingsInput settings{true, false, 2000, 5000, 8000, 1000, 3000};
  const auto bytes = lower(settings);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(to_hex(*bytes),
            "01 00 00 00 00 00 00 00 07 d0 00 00 00 00 00 00 13 88 00 00 00 00 00 00 1f 40 "
            "00 00 00 00 00 00 03 e8 00 00 00 00 00 00 0b b8");
  EXPECT_EQ(lift_argument<RuntimeCollectionSettingsInput>(*bytes), settings);
}

// Sizes of records with empty texts, empty sequences and absent optionals, as the
// application's decoder expects them.
TEST(CodecGolden, EmptyRecordSizes) {
  // Asks for the size without writing anything. The expected numbers depend on the fields of each
  // record, so adding or removing a field changes them.
  const auto size = [](const auto& value) { return encoded_size(value).value(); };
  EXPECT_EQ(size(SystemSnapshot{}), 221u);
  EXPECT_EQ(size(HostSnapshot{}), 136u);
  EXPECT_EQ(size(HostTrend{}), 48u);
  EntitySnapshot entity;
  // The default text would add its seven characters to the size.
  entity.signing_classification.clear();  // "unknown" by default
  EXPECT_EQ(size(entity), 214u);
  EXPECT_EQ(size(ComponentSnapshot{}), 53u);
  EXPECT_EQ(size(AdapterContextSnapshot{}), 92u);
  EXPECT_EQ(size(ProvenanceSnapshot{}), 16u);
  // Eight bytes for the time, four for the kind and four for the length of the empty text.
  EXPECT_EQ(size(SessionMarker{}), 16u);
  EXPECT_EQ(size(NetworkConnection{}), 13u);
  EXPECT_EQ(size(BinaryReputation{}), 40u);
  EXPECT_EQ(size(AggregateMetrics{}), 77u);
  EXPECT_EQ(size(FrictionBreakdown{}), 44u);
  EXPECT_EQ(size(TimelineEvent{}), 29u);
  EXPECT_EQ(size(Recommendation{}), 15u);
  EXPECT_EQ(size(AiRepoSummary{}), 28u);
  EXPECT_EQ(size(TarnelSessionSummary{}), 59u);
  EXPECT_EQ(size(CapabilitySnapshot{}), 24u);
  EXPECT_EQ(size(ThermalForecast{}), 12u);
  EXPECT_EQ(size(FanReading{}), 17u);
  EXPECT_EQ(size(BatteryHealthSnapshot{}), 9u);
  EXPECT_EQ(size(UiLagMetrics{}), 56u);
  EXPECT_EQ(size(RuntimeLagMetrics{}), 184u);
  EXPECT_EQ(size(HistoryRangeSummary{}), 50u);
  EXPECT_EQ(size(halvern_persistence::HistoryMaintenanceReport{}), 52u);
  EXPECT_EQ(size(halvern_diagnostics::DiagnosticsOverview{}), 45u);
  // Four bytes for the limit, one for each of four absent optionals and one for the boolean.
  EXPECT_EQ(size(DiagnosticsQuery{}), 9u);
  EXPECT_EQ(size(JsonQueryResult{}), 2u);
  EXPECT_EQ(size(HistoryRangeSummaryResult{}), 2u);
  EXPECT_EQ(size(HistoryPageLoadResult{}), 5u);
}

// Lowers a value, compares the length with the size computed beforehand, and lifts it back under
// both boolean policies. A failed ASSERT leaves just this helper, so the caller goes on with its
// next record. The final comparison uses ==, which a NaN would fail; bit patterns have their own
// test below.
template <class T>
void expect_round_trip(const T& value, const char* what) {
  const auto bytes = lower(value);
  ASSERT_TRUE(bytes) << what << ": " << bytes.error();
  EXPECT_EQ(bytes->size(), encoded_size(value).value()) << what;
  // Equal capacity and size show that the computed size was reserved in full: too small a
  // reservation would have made the vector grow, too large a one would leave room.
  EXPECT_EQ(bytes->capacity(), bytes->size()) << what << ": more than one exact reservation";
  for (auto policy : {BoolPolicy::Strict, BoolPolicy::Lenient}) {
    const auto back = lift<T>(*bytes, policy);
    ASSERT_TRUE(back) << what << ": " << back.error();
    EXPECT_TRUE(*back == value) << what;
  }
}

TEST(CodecRoundTrip, EveryRecordFilledAndEmpty) {
  // The type is passed as an explicit template argument. Each record is tried twice, because an
  // empty one does not reach the encoding of sequence elements or present optionals.
  const auto check = []<class T>() {
    const std::string name(record_name<T>());
    expect_round_trip(T{}, (name + " empty").c_str());
    expect_round_trip(filled<T>(1), (name + " filled").c_str());
  };
  for_each_type(SnapshotRecords{}, check);
  for_each_type(ServiceRecords{}, check);
}

TEST(CodecRoundTrip, EveryEnumerationCase) {
  for_each_type(InterfaceEnums{}, []<class E>() {
    for (std::size_t i = 0; i < enum_variant_count<E>(); ++i) {
      // Relies on the cases being numbered from 0 without gaps, so that the index converts
      // straight to a case.
      const auto value = static_cast<E>(i);
      const auto bytes = lower(value);
      ASSERT_TRUE(bytes);
      // The encoded position is one more than the C++ value. The comparison fills just the lowest
      // byte, so it holds for enumerations of up to 255 cases.
      EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 0, 0, static_cast<std::uint8_t>(i + 1)}));
      EXPECT_EQ(lift<E>(*bytes, BoolPolicy::Strict), value);
    }
  });
}

TEST(CodecRoundTrip, LargeSnapshot) {
  const SystemSnapshot snapshot = halvern_model::testing::make_snapshot(400, 6);
  const auto bytes = lower(snapshot);
  ASSERT_TRUE(bytes) << bytes.error();
  // With nested sequences the computed size has to include every inner count and length, or the
  // vector would have grown while writing.
  EXPECT_EQ(bytes->capacity(), bytes->size());
  const auto back = lift<SystemSnapshot>(*bytes, BoolPolicy::Strict);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(*back == snapshot);
}

TEST(CodecRoundTrip, FloatBitPatterns) {
  // Quiet, signalling and negative NaNs, both infinities, negative zero and the smallest
  // subnormal. Ordinary comparison would not do here: a NaN differs from itself, and -0 equals 0.
  const std::vector<std::uint32_t> f32_bits = {0x7FC0'0000u, 0x7FA0'1234u, 0xFFC0'0001u,
                                               0x7F80'0000u, 0xFF80'0000u, 0x8000'0000u,
                                               0x0000'0001u};
  const std::vector<std::uint64_t> f64_bits = {0x7FF8'0000'0000'0000ull, 0x7FF4'0000'DEAD'BEEFull,
                                               0xFFF8'0000'0000'0001ull, 0x7FF0'0000'0000'0000ull,
                                               0xFFF0'0000'0000'0000ull, 0x8000'0000'0000'0000ull};
  HostTrend trend;
  for (auto bits : f32_bits) trend.cpu_percent.push_back(std::bit_cast<float>(bits));
  const auto trend_bytes = lower(trend);
  ASSERT_TRUE(trend_bytes);
  // The second series starts after the empty first one: count, then the patterns.
  EXPECT_EQ(to_hex(std::vector<std::uint8_t>(trend_bytes->begin() + 8, trend_bytes->begin() + 12)),
            "7f c0 00 00");
  const auto trend_back = lift<HostTrend>(*trend_bytes, BoolPolicy::Strict);
  ASSERT_TRUE(trend_back);
  // Stops the test on a different length, since the loop below indexes by the expected count.
  ASSERT_EQ(trend_back->cpu_percent.size(), f32_bits.size());
  for (std::size_t i = 0; i < f32_bits.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(trend_back->cpu_percent[i]), f32_bits[i]) << i;
  }
  for (auto bits : f64_bits) {
    AggregateMetrics metrics;
    metrics.energy_nj_per_s = std::bit_cast<double>(bits);
    const auto bytes = lower(metrics);
    ASSERT_TRUE(bytes);
    const auto back = lift<AggregateMetrics>(*bytes, BoolPolicy::Strict);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->energy_nj_per_s), bits);
  }
}

TEST(CodecWrite, AppendsAfterExistingBytesAndReadsBackInSequence) {
  // The byte already present shows that write() appends and does not clear its target.
  std::vector<std::uint8_t> out = {0xAA};
  ASSERT_TRUE(write(std::string("x"), out));
  ASSERT_TRUE(write(CapabilityState::Denied, out));
  EXPECT_EQ(to_hex(out), "aa 00 00 00 01 78 00 00 00 03");
  // Skips the AA byte. Each read() takes its bytes off the front of the cursor: after four length
  // bytes and one character, the four bytes of the enumeration are left.
  std::span<const std::uint8_t> cursor(out.data() + 1, out.size() - 1);
  EXPECT_EQ(read<std::string>(cursor, BoolPolicy::Strict), "x");
  EXPECT_EQ(cursor.size(), 4u);
  EXPECT_EQ(read<CapabilityState>(cursor, BoolPolicy::Strict), CapabilityState::Denied);
  EXPECT_TRUE(cursor.empty());
}

TEST(CodecWrite, TooLongTextOrSequenceFails) {
  // The limit is the i32 range; a small one shows the rule without gigabytes.
  std::vector<std::uint8_t> out = {0x01};
  // "ab" fits the limit of 3 and "abcd" does not; the error reports the offending length, 4.
  auto text = detail::append(std::vector<std::string>{"ab", "abcd"}, out, 3);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "text too long for the interface encoding (4)");
  HostTrend trend;
  trend.cpu_percent = {1, 2, 3, 4, 5};
  auto sequence = detail::append(trend, out, 4);
  ASSERT_FALSE(sequence);
  EXPECT_EQ(sequence.error(), "sequence too long for the interface encoding (5)");
  // Neither failure left partial output, even though the first text alone would have fitted.
  EXPECT_EQ(out, std::vector<std::uint8_t>{0x01});
  // A length equal to the limit is accepted.
  EXPECT_TRUE(detail::append(std::vector<std::string>{"abc"}, out, 3));
}

TEST(CodecWrite, SizePassRecordsTheFirstTooLongLength) {
  detail::SizePass pass;
  pass.limit = 3;
  // Both later texts exceed the limit. The pass keeps the first one, so too_long is 4 and not 5.
  detail::size_pass(pass, std::vector<std::string>{"ab", "abcd", "abcde"});
  EXPECT_EQ(pass.fault, CodecErrorKind::TooLong);
  EXPECT_EQ(pass.too_long, 4u);
  EXPECT_EQ(pass.too_long_kind, "text");
  detail::SizePass fits;
  detail::size_pass(fits, std::vector<std::string>{"ab"});
  EXPECT_FALSE(fits.fault);
  // Four bytes for the count, four for the text length and two characters.
  EXPECT_EQ(fits.total, 10u);
}

}  // namespace
}  // namespace halvern_ffi
