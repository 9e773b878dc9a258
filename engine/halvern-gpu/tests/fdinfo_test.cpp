// Utilisation from DRM client counters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "halvern/gpu/gpu.h"
#include "halvern/gpu/readers/drm.h"
#include "halvern/gpu/readers/fdinfo.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_gpu::readers {
namespace {

using halvern_platform::FileReader;
using halvern_platform::ManualClock;
using halvern_platform::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::Pair;
using namespace std::chrono_literals;

// An i915 client as the kernel prints it (tabs after the colons).
std::string i915_fdinfo(int client, std::uint64_t render_ns, std::uint64_t video_ns = 0) {
  return "pos:\t0\nflags:\t02100002\nmnt_id:\t26\nino:\t1037\n"
         "drm-driver:\ti915\n"
         "drm-client-id:\t" +
         std::to_string(client) +
         "\n"
         "drm-pdev:\t0000:00:02.0\n"
         "drm-total-system0:\t88 MiB\n"
         "drm-engine-render:\t" +
         std::to_string(render_ns) +
         " ns\n"
         "drm-engine-copy:\t0 ns\n"
         "drm-engine-video:\t" +
         std::to_string(video_ns) +
         " ns\n"
         "drm-engine-capacity-video:\t2\n";
}

void open_client(const TempTree& tree, int pid, int fd, const std::string& fdinfo,
                 const char* node = "/dev/dri/renderD128") {
  const std::string base = "proc/" + std::to_string(pid) + "/";
  tree.make_directory(base + "fd");
  tree.symlink(base + "fd/" + std::to_string(fd), node);
  tree.write(base + "fdinfo/" + std::to_string(fd), fdinfo);
}

TEST(Fdinfo, ParsesTheDrmKeys) {
  const auto client = parse_drm_fdinfo(i915_fdinfo(7, 25'662'044'495, 12));
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(client->driver, "i915");
  EXPECT_EQ(client->pdev, "0000:00:02.0");
  EXPECT_EQ(client->client_id, 7u);
  ASSERT_EQ(client->engines.size(), 3u);
  EXPECT_EQ(client->engines[0], (EngineCounters{"render", 25'662'044'495, 1, {}, {}}));
  EXPECT_EQ(client->engines[2], (EngineCounters{"video", 12, 2, {}, {}}));

  // The xe driver counts cycles; "drm-total-cycles-" is not a memory region.
  const auto xe = parse_drm_fdinfo(
      "drm-driver: xe\ndrm-client-id: 3\ndrm-pdev: 0000:00:02.0\n"
      "drm-total-gtt: 4 KiB\ndrm-cycles-rcs: 300\ndrm-total-cycles-rcs: 1000\n"
      "drm-engine-capacity-vcs: 2\n");
  ASSERT_TRUE(xe.has_value());
  EXPECT_THAT(xe->engines, ElementsAre(EngineCounters{"rcs", {}, 1, 300, 1000}));
}

TEST(Fdinfo, FilesThatAreNotUsableClients) {
  const struct {
    const char* text;
    bool client;
    std::size_t engines;
    const char* why;
  } cases[] = {
      {"pos:\t0\nflags:\t02\nmnt_id:\t15\n", false, 0, "an ordinary file"},
      {"drm-driver:\ti915\ndrm-engine-render:\t5 ns\n", false, 0, "no client id"},
      {"drm-client-id:\t4\ndrm-engine-render:\t5 ns\n", false, 0, "no driver"},
      {"drm-driver:\ti915\ndrm-client-id:\t4\ndrm-engine-render:\t5 us\n", true, 0,
       "a unit other than ns"},
      {"drm-driver:\ti915\ndrm-client-id:\t4\ndrm-engine-render:\t-5 ns\n", true, 0,
       "a negative counter"},
      {"drm-driver:\tpanfrost\ndrm-client-id:\t4\ndrm-engine-fragment:\t5 ns", true, 1,
       "no final line feed, no pdev"},
  };
  for (const auto& c : cases) {
    const auto client = parse_drm_fdinfo(c.text);
    EXPECT_EQ(client.has_value(), c.client) << c.why;
    if (client) {
      EXPECT_EQ(client->engines.size(), c.engines) << c.why;
    }
  }
}

TEST(Fdinfo, IntelLaptopBusyFromItsClients) {
  TempTree tree;
  tree.make_directory("sys/devices/pci0000:00/0000:00:02.0/drm/card0");
  tree.make_directory("sys/class/drm");
  tree.symlink("sys/class/drm/card0", "../../devices/pci0000:00/0000:00:02.0/drm/card0");
  tree.symlink("sys/devices/pci0000:00/0000:00:02.0/drm/card0/device", "../../../0000:00:02.0");
  tree.symlink("sys/devices/pci0000:00/0000:00:02.0/driver", "../../../bus/pci/drivers/i915");

  // Process 100 holds client 7 twice (a dup) and a file that is not a GPU's; its child
  // 200 inherited client 7 and opened client 9.
  open_client(tree, 100, 3, i915_fdinfo(7, 10'000'000'000));
  open_client(tree, 100, 4, i915_fdinfo(7, 10'000'000'000), "/dev/dri/card0");
  open_client(tree, 100, 5, "pos:\t0\nflags:\t02\n", "/dev/null");
  open_client(tree, 200, 3, i915_fdinfo(7, 10'000'000'000));
  open_client(tree, 200, 6, i915_fdinfo(9, 1'000'000'000, 4'000'000'000));
  tree.make_directory("proc/self");  // not a pid
  tree.write("proc/uptime", "100.0 50.0\n");

  ManualClock clock;
  GpuSampler sampler({.files = FileReader(tree.path()), .clock = &clock});
  const auto first = sampler.sample();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->gpu_percent, 0.0f);  // one read is no rate yet

  clock.advance(2s);
  tree.write("proc/100/fdinfo/3", i915_fdinfo(7, 11'000'000'000));
  tree.write("proc/100/fdinfo/4", i915_fdinfo(7, 11'000'000'000));
  tree.write("proc/200/fdinfo/3", i915_fdinfo(7, 11'000'000'000));
  tree.write("proc/200/fdinfo/6", i915_fdinfo(9, 1'200'000'000, 7'000'000'000));
  // Client 12 was opened since the last read: all of its time is new. Client 3 is old
  // but was not visible before, so its lifetime total says nothing about the interval.
  open_client(tree, 300, 3, i915_fdinfo(12, 400'000'000));
  open_client(tree, 400, 3, i915_fdinfo(3, 50'000'000'000));

  // render: (1.0 + 0.2 + 0.4) s of 2 s is 80 %; video: 3 s over two engines is 75 %.
  const auto second = sampler.sample();
  ASSERT_TRUE(second.has_value());
  EXPECT_FLOAT_EQ(second->gpu_percent, 80.0f);
  EXPECT_EQ(second->gpu_memory_bytes, 0u);
}

TEST(EngineBusyMeter, CyclesCapacityAndClamping) {
  EngineBusyMeter meter;
  const auto client = [](std::uint64_t cycles, std::uint64_t total, std::uint64_t ns) {
    return DrmClient{
        "xe", "0000:00:02.0", 3, {{"rcs", {}, 1, cycles, total}, {"bcs", ns, 1, {}, {}}}};
  };
  std::vector<DrmClient> clients = {client(100, 1000, 0)};
  EXPECT_TRUE(meter.update(clients, 10s).empty());
  clients = {client(400, 2000, 0)};
  EXPECT_THAT(meter.update(clients, 11s), ElementsAre(Pair("0000:00:02.0", 30.0f)));
  // More busy time than wall time (clock skew between the two) is 100 %, and a
  // counter that went back counts as idle.
  clients = {client(300, 3000, 5'000'000'000)};
  EXPECT_THAT(meter.update(clients, 12s), ElementsAre(Pair("0000:00:02.0", 100.0f)));
  clients = {client(300, 4000, 1)};
  EXPECT_THAT(meter.update(clients, 13s), ElementsAre(Pair("0000:00:02.0", 0.0f)));
}

TEST(SysfsNumbers, UnsignedDecimalOnly) {
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // past 64 bits
      {"12.5", std::nullopt},
      {"-3", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
      {std::string_view("7\0junk", 6), 7},  // text ends at the NUL
  };
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace halvern_gpu::readers
