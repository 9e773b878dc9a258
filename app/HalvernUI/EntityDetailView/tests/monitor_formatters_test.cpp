/*
 * Checks the text made from raw monitor numbers: byte counts in two styles, the host's GPU line
 * and an age from two millisecond timestamps. Inputs sit on either side of unit boundaries, where
 * rounding or truncation changes the result.
 */
#include "halvern/ui/monitorformatters/monitor_formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace halvern_ui {
namespace {

using halvern_bindings::HostSnapshot;

TEST(MonitorFormattersBytes, BinaryAndRateAcrossUnits) {
  struct Case {
    std::uint64_t bytes;
    const char* binary;
    const char* rate;
  };
  // The binary style has nothing below MB, so 1024 reads "0 MB" where the rate style says "1 KB".
  // One byte short of a mebibyte rounds up to "1 MB" in both. GB is the largest unit: 2^63 / 2^30
  // = 8589934592.
  const Case cases[] = {
      {0, "0 MB", "0 bytes"},
      {1023, "0 MB", "1023 bytes"},
      {1024, "0 MB", "1 KB"},
      {1024 * 1024 - 1, "1 MB", "1 MB"},
      {1536ull * 1024 * 1024, "1.5 GB", "1.5 GB"},
      {std::uint64_t{1} << 63, "8589934592 GB", "8589934592 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MonitorByteFormatters::binary().format(c.bytes), c.binary) << c.bytes;
    EXPECT_EQ(MonitorByteFormatters::rate().format(c.bytes), c.rate) << c.bytes;
  }
  // Equal addresses show that repeated calls hand out one shared formatter.
  EXPECT_EQ(&MonitorByteFormatters::binary(), &MonitorByteFormatters::binary());
  EXPECT_EQ(&MonitorByteFormatters::rate(), &MonitorByteFormatters::rate());
}

TEST(MonitorFormattersGPU, NeuralEngineMemoryOrActivity) {
  HostSnapshot host;
  EXPECT_EQ(hostGPUSummary(host), "render/compute activity");
  host.gpu_percent = 97;  // never shown
  EXPECT_EQ(hostGPUSummary(host), "render/compute activity");
  // 1288490189 / 1073741824 is about 1.2.
  host.gpu_memory_bytes = 1288490189;
  EXPECT_EQ(hostGPUSummary(host), "1.2 GB GPU memory");
  host.ane_percent = 12.5f;
  EXPECT_EQ(hostGPUSummary(host), "NPU 12.5% · 1.2 GB GPU memory");
  // NaN counts as no reading: the NPU part disappears and the memory part stays.
  host.ane_percent = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(hostGPUSummary(host), "1.2 GB GPU memory");
}

TEST(MonitorFormattersAge, BoundariesAndAbsentStart) {
  constexpr std::uint64_t now = 1'700'000'000'000;
  struct Case {
    std::uint64_t start;
    std::uint64_t now;
    const char* expected;
  };
  // Ages truncate: 59'999 ms is "59s", and 60'000 ms is the first "1m". A start of 0 means
  // unknown, even when now is 0, and a start after now gives "n/a" instead of an unsigned
  // wrap-around.
  const Case cases[] = {
      {0, now, "n/a"},           {0, 0, "n/a"},
      {now + 1, now, "n/a"},     {now, now, "0s"},
      {now - 59'999, now, "59s"}, {now - 60'000, now, "1m"},
      {now - 3'599'999, now, "59m"}, {now - 3'600'000, now, "1h"},
      {now - 86'399'999, now, "23h"}, {now - 86'400'000, now, "1d"},
  };
  for (const auto& c : cases) EXPECT_EQ(ageLabel(c.start, c.now), c.expected) << c.start << " " << c.now;
}

}  // namespace
}  // namespace halvern_ui
