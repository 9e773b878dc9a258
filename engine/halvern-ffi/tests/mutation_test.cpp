// Damaged input for every lift: truncated buffers, flipped bytes and tags, huge and
// negative counts. Each must end in a value or one of the reading errors, never in a
// crash, and no allocation may outgrow what the buffer could hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "halvern/ffi/records.h"
#include "support.h"

namespace {
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Records the largest allocation while a lift under test runs.
void* operator new(std::size_t n) {
  if (g_tracking.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace halvern_ffi {
namespace {

using testing::filled;
using testing::for_each_type;

bool known_error(const std::string& e) {
  static const std::vector<std::string> prefixes = {
      "not enough bytes remaining in buffer (",
      "unexpected byte for Boolean",
      "unexpected tag byte for Option",
      "out of range integral type conversion attempted",
      "invalid utf-8 sequence of ",
      "incomplete utf-8 byte sequence from index ",
      "Invalid ",
      "junk data left in buffer after lifting (count: "};
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return e.rfind(p, 0) == 0; });
}

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& rng) {
  const auto at = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n)(rng);
  };
  switch (at(5)) {
    case 0:  // truncated
      bytes.resize(at(bytes.size()));
      break;
    case 1:  // one byte anything
      if (!bytes.empty()) bytes[at(bytes.size() - 1)] = static_cast<std::uint8_t>(at(255));
      break;
    case 2:  // a tag or boolean that is neither 0 nor 1
      if (!bytes.empty()) bytes[at(bytes.size() - 1)] = 2;
      break;
    case 3:  // a huge or negative length, count or case
    case 4:
      if (bytes.size() >= 4) {
        static const std::uint32_t words[] = {0x7FFF'FFFF, 0x8000'0000, 0xFFFF'FFFF, 0x0010'0000};
        const std::uint32_t w = words[at(3)];
        const std::size_t i = at(bytes.size() - 4);
        for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
      }
      break;
    default:  // extra bytes
      bytes.push_back(static_cast<std::uint8_t>(at(255)));
  }
  return bytes;
}

template <class T>
void fuzz_lift(std::mt19937& rng, int rounds) {
  const std::vector<std::vector<std::uint8_t>> seeds = {lower(T{}).value(),
                                                        lower(filled<T>(3)).value()};
  for (int round = 0; round < rounds; ++round) {
    auto bytes = seeds[static_cast<std::size_t>(round) % seeds.size()];
    const int mutations = 1 + static_cast<int>(rng() % 3);
    for (int m = 0; m < mutations; ++m) bytes = mutate(std::move(bytes), rng);
    g_largest = 0;
    g_tracking = true;
    const auto value = lift<T>(bytes, BoolPolicy::Strict);
    g_tracking = false;
    if (!value) {
      ASSERT_TRUE(known_error(value.error())) << interface_type_name<T>() << ": " << value.error();
    }
    // Items are only reserved for what the remaining bytes could hold; in memory an
    // item is at most a few times larger than its smallest encoding.
    ASSERT_LE(g_largest.load(), 16 * bytes.size() + 4096)
        << interface_type_name<T>() << " from " << bytes.size() << " bytes";
  }
}

TEST(Mutation, EveryEngineArgument) {
  std::mt19937 rng(20261215);
  fuzz_lift<RuntimeCollectionSettingsInput>(rng, 2000);
  fuzz_lift<DiagnosticsQuery>(rng, 2000);
  fuzz_lift<halvern_diagnostics::DiagnosticsEvent>(rng, 4000);
  fuzz_lift<halvern_model::FrontmostAppState>(rng, 2000);
  fuzz_lift<UiLagMetrics>(rng, 2000);
  fuzz_lift<halvern_model::CapabilityKind>(rng, 500);
  fuzz_lift<halvern_model::CapabilityState>(rng, 500);
  fuzz_lift<std::optional<std::string>>(rng, 1000);
  fuzz_lift<std::optional<std::uint64_t>>(rng, 500);
  fuzz_lift<std::vector<std::string>>(rng, 2000);
}

TEST(Mutation, EveryRecordReader) {
  std::mt19937 rng(7);
  const auto each = [&]<class T>() { fuzz_lift<T>(rng, 150); };
  for_each_type(SnapshotRecords{}, each);
  for_each_type(ServiceRecords{}, each);
}

TEST(Mutation, HugeCountOnATinyBufferReservesLittle) {
  g_largest = 0;
  g_tracking = true;
  const auto page = lift<HistoryPageLoadResult>(testing::hex("7f ff ff ff 00"), BoolPolicy::Strict);
  const auto texts =
      lift<std::vector<std::string>>(testing::hex("7f ff ff ff"), BoolPolicy::Strict);
  g_tracking = false;
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "not enough bytes remaining in buffer (1 < 8)");
  ASSERT_FALSE(texts);
  EXPECT_EQ(texts.error(), "not enough bytes remaining in buffer (0 < 4)");
  EXPECT_LT(g_largest.load(), 4096u);
}

}  // namespace
}  // namespace halvern_ffi
