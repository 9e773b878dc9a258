// The identity cache: the previous map when nothing resolution reads changed, a fresh
// resolution (equal to resolve) when anything did.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvern/identity/identity.h"
#include "halvern/identity/testing/samples.h"

namespace halvern_identity::cache_tests {
namespace {

using testing::process;

// Being a std::string, this can be joined to literals with + in the tables below.
const std::string kUserSlice = "/user.slice/user-1000.slice/user@1000.service";

// The two arguments of resolve are kept together so that one change function can edit either of
// them.
struct Inputs {
  std::vector<RawProcessSample> samples;
  PlatformFacts facts;
};

// A desktop with a terminal, a desktop-launched editor and a service.
Inputs desktop() {
  Inputs in;
  // Positions matter to two of the cases: "exit" erases index 5, which is pid 702, and "order"
  // swaps indexes 3 and 4, pids 700 and 701. Add new samples at the end, or adjust those cases.
  in.samples = {
      process(1, std::nullopt, "systemd", "/usr/lib/systemd/systemd"),
      process(900, 1, "gnome-shell", "/usr/bin/gnome-shell"),
      process(950, 900, "gnome-text-editor", "/usr/bin/gnome-text-editor"),
      process(700, 1, "gnome-terminal-server", "/usr/libexec/gnome-terminal-server"),
      process(701, 700, "bash", "/usr/bin/bash", {"bash"}),
      process(702, 701, "node", "/usr/bin/node", {"node", "/home/ann/.local/bin/build.js"}),
      process(410, 1, "cron", "/usr/sbin/cron", {"/usr/sbin/cron", "-f"}),
  };
  // Start times differ by pid, for example 1410 for pid 410, so setting one to 9 in the
  // "start_time" case is a real change.
  for (RawProcessSample& sample : in.samples) {
    sample.start_time_millis = 1000 + sample.pid;
    sample.cpu_percent = 1;
  }
  // Each sampled pid has a cgroup here, so erasing or replacing one entry changes the facts
  // without touching the samples.
  in.facts.cgroups = {
      {1, "/init.scope"},
      {900, kUserSlice + "/session.slice/org.gnome.Shell@wayland.service"},
      {950, kUserSlice + "/app.slice/app-gnome-org.gnome.TextEditor-4321.scope"},
      {700, kUserSlice + "/app.slice/app-gnome-org.gnome.Terminal-4012.scope"},
      {701, kUserSlice + "/app.slice/app-gnome-org.gnome.Terminal-4012.scope"},
      {702, kUserSlice + "/app.slice/app-gnome-org.gnome.Terminal-4012.scope"},
      {410, "/system.slice/cron.service"},
  };
  in.facts.desktop_entries = {
      DesktopEntry{"org.gnome.TextEditor", "Text Editor", "/usr/bin/gnome-text-editor",
                   "gnome-text-editor"},
  };
  return in;
}

// The reference points into the vector, so it is good only until samples are added or removed. A
// pid that is not there throws, which fails the test instead of letting a case pass without having
// changed anything.
RawProcessSample& sample(Inputs& in, std::uint32_t pid) {
  for (RawProcessSample& s : in.samples) {
    if (s.pid == pid) return s;
  }
  throw std::runtime_error("no sample " + std::to_string(pid));
}

struct ChangeCase {
  std::string name;
  std::function<void(Inputs&)> change;
  bool reused;  // nothing resolution reads changed
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentityCacheChanges : public ::testing::TestWithParam<ChangeCase> {};

// Each case resolves three states: the first inputs, the same inputs again, and the changed
// inputs. After every step the cached map is compared with a plain resolve of the same inputs, so
// a reuse that returned outdated content would fail even if the flag were right.
TEST_P(IdentityCacheChanges, EqualToResolveAndReusedOnlyWhenNothingItReadsChanged) {
  const ChangeCase& c = GetParam();
  Inputs in = desktop();
  IdentityCache cache;
  EXPECT_EQ(*cache.resolve(in.samples, in.facts), resolve(in.samples, in.facts));
  EXPECT_FALSE(cache.reused());
  const std::shared_ptr<const IdentityMap> before = cache.resolve(in.samples, in.facts);
  EXPECT_TRUE(cache.reused());
  // This separate copy, made before the change, is what shows later that the map already handed
  // out was not modified.
  const IdentityMap resolved_before = resolve(in.samples, in.facts);
  EXPECT_EQ(*before, resolved_before);

  // The inputs are edited in place. A cache that held only references to them would compare the
  // data with itself and see no change.
  c.change(in);
  const std::shared_ptr<const IdentityMap> after = cache.resolve(in.samples, in.facts);
  EXPECT_EQ(*after, resolve(in.samples, in.facts));
  EXPECT_EQ(cache.reused(), c.reused);
  // Comparing shared pointers compares addresses, so this tells a true reuse from a new map that
  // happens to have equal content.
  EXPECT_EQ(after == before, c.reused);  // a reuse is the very same map
  EXPECT_EQ(*before, resolved_before);   // a new one leaves the old to its holders
  // The remembered count must follow the current samples and not the largest set seen: from seven,
  // "exit" leads to six and "spawn" to eight.
  EXPECT_EQ(cache.remembered_samples(), in.samples.size());
  // What was learnt is the new state's: unchanged again, it is reused.
  EXPECT_EQ(*cache.resolve(in.samples, in.facts), resolve(in.samples, in.facts));
  // This also holds for cases that changed something: the fresh resolution has to replace what the
  // cache remembers, or the next call would resolve again.
  EXPECT_TRUE(cache.reused());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityCacheChanges,
    ::testing::Values(
        // Figures and start times are not read.
        ChangeCase{"figures",
                   [](Inputs& in) {
                     // Every sample's figures move, as they would between two real readings. If
                     // any of them took part in the comparison, the cache would hardly ever be
                     // reused.
                     for (RawProcessSample& s : in.samples) {
                       s.cpu_percent += 40;
                       s.memory_bytes += 1 << 20;
                       s.disk_read_bytes += 7;
                       s.thread_count += 2;
                     }
                   },
                   true},
        ChangeCase{"start_time", [](Inputs& in) { sample(in, 410).start_time_millis = 9; }, true},
        ChangeCase{"cwd_and_user",
                   [](Inputs& in) {
                     // The working directory and the user are part of a sample but have no effect
                     // on its identity, so changing both still allows reuse.
                     sample(in, 702).cwd = "/tmp";
                     sample(in, 702).user = "root";
                   },
                   true},
        // The cgroups are compared whole, not only the sampled pids' (the facts reader
        // holds exactly those).
        ChangeCase{"cgroup_of_a_pid_not_sampled",
                   [](Inputs& in) { in.facts.cgroups[31337] = "/system.slice/x.service"; }, false},
        // Everything resolution reads.
        ChangeCase{"name", [](Inputs& in) { sample(in, 702).name = "claude"; }, false},
        ChangeCase{"argument", [](Inputs& in) { sample(in, 702).args[1] = "/opt/claude/cli.js"; },
                   false},
        ChangeCase{
            "arguments_split_differently",
            [](Inputs& in) { sample(in, 702).args = {"node /home/ann/.local/bin/build.js"}; },
            false},
        ChangeCase{"arguments_regrouped_with_the_same_bytes",
                   [](Inputs& in) {
                     // Joined together, these arguments spell the same bytes as the original pair,
                     // "node" and "/home/ann/.local/bin/build.js". The comparison must therefore
                     // keep argument boundaries, for instance by lengths, and not work on the
                     // joined text.
                     sample(in, 702).args = {"node/home/ann/", ".local/bin/build.js"};
                   },
                   false},
        ChangeCase{"executable",
                   [](Inputs& in) { sample(in, 410).executable_path = "/opt/cron/cron"; }, false},
        ChangeCase{"executable_lost", [](Inputs& in) { sample(in, 410).executable_path.reset(); },
                   false},
        ChangeCase{"parent", [](Inputs& in) { sample(in, 702).parent_pid = 1; }, false},
        ChangeCase{"parent_lost", [](Inputs& in) { sample(in, 702).parent_pid.reset(); }, false},
        ChangeCase{"cgroup",
                   [](Inputs& in) {
                     // Pid 950 stays in an application scope but under another name, so the
                     // comparison has to look at the path's value and not just at which pids have
                     // one.
                     in.facts.cgroups[950] = kUserSlice + "/app.slice/app-gnome-other-1.scope";
                   },
                   false},
        ChangeCase{"cgroup_lost", [](Inputs& in) { in.facts.cgroups.erase(410); }, false},
        ChangeCase{"desktop_entry", [](Inputs& in) { in.facts.desktop_entries[0].name = "Editor"; },
                   false},
        ChangeCase{"exit", [](Inputs& in) { in.samples.erase(in.samples.begin() + 5); }, false},
        ChangeCase{"spawn",
                   [](Inputs& in) {
                     // The new process is appended, so all earlier samples match one by one and
                     // only the length gives the change away.
                     in.samples.push_back(process(703, 701, "vim", "/usr/bin/vim", {"vim"}));
                   },
                   false},
        // The first sample of an entity names it.
        ChangeCase{"order", [](Inputs& in) { std::swap(in.samples[3], in.samples[4]); }, false},
        ChangeCase{"pid", [](Inputs& in) { sample(in, 410).pid = 411; }, false}),
    [](const auto& info) { return info.param.name; });

TEST(IdentityCache, EmptyInputs) {
  IdentityCache cache;
  // The first call has nothing remembered and must not count as a reuse, although its empty inputs
  // equal the state of a new cache. Only the second call may report one.
  EXPECT_EQ(*cache.resolve({}, {}), IdentityMap{});
  EXPECT_FALSE(cache.reused());
  EXPECT_EQ(*cache.resolve({}, {}), IdentityMap{});
  EXPECT_TRUE(cache.reused());
  Inputs in = desktop();
  EXPECT_EQ(*cache.resolve(in.samples, in.facts), resolve(in.samples, in.facts));
  EXPECT_FALSE(cache.reused());
  // Going from seven samples back to none must give an empty map and forget the old samples, not
  // keep the previous result.
  EXPECT_EQ(*cache.resolve({}, {}), IdentityMap{});
  EXPECT_EQ(cache.remembered_samples(), 0u);
}

}  // namespace
}  // namespace halvern_identity::cache_tests
