// The entity stage with its caches (one facts reader and one set of caches kept from
// tick to tick) against the stage without them (a fresh reader that reads every
// process's cgroup file, no caches) over sequences of ticks on a fixture desktop:
// both must give the same identities, entities and processes on every tick.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "halvern/core/pipeline.h"
#include "halvern/identity/testing/cgroup_tree.h"
#include "halvern/model/json_value.h"

namespace halvern_core::pipeline::cache_tests {
namespace {

using halvern_collector::RawProcessSample;
using halvern_identity::IdentityMap;
using halvern_identity::platform::PlatformFactsReader;
using halvern_identity::testing::CgroupTree;
using halvern_model::EntitySnapshot;

const std::string kUser = "/user.slice/user-1000.slice/user@1000.service";
const std::string kTerminalScope = kUser + "/app.slice/app-gnome-org.gnome.Terminal-1200.scope";
// The doubled backslash puts a literal \x2d into the path, which is how systemd writes a hyphen
// inside a unit name, so the scope belongs to firefox-esr.
const std::string kFirefoxScope = kUser + "/app.slice/app-gnome-firefox\\x2desr-1300.scope";
// The scope name carries 64 characters, the length of a full Docker container id.
const std::string kContainerScope = "/system.slice/docker-" + std::string(64, 'a') + ".scope";
const std::string kApplications = "/usr/share/applications";
constexpr float kInterval = 2000;

// The start time is derived from the pid: pid 1200 starts at 1'700'001'200'000. Calling this twice
// for one pid therefore gives the same start time, and a case that reuses a pid has to change it
// by hand.
RawProcessSample sample(std::uint32_t pid, std::optional<std::uint32_t> parent, std::string name,
                        std::optional<std::string> exe, std::vector<std::string> args = {}) {
  RawProcessSample s;
  s.pid = pid;
  s.parent_pid = parent;
  s.name = std::move(name);
  s.executable_path = std::move(exe);
  s.args = std::move(args);
  s.start_time_millis = 1'700'000'000'000 + pid * 1000;
  s.user = "ann";
  s.cwd = "/home/ann";
  return s;
}

// The machine the collector and the facts reader see: samples and the fixture tree
// that holds their cgroups.
class World {
 public:
  // Sets up a small desktop: a user session with a terminal and a browser, two system services and
  // a container. The steps of the sequences refer to these pids, so changing one here means
  // changing the steps too.
  World() {
    // The tree takes paths relative to its root, so the leading slash is dropped. The facts reader
    // is given the same constant with the slash.
    machine_.tree().write(kApplications.substr(1) + "/firefox-esr.desktop",
                          "[Desktop Entry]\nType=Application\nName=Firefox ESR\n"
                          "Exec=/usr/lib/firefox-esr/firefox-esr %u\n");
    machine_.tree().write(kApplications.substr(1) + "/org.gnome.TextEditor.desktop",
                          "[Desktop Entry]\nType=Application\nName=Text Editor\n"
                          "Exec=gnome-text-editor %U\n");
    machine_.tree().write(kApplications.substr(1) + "/org.gnome.Terminal.desktop",
                          "[Desktop Entry]\nType=Application\nName=Terminal\n"
                          "Exec=gnome-terminal\n");
    spawn(sample(1, std::nullopt, "systemd", "/usr/lib/systemd/systemd", {"/sbin/init"}),
          "/init.scope");
    spawn(
        sample(1000, 1, "systemd", "/usr/lib/systemd/systemd", {"/lib/systemd/systemd", "--user"}),
        kUser + "/init.scope");
    spawn(sample(900, 1000, "gnome-shell", "/usr/bin/gnome-shell"),
          kUser + "/session.slice/org.gnome.Shell@wayland.service");
    spawn(sample(1200, 1000, "gnome-terminal-server", "/usr/libexec/gnome-terminal-server"),
          kTerminalScope);
    spawn(sample(1201, 1200, "bash", "/usr/bin/bash", {"bash"}), kTerminalScope);
    spawn(sample(1202, 1201, "sleep", "/usr/bin/sleep", {"sleep", "600"}), kTerminalScope);
    // The browser's parent is gnome-shell, but its cgroup is a scope of its own, so parentage and
    // cgroup point to different programs.
    spawn(sample(1300, 900, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr",
                 {"/usr/lib/firefox-esr/firefox-esr"}),
          kFirefoxScope);
    // Two processes alike in name, arguments, executable, parent and cgroup, told apart by pid and
    // start time. The name stops at 15 characters, as Linux process names do.
    for (std::uint32_t pid : {1301u, 1302u}) {
      spawn(sample(pid, 1300, "Isolated Web Co", "/usr/lib/firefox-esr/firefox-esr",
                   {"/usr/lib/firefox-esr/firefox-esr", "-contentproc", "-isForBrowser"}),
            kFirefoxScope);
    }
    spawn(sample(410, 1, "cron", "/usr/sbin/cron", {"/usr/sbin/cron", "-f"}),
          "/system.slice/cron.service");
    spawn(sample(500, 1, "dockerd", "/usr/bin/dockerd", {"/usr/bin/dockerd", "-H", "fd://"}),
          "/system.slice/docker.service");
    spawn(sample(600, 1, "containerd-shim", "/usr/bin/containerd-shim-runc-v2"),
          "/system.slice/containerd.service");
    // The parent is the shim in containerd's service, while the cgroup is the container's scope.
    spawn(sample(610, 600, "nginx", "/usr/sbin/nginx", {"nginx: master process"}), kContainerScope);
  }

  [[nodiscard]] const CgroupTree& machine() const { return machine_; }
  [[nodiscard]] const std::vector<RawProcessSample>& samples() const { return samples_; }

  // Adds both halves of a process, its cgroup and its sample. They have to stay in step, because
  // the samples go to the stage as arguments while the readers find cgroups through the tree.
  void spawn(RawProcessSample s, const std::string& cgroup) {
    machine_.place(s.pid, cgroup);
    samples_.push_back(std::move(s));
  }
  // Children are not given a new parent: after pid 1300 exits, 1301 still names it, so both stages
  // must cope with a parent that is not among the samples.
  void exit(std::uint32_t pid) {
    machine_.remove(pid);
    std::erase_if(samples_, [&](const RawProcessSample& s) { return s.pid == pid; });
  }
  // As with a real exec, the pid, parent and start time stay the same. A cache that recognised a
  // process by pid and start time alone would miss this change.
  void exec(std::uint32_t pid, std::string name, std::vector<std::string> args,
            std::optional<std::string> exe) {
    RawProcessSample& s = find(pid);
    s.name = std::move(name);
    s.args = std::move(args);
    s.executable_path = std::move(exe);
  }
  // The process is moved to another cgroup (its file and the listings change).
  void move(std::uint32_t pid, const std::string& cgroup) { machine_.place(pid, cgroup); }

  // Figures change on every tick; identities must not depend on them.
  void tick_figures(int tick) {
    for (RawProcessSample& s : samples_) {
      // The figure moves from tick to tick but can be repeated: pid 1200 gets 8400 % 23 = 5 on
      // tick 0 and 8413 % 23 = 18 on tick 1. The thread count below depends on the pid alone.
      s.cpu_percent = static_cast<float>((s.pid * 7 + static_cast<std::uint32_t>(tick) * 13) % 23);
      s.memory_bytes = (s.pid % 5 + static_cast<std::uint64_t>(tick) % 3) << 20;
      s.disk_read_bytes = static_cast<std::uint64_t>(tick) * 4096;
      s.thread_count = 1 + s.pid % 4;
    }
  }

 private:
  RawProcessSample& find(std::uint32_t pid) {
    for (RawProcessSample& s : samples_) {
      if (s.pid == pid) return s;
    }
    // A step that names a pid which is not running stops the test here instead of quietly changing
    // nothing.
    throw std::runtime_error("no process " + std::to_string(pid));
  }

  CgroupTree machine_;
  std::vector<RawProcessSample> samples_;
};

// The change is applied at the start of its tick, before either stage runs, so both see the same
// machine.
struct Step {
  int tick;
  std::function<void(World&)> change;
};

// A process moved to another cgroup between the times cgroups are learnt: the cached
// stage sees it at seen_at (the next tick with a process it did not know, or the
// interval's end). Until then only that process's cgroup may differ, so only the facts
// are compared, and they must differ in that process alone.
struct UnitChange {
  // The process counts as pending from moved_at up to but not including seen_at: with 3 and 5,
  // ticks 3 and 4 are pending, and on tick 5 both stages must agree again.
  std::uint32_t pid;
  int moved_at;
  int seen_at;
};

// A sequence needs at least one tick after the first with no change, because the test demands that
// the cached identities were reused at least once.
struct SequenceCase {
  std::string name;
  int ticks;
  std::vector<Step> steps;
  std::optional<UnitChange> unit_change = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages; without it the value would appear as raw bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.name;
}

// Where two entities differ, as JSON pointers into their documents.
std::string json_difference(const EntitySnapshot& cached, const EntitySnapshot& uncached) {
  using halvern_model::Json;
  const Json before = halvern_model::to_json_value(uncached);
  const Json after = halvern_model::to_json_value(cached);
  std::ostringstream out;
  // The patch leads from the uncached document to the cached one. An added value does not exist in
  // the first and a removed one does not exist in the second, so both sides are tested with
  // contains before being read.
  for (const Json& op : Json::diff(before, after)) {
    const std::string path = op.at("path").get<std::string>();
    const Json::json_pointer pointer(path);
    out << "\n    " << (path.empty() ? "/" : path) << ": uncached "
        << (before.contains(pointer) ? halvern_model::print_json(before.at(pointer)) : "absent")
        << ", cached "
        << (after.contains(pointer) ? halvern_model::print_json(after.at(pointer)) : "absent");
  }
  return out.str();
}

std::string seed_text(const halvern_identity::EntitySeed& seed) {
  std::ostringstream out;
  out << "name " << seed.display_name << ", kind " << static_cast<int>(seed.entity_kind)
      << ", bundle " << seed.bundle_id.value_or("-") << ", exe "
      << seed.executable_path.value_or("-") << ", badges";
  // Optional values print "-" when absent, which keeps them apart from empty ones, and badges keep
  // their order.
  for (const std::string& badge : seed.badges) out << ' ' << badge;
  return out.str();
}

void expect_same_identities(const IdentityMap& cached, const IdentityMap& uncached) {
  // The pids are collected from both maps, so a process that only one side knows is reported with
  // "none" for the other. Walking just one map would miss half of such cases.
  std::set<std::uint32_t> pids;
  for (const auto& [pid, id] : cached.process_entities) pids.insert(pid);
  for (const auto& [pid, id] : uncached.process_entities) pids.insert(pid);
  for (std::uint32_t pid : pids) {
    const auto a = cached.process_entities.find(pid);
    const auto b = uncached.process_entities.find(pid);
    // The end checks come first and short-circuit, so neither iterator is dereferenced when its
    // side lacks the pid.
    EXPECT_TRUE(a != cached.process_entities.end() && b != uncached.process_entities.end() &&
                a->second == b->second)
        << "pid " << pid << ": cached " << (a == cached.process_entities.end() ? "none" : a->second)
        << ", uncached " << (b == uncached.process_entities.end() ? "none" : b->second);
  }
  std::set<std::string> ids;
  for (const auto& [id, seed] : cached.seeds) ids.insert(id);
  for (const auto& [id, seed] : uncached.seeds) ids.insert(id);
  for (const std::string& id : ids) {
    const auto a = cached.seeds.find(id);
    const auto b = uncached.seeds.find(id);
    EXPECT_TRUE(a != cached.seeds.end() && b != uncached.seeds.end() && a->second == b->second)
        << "seed " << id << ":\n  cached   "
        << (a == cached.seeds.end() ? "none" : seed_text(a->second)) << "\n  uncached "
        << (b == uncached.seeds.end() ? "none" : seed_text(b->second));
  }
  // The loops above exist to name what differs. This comparison of the whole maps is the one that
  // also covers whatever the loops do not visit.
  EXPECT_TRUE(cached == uncached);
}

void expect_same_outputs(const EntityPipelineOutput& cached, const EntityPipelineOutput& uncached) {
  // The fatal checks guard what follows: pointers before they are dereferenced, sizes before
  // indexing. They leave only this helper, so the calling test carries on with its next statement.
  ASSERT_NE(cached.identity_map, nullptr);
  ASSERT_NE(uncached.identity_map, nullptr);
  expect_same_identities(*cached.identity_map, *uncached.identity_map);
  ASSERT_EQ(cached.entities.size(), uncached.entities.size());
  for (std::size_t i = 0; i < cached.entities.size(); ++i) {
    // Entities are compared by position, so the order of the output must match as well as the
    // content.
    EXPECT_TRUE(cached.entities[i] == uncached.entities[i])
        << "entity " << uncached.entities[i].entity_id
        << " differs:" << json_difference(cached.entities[i], uncached.entities[i]);
  }
  ASSERT_EQ(cached.processes.size(), uncached.processes.size());
  for (std::size_t i = 0; i < cached.processes.size(); ++i) {
    const auto& a = cached.processes[i];
    const auto& b = uncached.processes[i];
    EXPECT_EQ(a.entity_id, b.entity_id);
    ASSERT_EQ(a.processes.size(), b.processes.size()) << b.entity_id;
    for (std::size_t k = 0; k < a.processes.size(); ++k) {
      const auto& p = a.processes[k];
      const auto& q = b.processes[k];
      // The CPU figure is compared exactly, although it is a float: both stages receive the same
      // samples and must compute the same value. The launcher is the field named in the message,
      // as it depends on other processes too.
      EXPECT_TRUE(p.pid == q.pid && p.start_time_millis == q.start_time_millis &&
                  p.title == q.title && p.executable_path == q.executable_path &&
                  p.launched_by == q.launched_by && p.cpu_percent == q.cpu_percent)
          << b.entity_id << " process " << q.pid << ": launched by cached "
          << p.launched_by.value_or("-") << ", uncached " << q.launched_by.value_or("-");
    }
  }
}

// The fixture carries only the parameter. World, reader and caches are locals of the test, so
// nothing passes from one sequence to another.
class PipelineCaches : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PipelineCaches, SameOutputsAsWithoutCachesOnEveryTick) {
  const SequenceCase& c = GetParam();
  World world;
  // This reader and the caches below live for the whole sequence, which is what is being tested.
  // The reader looks into the world's files, so the world is declared first and outlives it.
  PlatformFactsReader reader(world.machine().files(), {kApplications});
  EntityPipelineCaches caches;
  // The frontmost application stays the same throughout, even on the tick in the exit sequence
  // where the browser's first process is gone.
  const halvern_model::FrontmostAppState frontmost{
      "Firefox ESR", std::nullopt, "/usr/lib/firefox-esr/firefox-esr", "Mozilla Firefox", 0};
  std::size_t reuses = 0;
  for (int tick = 0; tick < c.ticks; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    bool changed = false;
    // Steps run before the figures are set, so a process spawned on this tick gets its figures
    // too.
    for (const Step& step : c.steps) {
      if (step.tick != tick) continue;
      step.change(world);
      changed = true;
    }
    world.tick_figures(tick);
    const std::vector<RawProcessSample>& samples = world.samples();

    const EntityPipelineOutput cached = run_entity_pipeline(
        reader, caches, samples, kInterval, halvern_model::HostSnapshot{}, frontmost);
    // The reference answer: a reader built on this tick remembers nothing from earlier ticks, so
    // it cannot return stale facts.
    PlatformFactsReader fresh(world.machine().files(), {kApplications},
                              PlatformFactsReader::CgroupSource::ProcFiles);
    const EntityPipelineOutput uncached =
        run_entity_pipeline(fresh, samples, kInterval, halvern_model::HostSnapshot{}, frontmost);

    // Nothing of a gone process stays in any cache.
    std::set<std::uint32_t> pids;
    for (const RawProcessSample& s : samples) pids.insert(s.pid);
    // Equality catches both mistakes: too high a count means an exited process was kept, too low
    // means a running one was not recorded.
    EXPECT_EQ(reader.known_processes(), pids.size());
    EXPECT_EQ(caches.identity.remembered_samples(), samples.size());
    // The counts do not show which pids are held, so the keys are checked as well.
    for (const auto& [pid, path] : reader.facts().cgroups) EXPECT_TRUE(pids.contains(pid)) << pid;

    const bool unit_pending =
        c.unit_change && tick >= c.unit_change->moved_at && tick < c.unit_change->seen_at;
    // While a move is pending the identities may rightly differ, since they can depend on the
    // cgroup. Only the cgroup maps are compared then.
    if (unit_pending) {
      std::map<std::uint32_t, std::string> expected = fresh.facts().cgroups;
      const std::uint32_t pid = c.unit_change->pid;
      // The cached reader must still hold the old path here. If it already had the new one, the
      // sequence would no longer be testing a delayed change.
      ASSERT_NE(reader.facts().cgroups.at(pid), expected.at(pid)) << "seen before its time";
      // The one permitted difference is copied into the expected map, so the comparison below
      // fails if any other process differs.
      expected[pid] = reader.facts().cgroups.at(pid);
      EXPECT_EQ(reader.facts().cgroups, expected);
    } else {
      EXPECT_EQ(reader.facts().cgroups, fresh.facts().cgroups);
      expect_same_outputs(cached, uncached);
    }
    // A tick where nothing changed resolves nothing again.
    const bool unit_seen = c.unit_change && tick == c.unit_change->seen_at;
    // The first tick has nothing to reuse, and on ticks with a change or a newly seen cgroup
    // resolving again is allowed. On the others the CPU and memory figures have still moved, so
    // this also proves that they do not cause identities to be resolved again.
    if (tick > 0 && !changed && !unit_seen) {
      EXPECT_TRUE(caches.identity.reused());
      ++reuses;
    }
  }
  // Guards against a sequence in which no tick qualified, where the reuse check would never have
  // run.
  EXPECT_GT(reuses, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PipelineCaches,
    ::testing::Values(
        // Across the interval at which cgroups are learnt again.
        SequenceCase{"steady", 34, {}},
        SequenceCase{"spawn",
                     8,
                     {{3,
                       [](World& w) {
                         // Two kinds of newcomer: first a child of the shell inside the terminal's
                         // scope, then, two ticks later, one more content process for the browser.
                         w.spawn(sample(1203, 1201, "make", "/usr/bin/make", {"make", "-j4"}),
                                 kTerminalScope);
                       }},
                      {5,
                       [](World& w) {
                         w.spawn(
                             sample(1303, 1300, "Web Content", "/usr/lib/firefox-esr/firefox-esr",
                                    {"/usr/lib/firefox-esr/firefox-esr", "-contentproc"}),
                             kFirefoxScope);
                       }}}},
        SequenceCase{"exit",
                     8,
                     {{2, [](World& w) { w.exit(1302); }},
                      {4, [](World& w) { w.exit(1202); }},
                      {5, [](World& w) { w.exit(1201); }},
                      // The entity's first process goes: another one names it now.
                      {6, [](World& w) { w.exit(1300); }}}},
        SequenceCase{
            "exec",
            9,
            {// A shell's child becomes an AI agent.
             {2,
              [](World& w) {
                // Until now pid 1202 was the shell's sleep. Its parent, cgroup and start time do
                // not change, so only the name, arguments and executable tell the cache to resolve
                // it again.
                w.exec(1202, "claude", {"claude", "--resume"}, "/usr/local/bin/claude");
              }},
             {4,
              [](World& w) {
                w.exec(410, "run-parts", {"run-parts", "/etc/cron.daily"}, "/usr/bin/run-parts");
              }},
             // Moved into a scope of its own, then exec'd (systemd-run --scope).
             {6,
              [](World& w) {
                // This sequence has no UnitChange, so the cgroups must match on this very tick: an
                // exec makes the kept reader learn the process's cgroup again at once, unlike a
                // bare move.
                w.move(1202, kUser + "/app.slice/run-r7.scope");
                w.exec(1202, "htop", {"htop"}, "/usr/bin/htop");
              }},
             // The executable becomes unknown.
             {7, [](World& w) { w.exec(500, "dockerd", {"dockerd"}, std::nullopt); }}}},
        // The same pid, a new start time: another program in another cgroup.
        SequenceCase{"pid_reuse",
                     6,
                     {{2, [](World& w) { w.exit(1301); }},
                      {3,
                       [](World& w) {
                         RawProcessSample cups =
                             sample(1301, 1, "cupsd", "/usr/sbin/cupsd", {"cupsd", "-l"});
                         // Adds one hour to the start time that sample() derives from the pid:
                         // 1'700'001'301'000 becomes 1'700'004'901'000. Without this the new
                         // process would share both pid and start time with the old one.
                         cups.start_time_millis += 3'600'000;
                         w.spawn(cups, "/system.slice/cups.service");
                       }}}},
        // gnome-shell starts a program in its own cgroup and moves it into the
        // program's desktop scope just after: the program becomes that application.
        SequenceCase{"unit_change_seen_at_the_next_new_process",
                     7,
                     {{2,
                       [](World& w) {
                         // The program begins in the shell's own cgroup. The name is cut to 15
                         // characters, while the executable path is whole.
                         w.spawn(sample(1500, 900, "gnome-calculato", "/usr/bin/gnome-calculator"),
                                 kUser + "/session.slice/org.gnome.Shell@wayland.service");
                       }},
                      {3,
                       [](World& w) {
                         w.move(1500,
                                kUser + "/app.slice/app-gnome-org.gnome.Calculator-1500.scope");
                       }},
                      {5,
                       [](World& w) {
                         // This process has nothing to do with the moved one. Its unknown pid
                         // makes the reader learn the cgroups again, and so pid 1500 is seen in
                         // its new scope on tick 5.
                         w.spawn(sample(1204, 1201, "ls", "/usr/bin/ls", {"ls"}), kTerminalScope);
                       }}},
                     UnitChange{1500, 3, 5}},
        // The same move with no process appearing after it: seen when cgroups are due.
        SequenceCase{
            "unit_change_seen_at_the_interval",
            32,
            {{0,
              [](World& w) {
                // Spawned on tick 0, so that no unknown process appears after the move on tick 3
                // and only the interval can reveal it. The 32 ticks must reach beyond
                // kCgroupRereadInterval, or the final agreement would never be checked.
                w.spawn(sample(1500, 900, "gnome-calculato", "/usr/bin/gnome-calculator"),
                        kUser + "/session.slice/org.gnome.Shell@wayland.service");
              }},
             {3,
              [](World& w) {
                w.move(1500, kUser + "/app.slice/app-gnome-org.gnome.Calculator-1500.scope");
              }}},
            UnitChange{1500, 3, static_cast<int>(PlatformFactsReader::kCgroupRereadInterval)}},
        // A service moved to another unit: its components' provenance names the unit.
        SequenceCase{"service_unit_change",
                     7,
                     {{2, [](World& w) { w.move(410, "/system.slice/anacron.service"); }},
                      {4,
                       [](World& w) {
                         // The new process on tick 4 ends the wait for pid 410, which was moved on
                         // tick 2, so ticks 2 and 3 are the pending ones.
                         w.spawn(sample(1204, 1201, "ls", "/usr/bin/ls", {"ls"}), kTerminalScope);
                       }}},
                     UnitChange{410, 2, 4}},
        // gnome-shell launches an application into a desktop scope.
        SequenceCase{"desktop_launch",
                     6,
                     {{3,
                       [](World& w) {
                         const std::string scope =
                             kUser + "/app.slice/app-gnome-org.gnome.TextEditor-1400.scope";
                         // Two processes arrive on one tick in one scope, the second a child of
                         // the first with another executable, so parent and child are both new to
                         // the caches.
                         w.spawn(sample(1400, 900, "gnome-text-edit", "/usr/bin/gnome-text-editor",
                                        {"gnome-text-editor", "notes.txt"}),
                                 scope);
                         w.spawn(
                             sample(1401, 1400, "glycin-image-rs", "/usr/libexec/glycin-image-rs"),
                             scope);
                       }}}},
        // Container processes, a shell among them, join their engine.
        SequenceCase{
            "container",
            6,
            {{3,
              [](World& w) {
                w.spawn(sample(620, 610, "nginx", "/usr/sbin/nginx", {"nginx: worker process"}),
                        kContainerScope);
                // The shell's parent is the shim, not nginx, so it is tied to the container's
                // other processes by the shared scope and not by descent from the main process.
                w.spawn(sample(621, 600, "bash", "/usr/bin/bash", {"bash"}), kContainerScope);
              }}}}),
    [](const auto& info) { return info.param.name; });

// The entity stage without caches of its own still reuses what the facts reader keeps.
TEST(PipelineWithoutCaches, SameOutputsWithAKeptReader) {
  // The world gains and loses no process here and only the figures move. A difference between the
  // two outputs can therefore come only from what the kept reader remembers.
  World world;
  PlatformFactsReader kept(world.machine().files(), {kApplications});
  for (int tick = 0; tick < 3; ++tick) {
    world.tick_figures(tick);
    PlatformFactsReader fresh(world.machine().files(), {kApplications},
                              PlatformFactsReader::CgroupSource::ProcFiles);
    // This overload takes no caches, so both calls resolve identities without them and differ only
    // in the reader. No frontmost application is given either, a case the sequences above do not
    // cover.
    expect_same_outputs(run_entity_pipeline(kept, world.samples(), kInterval,
                                            halvern_model::HostSnapshot{}, std::nullopt),
                        run_entity_pipeline(fresh, world.samples(), kInterval,
                                            halvern_model::HostSnapshot{}, std::nullopt));
  }
}

}  // namespace
}  // namespace halvern_core::pipeline::cache_tests
