/*
 * Builds a fake sysfs tree and replays recorded smartctl output to check how the two are joined
 * into one health record per disk. The tests go from the parts to the whole: the sysfs listing
 * first, then the smartctl parser with its status and range rules, then sample_disks, which uses
 * both. Sysfs decides which disks exist and how large they are, and smartctl only adds health to
 * them, so a refused or timed-out run never removes a disk. The last test reads the running
 * machine and therefore asserts only rules that do not depend on its hardware. Recorded documents
 * are opened by a relative path, so the tests must start in the directory that holds fixtures.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "halvern/collector/readers/disks.h"
#include "halvern/platform/testing/replay_command_runner.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_collector::readers {
namespace {

using halvern_platform::CommandErrorKind;
using halvern_platform::ExitStatus;
using halvern_platform::FileReader;
using halvern_platform::testing::exited;
using halvern_platform::testing::failed;
using halvern_platform::testing::killed;
using halvern_platform::testing::ReplayCommandRunner;
using halvern_platform::testing::TempTree;
using S = DiskHealthStatus;

// Returns the whole recorded document as text; the name is relative to fixtures/smartctl/.
std::string fixture(const std::string& name) {
  std::ifstream in("fixtures/smartctl/" + name);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened and an empty one both end here, since either leaves the stream
  // empty. ADD_FAILURE fails the test but lets it go on, and unlike a fatal ASSERT it may be used
  // in a function that returns a value.
  if (text.str().empty()) ADD_FAILURE() << "missing fixture " << name;
  return text.str();
}

// A laptop-and-server mix: two NVMe drives, two SATA disks, a virtio disk, an optical
// drive and the software devices every Linux machine has.
void write_block_devices(const TempTree& tree) {
  // Paths are relative to the temporary root, so they have no leading slash. Each home built from
  // this must keep the "sys/" prefix, because the disk lambda cuts off exactly those four
  // characters.
  const std::string pci = "sys/devices/pci0000:00/0000:00:1d.0";
  // sysfs keeps the disk under its controller, with a device link back up to it.
  auto disk = [&](const std::string& name, const std::string& home, const char* model,
                  const char* sectors) {
    // The size file counts 512-byte sectors whatever the drive's own block size is, which is why
    // the expected sizes below multiply by 512.
    tree.write(home + "/" + name + "/size", std::string(sectors) + "\n");
    // A null model leaves the file out altogether instead of writing an empty one. The file sits
    // in home, so a reader gets to it through the link, as sys/block/sda/device/model.
    if (model) tree.write(home + "/model", std::string(model) + "\n");
    // The target is resolved from the directory holding the link: home/sda/device pointing at ".."
    // lands on home, where model was written.
    tree.symlink(home + "/" + name + "/device", "..");
    // From sys/block, ".." is sys, so the "sys/" of home has to go: sys/devices/x becomes
    // ../devices/x/sda. Keeping it would leave a dangling link to sys/sys/devices.
    tree.symlink("sys/block/" + name, "../" + home.substr(4) + "/" + name);
  };
  disk("nvme0n1", pci + "/nvme/nvme0", "Samsung SSD 980 PRO 1TB", "1953525168");
  disk("nvme1n1", pci + "/nvme/nvme1", "WDC WDS500G2B0C-00PXH0", "976773168");
  // The trailing blanks imitate a padded model field; the expected list has the name without them.
  disk("sda", pci + "/ata1/host0/target0:0:0/0:0:0:0/block", "ST2000DM001-1CH164  ", "3907029168");
  disk("sdb", pci + "/ata2/host1/target1:0:0/1:0:0:0/block", "CT500MX500SSD1", "976773168");
  disk("vda", "sys/devices/pci0000:00/0000:00:02.0/virtio1/block", nullptr, "536870912");
  // The optical drive has a device link, a model and a nonzero size just like a disk, so none of
  // these can be the ground for leaving it out.
  disk("sr0", pci + "/ata3/host2/target2:0:0/2:0:0:0/block", "DVD+-RW GH24NSD1", "2097151");
  // These live under devices/virtual and get no device link. Their size is nonzero, so a filter
  // that only skipped empty devices would still list them.
  for (const char* name : {"loop0", "zram0", "dm-0", "md127", "nbd0"}) {
    tree.write(std::string("sys/devices/virtual/block/") + name + "/size", "1024\n");
    tree.symlink(std::string("sys/block/") + name, std::string("../devices/virtual/block/") + name);
  }
}

TEST(PhysicalDisks, KeepsHardwareDisksAndDropsVirtualOnes) {
  TempTree tree;
  write_block_devices(tree);
  const auto disks = list_physical_disks(FileReader(tree.path()));
  // Comparing whole vectors fixes the order as well as the content: names come out sorted, and
  // later tests index into the result relying on that. The ull suffix keeps the product in 64
  // bits: 1953525168 * 512 is 1000204886016, far beyond a 32-bit int.
  EXPECT_EQ(disks, (std::vector<BlockDevice>{
                       {"nvme0n1", "Samsung SSD 980 PRO 1TB", 1953525168ull * 512},
                       {"nvme1n1", "WDC WDS500G2B0C-00PXH0", 976773168ull * 512},
                       {"sda", "ST2000DM001-1CH164", 3907029168ull * 512},  // padding trimmed
                       {"sdb", "CT500MX500SSD1", 976773168ull * 512},
                       {"vda", "", 536870912ull * 512},  // virtio names no model
                   }));
}

TEST(PhysicalDisks, NoBlockClassGivesNoDisks) {
  TempTree tree;
  // The tree has no sys/block at all, and the missing directory must read as an empty list rather
  // than an error.
  EXPECT_TRUE(list_physical_disks(FileReader(tree.path())).empty());
}

TEST(SmartctlDocument, RecordedDocumentsGiveTheDiskFields) {
  const SmartHealth healthy = parse_smartctl(fixture("nvme_healthy.json"), ExitStatus::exited(0));
  // The whole struct is compared, so a field filled unexpectedly fails too. The capacity in the
  // document equals the sysfs figure for the same drive, 1953525168 sectors * 512.
  EXPECT_EQ(healthy, (SmartHealth{.status = S::Healthy,
                                  .temperature_celsius = 38.0f,
                                  .percentage_used = 3,
                                  .available_spare_percent = 100,
                                  .power_on_hours = 4312,
                                  .power_cycles = 1203,
                                  .media_errors = 0,
                                  .model_name = "Samsung SSD 980 PRO 1TB",
                                  .capacity_bytes = 1000204886016}));

  // 80 % of rated life used: still verified by the drive, but a warning for us.
  const SmartHealth worn = parse_smartctl(fixture("nvme_worn_80.json"), ExitStatus::exited(0));
  // This is the lower edge of the warning range: the table in the next test shows 79 still
  // healthy.
  EXPECT_EQ(worn.status, S::Warning);
  EXPECT_EQ(worn.percentage_used, 80);
  EXPECT_EQ(worn.media_errors, 3u);

  // smartctl reports a failing disk with exit bit 3 and a complete document.
  const SmartHealth failing = parse_smartctl(fixture("ata_failing.json"), ExitStatus::exited(8));
  // Members not named here must keep their defaults, so an ATA document may not produce a wear
  // percentage, spare or media error count. Exit status 8 is 1 << 3, the bit named above.
  EXPECT_EQ(failing, (SmartHealth{.status = S::Failing,
                                  .temperature_celsius = 47.0f,
                                  .power_on_hours = 41235,
                                  .power_cycles = 2210,
                                  .model_name = "ST2000DM001-1CH164",
                                  .capacity_bytes = 2000398934016}));

  // Exit status 2 is bit 1, smartctl's sign that the device could not be opened, so the document
  // carries no health to read.
  const SmartHealth denied = parse_smartctl(fixture("open_denied.json"), ExitStatus::exited(2));
  EXPECT_EQ(denied, SmartHealth{});  // not-supported, nothing known
}

// Exit bits and document are weighed together. Bits 0 and 1 discard the document, bit 2 leaves it
// usable, and bit 3 means failing even without a smart_status. The 8 | 64 case has the value 72,
// so the parser has to test the bit; comparing the status with 8 would miss it.
TEST(SmartctlDocument, StatusAndRangeRules) {
  const struct {
    const char* why;
    std::string document;
    ExitStatus exit;
    S status;
    // Leaving this out of a row asserts absence; it does not mean "not checked". The 300 case
    // shows why the range is tested before narrowing: cut to eight bits it would become 44, a
    // believable figure.
    std::optional<std::uint8_t> percentage_used = std::nullopt;
    // The accepted range includes -40, while 121 is dropped without changing the status.
    std::optional<float> temperature = std::nullopt;
  } cases[] = {
      {"79 % used stays healthy",
       R"({"smart_status":{"passed":true},"nvme_smart_health_information_log":{"percentage_used":79}})",
       ExitStatus::exited(0), S::Healthy, 79},
      {"a percentage beyond 255 is dropped and the disk stays healthy",
       R"({"smart_status":{"passed":true},"nvme_smart_health_information_log":{"percentage_used":300}})",
       ExitStatus::exited(0), S::Healthy},
      {"a failing disk at 90 % stays failing, not warning",
       R"({"smart_status":{"passed":false},"nvme_smart_health_information_log":{"percentage_used":90}})",
       ExitStatus::exited(8), S::Failing, 90},
      {"exit bit 3 alone means failing", R"({"device":{"name":"/dev/sda"}})",
       ExitStatus::exited(8 | 64), S::Failing},
      {"a SMART command failed (bit 2), the rest of the document still counts",
       R"({"smart_status":{"passed":true},"temperature":{"current":-40}})", ExitStatus::exited(4),
       S::Healthy, std::nullopt, -40.0f},
      {"no smart_status: not supported (virtio, USB bridges)",
       R"({"device":{"name":"/dev/vda"},"temperature":{"current":30}})", ExitStatus::exited(0),
       S::NotSupported, std::nullopt, 30.0f},
      {"a smart_status without a verdict is unknown", R"({"smart_status":{"nvme":{"value":4}}})",
       ExitStatus::exited(0), S::Unknown},
      {"121 °C is out of range; the NVMe log's reading is not used instead of a bad one",
       R"({"smart_status":{"passed":true},"temperature":{"current":121}})", ExitStatus::exited(0),
       S::Healthy},
      {"the NVMe log's temperature when the common member is missing",
       R"({"smart_status":{"passed":true},"nvme_smart_health_information_log":{"temperature":44}})",
       ExitStatus::exited(0), S::Healthy, std::nullopt, 44.0f},
      {"bad command line: nothing to trust", R"({"smart_status":{"passed":true}})",
       ExitStatus::exited(1), S::NotSupported},
      {"killed by a signal", R"({"smart_status":{"passed":true}})", ExitStatus::killed(9),
       S::NotSupported},
      {"not JSON", "smartctl 7.3 2022-02-28 r5338", ExitStatus::exited(0), S::NotSupported},
      {"a percentage given as text is not a number",
       R"({"smart_status":{"passed":true},"nvme_smart_health_information_log":{"percentage_used":"80"}})",
       ExitStatus::exited(0), S::Healthy},
  };
  for (const auto& c : cases) {
    const SmartHealth health = parse_smartctl(c.document, c.exit);
    // Two similar outcomes are kept apart: no smart_status member gives NotSupported, while one
    // that is present but has no passed verdict gives Unknown.
    EXPECT_EQ(health.status, c.status) << c.why;
    EXPECT_EQ(health.percentage_used, c.percentage_used) << c.why;
    // Exact comparison of floats is fine here because -40, 30 and 44 are whole numbers that a
    // float holds exactly.
    EXPECT_EQ(health.temperature_celsius, c.temperature) << c.why;
  }
}

// Runs the full path: list the disks from sysfs, run smartctl for each, parse, merge. The five
// replies cover a healthy, a worn and a failing disk, a refused open and a command that never
// finished.
TEST(SampleDisks, CombinesSysfsWithEachDisksSmartctlRun) {
  TempTree tree;
  write_block_devices(tree);
  // The test keeps its own shared pointer so it can read the recorded requests after sample_disks
  // has returned.
  auto runner = std::make_shared<ReplayCommandRunner>();
  // Replies are matched on the last argument, so the device path has to end the command line.
  // Matching by device also makes the test independent of the order in which the commands run.
  runner->reply_when_last_arg("/dev/nvme0n1", exited(0, fixture("nvme_healthy.json")));
  runner->reply_when_last_arg("/dev/nvme1n1", exited(0, fixture("nvme_worn_80.json")));
  runner->reply_when_last_arg("/dev/sda", exited(8, fixture("ata_failing.json")));
  runner->reply_when_last_arg("/dev/sdb", exited(2, fixture("open_denied.json")));
  // Unlike the refused sdb, this run yields no exit status and no document, only a command error,
  // so it takes a different route to the same NotSupported.
  runner->reply_when_last_arg("/dev/vda",
                              failed(CommandErrorKind::TimedOut, "timed out after 5000 ms"));
  const HostSources sources{.files = FileReader(tree.path()),
                            .commands = runner,
                            .smartctl_timeout = std::chrono::milliseconds(5000),
                            .smartctl_path = "/usr/sbin/smartctl"};

  const auto disks = sample_disks(sources);
  // Fatal on purpose: the checks below index up to disks[4].
  ASSERT_EQ(disks.size(), 5u);
  // Name, model and size come from sysfs and the rest from the recorded document. Comparing the
  // whole struct shows that the merge loses neither side.
  DiskHealthSnapshot nvme;
  nvme.device_identifier = "nvme0n1";
  nvme.model = "Samsung SSD 980 PRO 1TB";
  nvme.total_size_bytes = 1953525168ull * 512;
  nvme.status = S::Healthy;
  nvme.temperature_celsius = 38.0f;
  nvme.percentage_used = 3;
  nvme.available_spare_percent = 100;
  nvme.power_on_hours = 4312;
  nvme.power_cycles = 1203;
  nvme.media_errors = 0;
  EXPECT_EQ(disks[0], nvme);
  EXPECT_EQ(disks[1].status, S::Warning);
  EXPECT_EQ(disks[2].device_identifier, "sda");
  EXPECT_EQ(disks[2].status, S::Failing);
  EXPECT_EQ(disks[2].power_on_hours, 41235u);
  // Refused or timed out: listed with what sysfs knows, and no SMART fields.
  DiskHealthSnapshot refused;
  refused.device_identifier = "sdb";
  refused.model = "CT500MX500SSD1";
  refused.total_size_bytes = 976773168ull * 512;
  refused.status = S::NotSupported;
  // Equality with a record that sets only these four fields proves that model and size survive the
  // refusal and that no health figure slips in.
  EXPECT_EQ(disks[3], refused);
  EXPECT_EQ(disks[4].status, S::NotSupported);

  const auto requests = runner->requests();
  // Five requests for five listed disks: smartctl is not started for the optical drive or the
  // virtual devices.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.argv.front(), "/usr/sbin/smartctl");
    // Guards the index below: size() is unsigned, so with a single argument size() - 2 would wrap
    // to a huge value.
    ASSERT_GE(request.argv.size(), 2u);
    EXPECT_EQ(request.argv[request.argv.size() - 2], "--");  // no device name is read as an option
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(5000));
  }
}

TEST(SampleDisks, WithoutSmartctlDisksAreListedAsNotSupported) {
  TempTree tree;
  write_block_devices(tree);
  auto runner = std::make_shared<ReplayCommandRunner>();
  const HostSources sources{
      .files = FileReader(tree.path()), .commands = runner, .smartctl_path = ""};
  const auto disks = sample_disks(sources);
  ASSERT_EQ(disks.size(), 5u);
  for (const auto& disk : disks) {
    // The disks keep their place in the list and get the same status as a refused one; only the
    // request count at the end tells the two situations apart.
    EXPECT_EQ(disk.status, S::NotSupported) << disk.device_identifier;
    EXPECT_FALSE(disk.power_on_hours.has_value());
  }
  // No replies were registered, and the empty request list shows that no command was even
  // attempted, as opposed to attempted and failed.
  EXPECT_TRUE(runner->requests().empty());
}

TEST(SampleDisks, RealMachineListsOnlyHardwareDisks) {
  // Bounded in case smartctl is installed: it runs once per disk.
  HostSources sources;
  sources.smartctl_timeout = std::chrono::milliseconds(3000);
  // On a machine without hardware disks, such as some containers, the loop body never runs and the
  // test passes.
  for (const auto& disk : sample_disks(sources)) {
    // Matched as prefixes, so "loop" covers loop0 and loop12, and "dm-" covers dm-0.
    for (const char* soft : {"loop", "zram", "ram", "dm-", "md", "nbd"}) {
      EXPECT_FALSE(disk.device_identifier.starts_with(soft)) << disk.device_identifier;
    }
    EXPECT_GT(disk.total_size_bytes, 0u) << disk.device_identifier;
    EXPECT_NE(disk.status, S::Unknown) << disk.device_identifier;
  }
}

}  // namespace
}  // namespace halvern_collector::readers
