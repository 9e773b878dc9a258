// Whole samples of captured and built machines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "halvern/gpu/gpu.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_gpu {
namespace {

using halvern_platform::FileReader;
using halvern_platform::ManualClock;
using halvern_platform::testing::TempTree;
using namespace std::chrono_literals;

// The 64-bit type matters: 8192 * kMiB is 2^33 and would overflow an int.
constexpr std::uint64_t kMiB = 1 << 20;

// Without HALVERN_FIXTURES the path is relative to the working directory, so the fixture tests
// depend on where they are started.
std::string fixture_path(const std::string& name) {
  const char* root = std::getenv("HALVERN_FIXTURES");
  return std::string(root ? root : "fixtures") + "/" + name;
}

// A PCI GPU as sysfs shows it: the class entry, the device link and the driver link.
struct Card {
  std::string name;
  // The PCI address, which is also the name of the device directory.
  std::string slot;
  std::string driver;
};

// Builds the links with relative targets, so that they resolve inside the temporary tree and not
// on the real machine. The returned device directory ends in a slash, so callers append file names
// directly.
std::string add_card(const TempTree& tree, const Card& card) {
  const std::string device = "sys/devices/pci0000:00/" + card.slot;
  tree.make_directory(device + "/drm/" + card.name);
  tree.make_directory("sys/class/drm");
  tree.symlink("sys/class/drm/" + card.name,
               "../../devices/pci0000:00/" + card.slot + "/drm/" + card.name);
  // Three levels up from <slot>/drm/<name> is pci0000:00, so the link leads back to the card's own
  // device directory.
  tree.symlink(device + "/drm/" + card.name + "/device", "../../../" + card.slot);
  // No driver directory is made here; the last component of the link's target carries the driver
  // name.
  tree.symlink(device + "/driver", "../../../bus/pci/drivers/" + card.driver);
  return device + "/";
}

// Takes one sample with a new sampler, so figures that need two readings cannot be tested through
// it. A missing sample turns into a default GpuSample, so tests that must tell "no sample" from
// zeros call the sampler themselves.
GpuSample sample_of(const TempTree& tree) {
  GpuSampler sampler({.files = FileReader(tree.path())});
  return sampler.sample().value_or(GpuSample{});
}

TEST(GpuSample, AmdDesktopWithADiscreteCard) {
  GpuSampler sampler({.files = FileReader(fixture_path("amd_desktop_amdgpu"))});
  const auto sample = sampler.sample();
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(sample->gpu_percent, 37.0f);
  // VRAM only: the 50 MiB of GTT on a discrete card are not its memory.
  EXPECT_EQ(sample->gpu_memory_bytes, 1536 * kMiB);
  // The edge sensor, not the hotter junction or memory sensors.
  EXPECT_EQ(sample->gpu_temperature_celsius, 45.0f);
  EXPECT_EQ(sample->ane_percent, 0.0f);
}

TEST(GpuSample, IntegratedPartCountsItsGttMemory) {
  TempTree tree;
  const std::string device = add_card(tree, {"card0", "0000:c4:00.0", "amdgpu"});
  tree.write(device + "gpu_busy_percent", "12\n");
  tree.write(device + "mem_info_vram_total", std::to_string(512 * kMiB) + "\n");
  tree.write(device + "mem_info_vram_used", std::to_string(300 * kMiB) + "\n");
  tree.write(device + "mem_info_gtt_used", std::to_string(1024 * kMiB) + "\n");
  const GpuSample sample = sample_of(tree);
  EXPECT_EQ(sample.gpu_percent, 12.0f);
  // 300 MiB of VRAM plus 1024 MiB of GTT.
  EXPECT_EQ(sample.gpu_memory_bytes, 1324 * kMiB);
  // The tree has no hwmon directory; a missing temperature stays absent and is not reported as 0.
  EXPECT_FALSE(sample.gpu_temperature_celsius.has_value());
}

TEST(GpuSample, SeveralCardsGiveTheirMaximum) {
  TempTree tree;
  const std::string apu = add_card(tree, {"card0", "0000:c4:00.0", "amdgpu"});
  tree.write(apu + "gpu_busy_percent", "30\n");
  tree.write(apu + "mem_info_vram_total", std::to_string(512 * kMiB) + "\n");
  tree.write(apu + "mem_info_vram_used", std::to_string(400 * kMiB) + "\n");
  tree.write(apu + "hwmon/hwmon3/temp1_input", "61000\n");  // unlabelled: the first channel
  const std::string dgpu = add_card(tree, {"card1", "0000:03:00.0", "amdgpu"});
  tree.write(dgpu + "gpu_busy_percent", "55\n");
  tree.write(dgpu + "mem_info_vram_total", std::to_string(8192 * kMiB) + "\n");
  tree.write(dgpu + "mem_info_vram_used", std::to_string(300 * kMiB) + "\n");
  tree.write(dgpu + "hwmon/hwmon4/temp1_label", "edge\n");
  tree.write(dgpu + "hwmon/hwmon4/temp1_input", "48000\n");
  // A card without any figure of its own lowers nothing.
  add_card(tree, {"card2", "0000:05:00.0", "nouveau"});
  // Each maximum is taken on its own, so the sample mixes cards: 55 % comes from card1, while 400
  // MiB and 61 degrees (61000 thousandths) come from card0.
  const GpuSample sample = sample_of(tree);
  EXPECT_EQ(sample.gpu_percent, 55.0f);
  EXPECT_EQ(sample.gpu_memory_bytes, 400 * kMiB);
  EXPECT_EQ(sample.gpu_temperature_celsius, 61.0f);
}

TEST(GpuSample, UnusableFiguresCountAsZeroOrAbsent) {
  // Each row tests two independent files, and `why` gives the reason for the busy text first, then
  // for the temperature text.
  const struct {
    const char* busy;
    float percent;
    const char* temperature;
    bool has_temperature;
    const char* why;
  } cases[] = {
      {"12.5\n", 0, "511000\n", false, "a fraction; a sensor's error value"},
      {"-3\n", 0, "-273000\n", false, "negative; absolute zero"},
      {"101\n", 0, "150000\n", true, "beyond 100 %; the hottest plausible value"},
      {"+40\n", 40, "-40000\n", true, "a leading plus; the coldest plausible value"},
  };
  // A new tree and sampler for each row, so no file or reading carries over to the next.
  for (const auto& c : cases) {
    TempTree tree;
    const std::string device = add_card(tree, {"card0", "0000:03:00.0", "amdgpu"});
    tree.write(device + "gpu_busy_percent", c.busy);
    tree.write(device + "hwmon/hwmon1/temp1_input", c.temperature);
    const GpuSample sample = sample_of(tree);
    // 101 gives 0 and not 100: a figure out of range is discarded, not clamped.
    EXPECT_EQ(sample.gpu_percent, c.percent) << c.why;
    // Only presence is checked. The last two rows pin both ends of the accepted range as
    // inclusive: 150000 is 150 degrees and -40000 is -40.
    EXPECT_EQ(sample.gpu_temperature_celsius.has_value(), c.has_temperature) << c.why;
    EXPECT_EQ(sample.gpu_memory_bytes, 0u) << c.why;  // no memory files at all
  }
}

// Covers two ways to have no GPU: a tree with no sysfs at all, then one whose cards only drive
// displays. Both must give an absent sample, not one filled with zeros.
TEST(GpuSample, NoGpuGivesNoSample) {
  TempTree tree;
  GpuSampler empty({.files = FileReader(tree.path())});
  EXPECT_FALSE(empty.sample().has_value());

  // The firmware framebuffer and a server's BMC display are display controllers only.
  tree.make_directory("sys/class/drm");
  // An ordinary file beside the card links, which must not be taken for a card.
  tree.write("sys/class/drm/version", "drm 1.1.0 20060810\n");
  tree.write("sys/devices/platform/simple-framebuffer.0/drm/card0/dev", "226:0\n");
  tree.symlink("sys/class/drm/card0", "../../devices/platform/simple-framebuffer.0/drm/card0");
  tree.symlink("sys/devices/platform/simple-framebuffer.0/drm/card0/device",
               "../../../simple-framebuffer.0");
  tree.symlink("sys/devices/platform/simple-framebuffer.0/driver",
               "../../../bus/platform/drivers/simple-framebuffer");
  // Has the same links as the GPUs in the other tests, so a PCI slot with a DRM card is not enough
  // to count as a GPU.
  add_card(tree, {"card1", "0000:02:00.0", "ast"});
  GpuSampler displays_only({.files = FileReader(tree.path())});
  EXPECT_FALSE(displays_only.sample().has_value());
}

// The counter is a running total, so one sampler has to take both samples. The second reading
// gives (1,500,000 - 1,000,000) us over 2,000,000 us, which is 25 %.
TEST(GpuSample, NeuralEngineBusyTime) {
  TempTree tree;
  tree.write("sys/class/accel/accel0/device/npu_busy_time_us", "1000000\n");
  tree.write("sys/class/accel/accel1/device/vendor", "0x1022\n");  // an NPU without a counter
  ManualClock clock;
  GpuSampler sampler({.files = FileReader(tree.path()), .clock = &clock});
  const auto first = sampler.sample();
  ASSERT_TRUE(first.has_value());  // an NPU and no GPU is still a sample
  EXPECT_EQ(first->ane_percent, 0.0f);
  EXPECT_EQ(first->gpu_percent, 0.0f);

  // The manual clock moves only here; without this step no time would pass between the samples and
  // there would be no rate.
  clock.advance(2s);
  tree.write("sys/class/accel/accel0/device/npu_busy_time_us", "1500000\n");
  EXPECT_EQ(sampler.sample()->ane_percent, 25.0f);
}

// Reads the machine the test runs on, so it can check only ranges and whether a sample exists, not
// exact figures.
TEST(GpuSample, RealMachineSamplesWithoutError) {
  const FileReader real;
  // A directory that cannot be listed counts as empty, so a machine without either class is
  // expected to give no sample.
  const bool has_devices =
      !real.list_directory("/sys/class/drm").value_or(std::vector<std::string>{}).empty() ||
      !real.list_directory("/sys/class/accel").value_or(std::vector<std::string>{}).empty();
  const auto sample = sample_gpu();
  if (!has_devices) {
    EXPECT_FALSE(sample.has_value());
    return;
  }
  if (!sample) return;  // display controllers only
  EXPECT_GE(sample->gpu_percent, 0.0f);
  EXPECT_LE(sample->gpu_percent, 100.0f);
  EXPECT_LE(sample->ane_percent, 100.0f);
}

}  // namespace
}  // namespace halvern_gpu
