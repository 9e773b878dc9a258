// Cgroups learnt from the unified hierarchy's cgroup.procs files, the facts reader that
// keeps what it read from tick to tick, and their agreement with /proc/<pid>/cgroup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "halvern/identity/facts_reader.h"
#include "halvern/identity/testing/cgroup_tree.h"
#include "halvern/identity/testing/samples.h"

namespace halvern_identity::platform::walk_tests {
namespace {

using halvern_collector::RawProcessSample;
using halvern_platform::FileReader;
using testing::CgroupTree;
using testing::process;
using Layout = CgroupTree::Layout;

const std::string kSystem = "/system.slice";
const std::string kUser = "/user.slice/user-1000.slice/user@1000.service";
const std::string kTerminal = kUser + "/app.slice/app-gnome-org.gnome.Terminal-4012.scope";

// A few processes over nested cgroups.
void populate(CgroupTree& machine) {
  machine.place(1, "/init.scope");
  machine.place(410, kSystem + "/cron.service");
  machine.place(411, kSystem + "/cron.service");
  machine.place(900, kUser + "/session.slice/org.gnome.Shell@wayland.service");
  machine.place(901, kTerminal);
  machine.place(902, kTerminal);
}

std::vector<RawProcessSample> samples_of(std::initializer_list<std::uint32_t> pids) {
  std::vector<RawProcessSample> samples;
  for (std::uint32_t pid : pids) {
    samples.push_back(process(pid, 1, "p" + std::to_string(pid), "/usr/bin/p"));
    samples.back().start_time_millis = 1000 + pid;
  }
  return samples;
}

std::vector<RawProcessSample> populated_samples() {
  return samples_of({1, 410, 411, 900, 901, 902});
}

// What reading every process's own file gives.
std::map<std::uint32_t, std::string> per_process(const CgroupTree& machine,
                                                 std::span<const RawProcessSample> samples) {
  PlatformFactsReader reader(machine.files(), {}, PlatformFactsReader::CgroupSource::ProcFiles);
  return reader.refresh(samples).cgroups;
}

struct HierarchyCase {
  std::string name;
  CgroupTree::Options options;
  std::optional<std::string> mount_point;  // none: no hierarchy to walk
};

void PrintTo(const HierarchyCase& c, std::ostream* os) {
  *os << c.name;
}

class FindUnifiedHierarchy : public ::testing::TestWithParam<HierarchyCase> {};

TEST_P(FindUnifiedHierarchy, WhereTheWalkStarts) {
  const HierarchyCase& c = GetParam();
  const CgroupTree machine(c.options);
  const auto hierarchy = find_unified_hierarchy(machine.files());
  if (!c.mount_point) {
    EXPECT_FALSE(hierarchy.has_value()) << hierarchy->mount_point;
    return;
  }
  ASSERT_TRUE(hierarchy.has_value());
  EXPECT_EQ(hierarchy->mount_point, *c.mount_point);
  EXPECT_EQ(hierarchy->own_pid, CgroupTree::kOwnPid);
  EXPECT_EQ(hierarchy->own_cgroup, CgroupTree::kOwnCgroup);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FindUnifiedHierarchy,
    ::testing::Values(HierarchyCase{"unified", {Layout::Unified}, "/sys/fs/cgroup"},
                      HierarchyCase{"hybrid", {Layout::Hybrid}, "/sys/fs/cgroup/unified"},
                      HierarchyCase{"v1_only", {Layout::V1Only}, std::nullopt},
                      HierarchyCase{"escaped_mount_point",
                                    {Layout::Unified, "/run/my cgroups"},
                                    "/run/my cgroups"},
                      // A namespace's view of a cgroup below its root: its paths are not /proc's.
                      HierarchyCase{"mount_root_not_the_namespace_root",
                                    {Layout::Unified, "", "/user.slice"},
                                    std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(FindUnifiedHierarchy, NoneWithoutProcSelf) {
  halvern_platform::testing::TempTree empty;
  EXPECT_EQ(find_unified_hierarchy(FileReader(empty.path())), std::nullopt);
}

TEST(WalkUnifiedHierarchy, PlacesEveryProcessAsItsOwnFileDoes) {
  for (const Layout layout : {Layout::Unified, Layout::Hybrid}) {
    SCOPED_TRACE(static_cast<int>(layout));
    CgroupTree machine({layout});
    populate(machine);
    const auto hierarchy = find_unified_hierarchy(machine.files());
    ASSERT_TRUE(hierarchy.has_value());
    const auto walk = walk_unified_hierarchy(machine.files(), *hierarchy);
    ASSERT_TRUE(walk.has_value());
    EXPECT_THAT(walk->pids(),
                ::testing::ElementsAre(1, 410, 411, 900, 901, 902, CgroupTree::kOwnPid));
    for (std::uint32_t pid : walk->pids()) {
      EXPECT_EQ(walk->path_of(pid), read_process_cgroup(machine.files(), pid)) << pid;
    }
  }
}

// Processes the walk does not place exactly once keep no path from it, and the reader
// takes them from their own files.
struct FallbackCase {
  std::string name;
  std::function<void(CgroupTree&)> break_agreement;
  std::uint32_t pid;
  std::size_t times_listed;
  std::string from_file;  // what the reader gives
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

class WalkFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(WalkFallback, ReadFromTheProcessFile) {
  const FallbackCase& c = GetParam();
  CgroupTree machine;
  populate(machine);
  c.break_agreement(machine);
  const auto hierarchy = find_unified_hierarchy(machine.files());
  ASSERT_TRUE(hierarchy.has_value());
  const auto walk = walk_unified_hierarchy(machine.files(), *hierarchy);
  ASSERT_TRUE(walk.has_value());
  EXPECT_EQ(walk->times_listed(c.pid), c.times_listed);
  EXPECT_EQ(walk->path_of(c.pid), std::nullopt);
  EXPECT_EQ(walk->path_of(410), kSystem + "/cron.service");  // the others stay placed

  const auto samples = populated_samples();
  PlatformFactsReader reader(machine.files(), {});
  const PlatformFacts& facts = reader.refresh(samples);
  EXPECT_TRUE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().proc_files, 1u);
  EXPECT_EQ(reader.last_reads().from_walk, samples.size() - 1);
  EXPECT_EQ(facts.cgroups.at(c.pid), c.from_file);
  EXPECT_EQ(facts.cgroups, per_process(machine, samples));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkFallback,
    ::testing::Values(
        // Threads of one process in two cgroups of a threaded subtree, or a move while
        // the walk ran.
        FallbackCase{"listed_twice",
                     [](CgroupTree& m) { m.also_list(901, kUser + "/app.slice/other.scope"); }, 901,
                     2, kTerminal},
        // A zombie is listed nowhere.
        FallbackCase{"not_listed", [](CgroupTree& m) { m.unlist(902); }, 902, 0, kTerminal},
        FallbackCase{"unreadable_cgroup_procs",
                     [](CgroupTree& m) {
                       m.make_unreadable(kUser + "/session.slice/org.gnome.Shell@wayland.service");
                     },
                     900, 0, kUser + "/session.slice/org.gnome.Shell@wayland.service"},
        // /proc/<pid>/cgroup ends the path at the line feed; the walk would not.
        FallbackCase{"line_feed_in_the_name",
                     [](CgroupTree& m) { m.place(411, kSystem + "/odd\nname.service"); }, 411, 1,
                     kSystem + "/odd"}),
    [](const auto& info) { return info.param.name; });

// A walk that cannot be trusted is no walk: every process is read from its own file.
struct UntrustedCase {
  std::string name;
  CgroupTree::Options options;
  std::function<void(CgroupTree&)> change;
};

void PrintTo(const UntrustedCase& c, std::ostream* os) {
  *os << c.name;
}

class UntrustedWalk : public ::testing::TestWithParam<UntrustedCase> {};

TEST_P(UntrustedWalk, EveryProcessReadsItsOwnFile) {
  const UntrustedCase& c = GetParam();
  CgroupTree machine(c.options);
  populate(machine);
  c.change(machine);
  const auto samples = populated_samples();
  PlatformFactsReader reader(machine.files(), {});
  const PlatformFacts& facts = reader.refresh(samples);
  EXPECT_FALSE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().proc_files, samples.size());
  EXPECT_EQ(facts.cgroups, per_process(machine, samples));
  EXPECT_EQ(facts.cgroups.size(), samples.size());

  // Still none at the next time cgroups are due.
  const std::vector<RawProcessSample> same = samples;
  for (unsigned i = 1; i <= PlatformFactsReader::kCgroupRereadInterval; ++i) {
    reader.refresh(same);
  }
  EXPECT_FALSE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().proc_files, samples.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedWalk,
    ::testing::Values(UntrustedCase{"mount_root_not_the_namespace_root",
                                    {Layout::Unified, "", "/user.slice"},
                                    [](CgroupTree&) {}},
                      UntrustedCase{"v1_only", {Layout::V1Only}, [](CgroupTree&) {}},
                      UntrustedCase{"own_process_not_listed",
                                    {},
                                    [](CgroupTree& m) { m.unlist(CgroupTree::kOwnPid); }},
                      // Another pid namespace's numbers, or another mount than /proc describes.
                      UntrustedCase{"own_process_elsewhere",
                                    {},
                                    [](CgroupTree& m) {
                                      m.unlist(CgroupTree::kOwnPid);
                                      m.also_list(CgroupTree::kOwnPid, "/init.scope");
                                    }},
                      UntrustedCase{"deeper_than_the_limit",
                                    {},
                                    [](CgroupTree& m) {
                                      std::string deep;
                                      for (std::size_t i = 0; i <= kMaxCgroupWalkDepth; ++i)
                                        deep += "/d";
                                      m.place(7000, deep);
                                    }},
                      UntrustedCase{"mount_point_missing",
                                    {},
                                    [](CgroupTree& m) {
                                      m.tree().write(
                                          fmt::format("proc/{}/mountinfo", CgroupTree::kOwnPid),
                                          "41 31 0:38 / /sys/fs/nowhere rw - cgroup2 cgroup2 rw\n");
                                    }}),
    [](const auto& info) { return info.param.name; });

// The reader over ticks: nothing read on a tick where nothing changed, one file for an
// exec, the walk when a process it does not know appears or cgroups are due.
TEST(PlatformFactsReaderWalk, ReadsOnlyWhatChanged) {
  CgroupTree machine;
  populate(machine);
  std::vector<RawProcessSample> samples = populated_samples();
  PlatformFactsReader reader(machine.files(), {});

  reader.refresh(samples);
  EXPECT_TRUE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().proc_files, 0u);
  EXPECT_EQ(reader.last_reads().from_walk, samples.size());
  EXPECT_TRUE(reader.last_reads().desktop_entries);

  reader.refresh(samples);
  EXPECT_FALSE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().proc_files, 0u);
  EXPECT_FALSE(reader.last_reads().desktop_entries);

  // A moved process is not seen between the times cgroups are learnt...
  machine.place(410, kSystem + "/anacron.service");
  reader.refresh(samples);
  EXPECT_EQ(reader.facts().cgroups.at(410), kSystem + "/cron.service");

  // ...but an exec reads its file again at once, and only that.
  samples[5].name = "vim";
  samples[5].args = {"vim", "notes.txt"};
  samples[5].executable_path = "/usr/bin/vim";
  machine.place(902, kUser + "/app.slice/vim.scope");
  reader.refresh(samples);
  EXPECT_FALSE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().proc_files, 1u);
  EXPECT_EQ(reader.facts().cgroups.at(902), kUser + "/app.slice/vim.scope");
  EXPECT_EQ(reader.facts().cgroups.at(410), kSystem + "/cron.service");

  // A new process: everything is learnt again through the walk, the move too.
  machine.place(903, kTerminal);
  samples.push_back(samples_of({903}).front());
  reader.refresh(samples);
  EXPECT_TRUE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().proc_files, 0u);
  EXPECT_EQ(reader.facts().cgroups, per_process(machine, samples));

  // With nothing new, cgroups are learnt again once the interval has passed.
  machine.place(411, kSystem + "/anacron.service");
  for (unsigned i = 1; i < PlatformFactsReader::kCgroupRereadInterval; ++i) {
    reader.refresh(samples);
    ASSERT_FALSE(reader.last_reads().walked) << i;
  }
  EXPECT_EQ(reader.facts().cgroups.at(411), kSystem + "/cron.service");
  reader.refresh(samples);
  EXPECT_TRUE(reader.last_reads().walked);
  EXPECT_EQ(reader.facts().cgroups, per_process(machine, samples));
}

// A reused pid is a new process; an exited one leaves nothing behind.
TEST(PlatformFactsReaderWalk, ReusedPidsAndExits) {
  for (const auto source :
       {PlatformFactsReader::CgroupSource::Walk, PlatformFactsReader::CgroupSource::ProcFiles}) {
    SCOPED_TRACE(static_cast<int>(source));
    CgroupTree machine;
    populate(machine);
    std::vector<RawProcessSample> samples = populated_samples();
    PlatformFactsReader reader(machine.files(), {}, source);
    reader.refresh(samples);
    EXPECT_EQ(reader.known_processes(), samples.size());

    machine.remove(901);
    samples.erase(samples.begin() + 4);
    reader.refresh(samples);
    EXPECT_EQ(reader.known_processes(), samples.size());
    EXPECT_FALSE(reader.facts().cgroups.contains(901));

    // The pid comes back as another program in another cgroup.
    machine.place(901, kSystem + "/cups.service");
    samples.push_back(process(901, 1, "cupsd", "/usr/sbin/cupsd"));
    samples.back().start_time_millis = 99000;
    reader.refresh(samples);
    EXPECT_EQ(reader.facts().cgroups.at(901), kSystem + "/cups.service");
    EXPECT_EQ(reader.facts().cgroups, per_process(machine, samples));

    reader.refresh({});
    EXPECT_EQ(reader.known_processes(), 0u);
    EXPECT_TRUE(reader.facts().cgroups.empty());
  }
}

// On a machine of v1 hierarchies only the name=systemd path is the cgroup, read from
// each process's file.
TEST(PlatformFactsReaderWalk, V1OnlyReadsTheNamedHierarchy) {
  CgroupTree machine({Layout::V1Only});
  populate(machine);
  const auto samples = populated_samples();
  PlatformFactsReader reader(machine.files(), {});
  EXPECT_EQ(reader.refresh(samples).cgroups.at(901), kTerminal);
  EXPECT_FALSE(reader.last_reads().walked);
}

// The walk over a machine's worth of processes in as many cgroups as a desktop has.
TEST(PlatformFactsReaderWalk, ManyProcessesInManyCgroups) {
  CgroupTree machine;
  std::vector<RawProcessSample> samples;
  for (std::uint32_t i = 0; i < 1100; ++i) {
    const std::uint32_t pid = 2000 + i;
    machine.place(pid, fmt::format("{}/app.slice/app-{}.scope", kUser, i % 150));
    samples.push_back(process(pid, 1, "worker", "/usr/bin/worker"));
  }
  PlatformFactsReader reader(machine.files(), {});
  const PlatformFacts& facts = reader.refresh(samples);
  EXPECT_TRUE(reader.last_reads().walked);
  EXPECT_EQ(reader.last_reads().from_walk, samples.size());
  EXPECT_EQ(facts.cgroups, per_process(machine, samples));
}

// This machine's hierarchy, walked, says what every process's own file says.
TEST(RealMachine, WalkAgreesWithEveryProcessFile) {
  const FileReader root;
  const auto hierarchy = find_unified_hierarchy(root);
  if (!hierarchy) GTEST_SKIP() << "no unified cgroup hierarchy to walk here";
  const auto walk = walk_unified_hierarchy(root, *hierarchy);
  ASSERT_TRUE(walk.has_value()) << hierarchy->mount_point;
  EXPECT_EQ(walk->path_of(static_cast<std::uint32_t>(getpid())),
            read_process_cgroup(root, static_cast<std::uint32_t>(getpid())));
  std::size_t compared = 0;
  for (std::uint32_t pid : walk->pids()) {
    const auto from_walk = walk->path_of(pid);
    if (!from_walk) continue;
    const auto from_file = read_process_cgroup(root, pid);
    if (!from_file) continue;  // exited since
    if (*from_walk != *from_file) {
      // A process may have moved since the walk; a second walk must agree with it.
      const auto again = walk_unified_hierarchy(root, *hierarchy);
      ASSERT_TRUE(again.has_value());
      if (again->path_of(pid) != read_process_cgroup(root, pid)) {
        ADD_FAILURE() << pid << ": walk " << *from_walk << ", file " << *from_file;
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace halvern_identity::platform::walk_tests
