// Entity building by the macOS-shaped rules: metrics, components, provenance, notes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "halvern/attribution/attribution.h"
#include "halvern/identity/testing/samples.h"
#include "halvern/identity/text.h"
#include "halvern/identity/vocabulary.h"

namespace halvern_attribution {
namespace {

using halvern_identity::EntitySeed;
using halvern_identity::IdentityMap;
using halvern_identity::resolve;
using halvern_identity::testing::process;
using halvern_model::AttributionConfidence;
using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::FrontmostAppState;
using halvern_model::ProvenanceKind;
using halvern_model::ProvenanceSnapshot;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr AttributionConfidence kHigh = AttributionConfidence::High;
constexpr AttributionConfidence kMedium = AttributionConfidence::Medium;
constexpr AttributionConfidence kLow = AttributionConfidence::Low;

// Resolves identities from the same samples it then builds from, so the ids the tests look up,
// such as "terminal:700", come out of resolve and are not set by hand. Leaving out frontmost means
// no foreground app is known. The measured span is not passed either, so disk rates use the
// default tick.
std::vector<EntitySnapshot> build(const std::vector<RawProcessSample>& samples,
                                  const std::optional<FrontmostAppState>& frontmost = {}) {
  return build_entities(samples, resolve(samples), frontmost);
}

// Returns a reference into the given vector. A caller that passes a temporary, as in
// entity(build(samples), ...), has to copy the result into a value in the same statement, because
// the vector is gone at its end. A missing id throws, which GoogleTest reports as a failure of
// that test instead of letting it go on with a bad reference.
const EntitySnapshot& entity(const std::vector<EntitySnapshot>& entities, std::string_view id) {
  for (const EntitySnapshot& e : entities) {
    if (e.entity_id == id) return e;
  }
  throw std::runtime_error("no entity " + std::string(id));
}

// Finds only components that survived the cut to kMaxComponents; a process that counts in the
// metrics but was cut throws here. The reference lives as long as the entity does.
const ComponentSnapshot& component(const EntitySnapshot& e, std::uint32_t pid) {
  for (const ComponentSnapshot& c : e.components) {
    if (c.process_id == pid) return c;
  }
  throw std::runtime_error("no component " + std::to_string(pid));
}

TEST(BuildEntities, EmptyInputs) {
  EXPECT_THAT(build({}), IsEmpty());
  const std::vector<RawProcessSample> samples = {process(1, std::nullopt, "a")};
  // The sample is valid, but the empty map gives it neither an entity id nor a seed, so no entity
  // may be made up for it.
  EXPECT_THAT(build_entities(samples, IdentityMap{}, std::nullopt), IsEmpty());
}

TEST(BuildEntities, SamplesWithoutEntityOrSeedAreSkipped) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "a"), process(2, std::nullopt, "b"), process(3, std::nullopt, "c")};
  IdentityMap map = resolve(samples);
  // Process 2 now has no entity id at all.
  map.process_entities.erase(2);
  // Process 3 has an id, but no seed exists under it. Both gaps must drop the sample without
  // creating an empty entity or adding to another one's count.
  map.process_entities[3] = "process:nowhere";
  const auto entities = build_entities(samples, map, std::nullopt);
  // An ASSERT, because the next lines index entities[0].
  ASSERT_EQ(entities.size(), 1u);
  EXPECT_EQ(entities[0].entity_id, "process:a");
  EXPECT_EQ(entities[0].metrics.process_count, 1u);
}

// One row of the primary provenance rules: a seed and the snapshot it must yield. An empty
// expected value means that no rule matches, which is a result of its own and not a failure.
struct ProvenanceCase {
  std::string name;
  EntitySeed seed;
  std::optional<ProvenanceSnapshot> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ProvenanceCase. The suite below is instantiated without a name generator, so its tests are
// numbered and this output is what tells the rows apart in a report.
void PrintTo(const ProvenanceCase& c, std::ostream* os) {
  *os << c.name;
}

class PrimaryProvenance : public ::testing::TestWithParam<ProvenanceCase> {};

// Goes straight to entity_from_seed, with no components involved, so the lowering of confidence
// for mixed launchers can't affect these rows.
TEST_P(PrimaryProvenance, FirstMatchingRow) {
  EXPECT_EQ(entity_from_seed(GetParam().seed).primary_provenance, GetParam().expected);
}

// The braces fill EntitySeed by position: id, display name, badges, bundle id, executable path,
// kind. The path is empty and login_ancestor keeps its default, so a row is decided by badges,
// kind and bundle id alone.
EntitySeed seed(std::vector<std::string> badges, EntityKind kind = EntityKind::Service,
                std::optional<std::string> bundle_id = std::nullopt) {
  return EntitySeed{"id", "Name", std::move(badges), std::move(bundle_id), std::nullopt, kind};
}

// A seed whose "login-item" badge came from the named login or session ancestor.
EntitySeed seed_beneath(std::string_view ancestor, std::vector<std::string> badges) {
  EntitySeed s = seed(std::move(badges));
  // The badge "login-item" is the same for several launchers; the ancestor found here selects the
  // wording. With "lightdm" the label is "XDG autostart", with "loginwindow" it is "Login item",
  // and a seed with no ancestor also gets "Login item".
  s.login_ancestor = halvern_identity::vocabulary::find_login_ancestor(ancestor);
  return s;
}

// Several rows carry badges of two rules to pin which one wins, whatever the badge order:
// user-launch beats xpc-service although it is listed last, xpc-service beats login-item,
// login-item beats launchd-managed, launchd-managed beats helper-group, and helper-group beats the
// plain App kind. Moving a rule in the implementation changes these results. An xdg-autostart
// badge makes a login item high confidence, while an ancestor alone gives medium.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrimaryProvenance,
    ::testing::Values(
        ProvenanceCase{"UserLaunchFirst",
                       seed({"helper-group", "xpc-service", "user-launch"}, EntityKind::App),
                       ProvenanceSnapshot{ProvenanceKind::UserLaunch, "User-launched app",
                                          "application-root + user-launch lineage", kHigh}},
        ProvenanceCase{"Xpc", seed({"login-item", "xpc-service"}),
                       ProvenanceSnapshot{ProvenanceKind::XpcService, "XPC service",
                                          "xpc-service executable path", kHigh}},
        ProvenanceCase{"Terminal", seed({"interactive", "login-item"}, EntityKind::TerminalSession),
                       ProvenanceSnapshot{ProvenanceKind::ShellSession, "Interactive shell session",
                                          "shell lineage", kHigh}},
        ProvenanceCase{"LoginItem", seed({"launchd-managed", "login-item"}),
                       ProvenanceSnapshot{ProvenanceKind::LoginItem, "Login item",
                                          "loginwindow/xpcproxy lineage", kMedium}},
        ProvenanceCase{"Launchd", seed({"helper-group", "launchd-managed"}),
                       ProvenanceSnapshot{ProvenanceKind::ServiceManager, "launchd-managed service",
                                          "launchd lineage", kHigh}},
        ProvenanceCase{"HelperGroup", seed({"helper-group"}, EntityKind::App),
                       ProvenanceSnapshot{ProvenanceKind::HelperTree, "Grouped app helper tree",
                                          "application helper lineage", kMedium}},
        ProvenanceCase{"AppKind", seed({"user-app"}, EntityKind::App),
                       ProvenanceSnapshot{ProvenanceKind::AppBundle, "Application",
                                          "application executable path", kHigh}},
        ProvenanceCase{"BundleIdOnABrowser", seed({"browser"}, EntityKind::Browser, "local.arc"),
                       ProvenanceSnapshot{ProvenanceKind::AppBundle, "Application",
                                          "application executable path", kHigh}},
        ProvenanceCase{"Nothing", seed({"browser", "system"}, EntityKind::Daemon), std::nullopt},
        ProvenanceCase{"AgentDaemon", seed({"ai-agent", "daemon"}, EntityKind::AiAgent),
                       std::nullopt},
        // The Linux rows, beside the ones they parallel.
        ProvenanceCase{"DesktopLaunch", seed({"user-launch", "desktop-launch"}, EntityKind::App),
                       ProvenanceSnapshot{ProvenanceKind::UserLaunch, "User-launched app",
                                          "desktop launch scope", kHigh}},
        ProvenanceCase{"XdgAutostart", seed({"login-item", "xdg-autostart"}, EntityKind::App),
                       ProvenanceSnapshot{ProvenanceKind::LoginItem, "XDG autostart entry",
                                          "xdg autostart unit", kHigh}},
        ProvenanceCase{"SessionAutostart",
                       seed_beneath("gnome-session-binary", {"systemd-managed", "login-item"}),
                       ProvenanceSnapshot{ProvenanceKind::LoginItem, "XDG autostart",
                                          "session manager lineage", kMedium}},
        ProvenanceCase{"DisplayManagerSession", seed_beneath("lightdm", {"login-item"}),
                       ProvenanceSnapshot{ProvenanceKind::LoginItem, "XDG autostart",
                                          "session manager lineage", kMedium}},
        ProvenanceCase{"LoginwindowAncestor",
                       seed_beneath("loginwindow", {"launchd-managed", "login-item"}),
                       ProvenanceSnapshot{ProvenanceKind::LoginItem, "Login item",
                                          "loginwindow/xpcproxy lineage", kMedium}},
        ProvenanceCase{"Systemd", seed({"system", "systemd-managed"}, EntityKind::Daemon),
                       ProvenanceSnapshot{ProvenanceKind::ServiceManager, "systemd-managed service",
                                          "systemd lineage", kHigh}},
        ProvenanceCase{"ContainerRuntime", seed({"container-runtime"}),
                       ProvenanceSnapshot{ProvenanceKind::ContainerWorkload, "Container runtime",
                                          "container runtime lineage", kHigh}}));

// A seed supplies identity only. Whatever is measured or derived from processes must start at its
// default, since the building step adds to it afterwards.
TEST(EntityFromSeed, FreshSnapshot) {
  const EntitySeed s{"bundle-path:/applications/a.app",
                     "A",
                     {"user-app"},
                     "local.a",
                     "/Applications/A.app/Contents/MacOS/A",
                     EntityKind::App};
  const EntitySnapshot e = entity_from_seed(s);
  EXPECT_EQ(e.entity_id, s.entity_id);
  EXPECT_EQ(e.display_name, "A");
  EXPECT_EQ(e.bundle_id, "local.a");
  EXPECT_EQ(e.executable_path, s.executable_path);
  EXPECT_THAT(e.badges, ElementsAre("user-app"));
  EXPECT_EQ(e.entity_kind, EntityKind::App);
  // The text "unknown" is the starting value here, not an empty string.
  EXPECT_EQ(e.signing_classification, "unknown");
  EXPECT_EQ(e.metrics, halvern_model::AggregateMetrics{});
  EXPECT_EQ(e.friction, halvern_model::FrictionBreakdown{});
  EXPECT_EQ(e.trend, halvern_model::MetricTrend{});
  EXPECT_THAT(e.components, IsEmpty());
  EXPECT_THAT(e.attribution_notes, IsEmpty());
  EXPECT_EQ(e.launcher_summary, std::nullopt);
  // Zero stands for "no start time known", the same meaning it has in a sample.
  EXPECT_EQ(e.oldest_process_start_millis, 0u);
  EXPECT_FALSE(e.anomaly_detected);
  EXPECT_FALSE(e.is_adhoc);
}

// The tree is launchd (1), zsh (700), node (701), esbuild (702), one below the other. The shell
// and its descendants form a single entity named after the shell's pid.
TEST(BuildEntities, TerminalSessionWithTwoChildren) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(700, 1, "zsh", "/bin/zsh", {"-zsh"}),
      process(701, 700, "node", "/usr/local/bin/node", {"node", "server.js"}),
      process(702, 701, "esbuild", std::nullopt, {"esbuild", "--watch"}),
  };
  const auto entities = build(samples);
  const EntitySnapshot& terminal = entity(entities, "terminal:700");
  ASSERT_EQ(terminal.components.size(), 3u);
  // The kind follows the entity, so the shell itself is a Command too.
  for (const ComponentSnapshot& c : terminal.components) EXPECT_EQ(c.kind, ComponentKind::Command);
  for (std::uint32_t pid : {701u, 702u}) {
    const ComponentSnapshot& child = component(terminal, pid);
    // esbuild's direct parent is node, yet its provenance names zsh: the walk goes up to the shell
    // and does not stop at the parent.
    EXPECT_EQ(child.provenance,
              (ProvenanceSnapshot{ProvenanceKind::ShellSession, "Shell session via zsh",
                                  "shell lineage", kHigh}));
    EXPECT_EQ(child.launched_by, "zsh shell session (pid 700)");
  }
  // The parent summary, unlike launched_by, stays with the immediate parent.
  EXPECT_EQ(component(terminal, 702).parent_summary, "node (pid 701)");
  // The shell does not count as its own launcher. It is judged by what lies above it, which is
  // launchd.
  const ComponentSnapshot& shell = component(terminal, 700);
  EXPECT_EQ(shell.provenance,
            (ProvenanceSnapshot{ProvenanceKind::ServiceManager, "launchd service manager",
                                "launchd lineage", kHigh}));
  EXPECT_EQ(shell.launched_by, "launchd service manager (pid 1)");
  EXPECT_EQ(shell.parent_summary, "launchd (pid 1)");
  // Two different launchers give the "mixed lineage via" form. The names come in text order, not
  // in the order of the samples.
  EXPECT_EQ(terminal.launcher_summary,
            "mixed lineage via launchd service manager (pid 1), zsh shell session (pid 700)");
  // Mixed launchers lower a high primary provenance to medium and append the reason to its
  // evidence text; kind and label stay.
  EXPECT_EQ(terminal.primary_provenance,
            (ProvenanceSnapshot{ProvenanceKind::ShellSession, "Interactive shell session",
                                "shell lineage; mixed component launch lineage", kMedium}));
  // The order of the notes is fixed: mixed lineage comes before missing paths. The one component
  // without a path is esbuild (702).
  EXPECT_THAT(terminal.attribution_notes,
              ElementsAre("Components were launched by more than one parent lineage: launchd "
                          "service manager (pid 1), zsh shell session (pid 700).",
                          "1 process component(s) are missing an executable path, so attribution "
                          "is based on process-tree heuristics."));
}

TEST(BuildEntities, ApplicationWithHelpersUnderLaunchd) {
  std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(500, 1, "Google Chrome",
              "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"),
      process(501, 500, "Google Chrome Helper",
              "/Applications/Google Chrome.app/Contents/Frameworks/Helper.app/Contents/MacOS/H"),
      process(502, 501, "Google Chrome Helper (GPU)",
              "/Applications/Google Chrome.app/Contents/Frameworks/Helper.app/Contents/MacOS/G"),
  };
  const auto entities = build(samples);
  const EntitySnapshot& chrome = entity(entities, "bundle-path:/applications/google chrome.app");
  // Process 502 is a child of 501, which is a helper itself. Both must still name 500, so the
  // search can't stop at the first ancestor of the same entity.
  for (std::uint32_t pid : {501u, 502u}) {
    const ComponentSnapshot& helper = component(chrome, pid);
    EXPECT_EQ(helper.provenance,
              (ProvenanceSnapshot{ProvenanceKind::HelperTree, "App helper subprocess",
                                  "same-entity ancestor lineage", kMedium}));
    // The highest ancestor of the same entity names the launcher.
    EXPECT_EQ(helper.launched_by, "Google Chrome (pid 500)");
  }
  // The main process has no ancestor within its own entity, so the helper rule does not apply and
  // its launchd parent decides.
  const ComponentSnapshot& main = component(chrome, 500);
  EXPECT_EQ(main.provenance->kind, ProvenanceKind::ServiceManager);
  EXPECT_EQ(main.launched_by, "launchd service manager (pid 1)");
  // Shows the text order of launchers: the main process is sampled first and launchd launched it,
  // yet "Google Chrome" is listed before "launchd".
  EXPECT_EQ(chrome.launcher_summary,
            "mixed lineage via Google Chrome (pid 500), launchd service manager (pid 1)");
  EXPECT_THAT(chrome.attribution_notes,
              ElementsAre("Components were launched by more than one parent lineage: Google "
                          "Chrome (pid 500), launchd service manager (pid 1)."));
  // Helper-tree is already medium: it keeps its rule.
  EXPECT_EQ(chrome.primary_provenance,
            (ProvenanceSnapshot{ProvenanceKind::HelperTree, "Grouped app helper tree",
                                "application helper lineage", kMedium}));
}

TEST(BuildEntities, MixedLineageLowersAHighPrimaryProvenance) {
  // Two processes with the same bundle path fall into one entity although their parents differ: 30
  // is under launchd, 31 under runner. Runner has no parent, so nothing above 31 matches a
  // stronger rule.
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(9, std::nullopt, "runner", "/usr/bin/runner"),
      process(30, 1, "Tool", "/Applications/Tool.app/Contents/MacOS/Tool"),
      process(31, 9, "Tool", "/Applications/Tool.app/Contents/MacOS/Tool"),
  };
  const auto entities = build(samples);
  const EntitySnapshot& tool = entity(entities, "bundle-path:/applications/tool.app");
  // The App kind alone would give high confidence. The second launcher brings it to medium and
  // extends the evidence.
  EXPECT_EQ(
      tool.primary_provenance,
      (ProvenanceSnapshot{ProvenanceKind::AppBundle, "Application",
                          "application executable path; mixed component launch lineage", kMedium}));
  // With no shell, login, launchd or same-entity ancestor, the direct parent is named as a last
  // resort, at low confidence.
  EXPECT_EQ(component(tool, 31).provenance,
            (ProvenanceSnapshot{ProvenanceKind::ParentProcess, "Parent process runner",
                                "immediate parent fallback", kLow}));
  EXPECT_EQ(component(tool, 31).launched_by, "runner (pid 9)");
  // The note on low confidence comes before the one on mixed lineage. Only process 31 counts in
  // it.
  EXPECT_THAT(tool.attribution_notes,
              ElementsAre("1 component(s) rely on low-confidence parent fallback attribution.",
                          "Components were launched by more than one parent lineage: launchd "
                          "service manager (pid 1), runner (pid 9)."));
}

TEST(BuildEntities, ManyLaunchersAreCut) {
  std::vector<RawProcessSample> samples;
  // Five parents each start one process with the same path, which gives one entity with five
  // different launchers.
  for (std::uint32_t i = 0; i < 5; ++i) {
    samples.push_back(process(100 + i, std::nullopt, "p" + std::to_string(i)));
    samples.push_back(process(200 + i, 100 + i, "w", "/usr/bin/w"));
  }
  const EntitySnapshot w = entity(build(samples), "process-path:/usr/bin/w");
  // The summary names three launchers and drops the rest without a sign that there were more.
  EXPECT_EQ(w.launcher_summary, "mixed lineage via p0 (pid 100), p1 (pid 101), p2 (pid 102)");
  // The notes have a wider limit than the summary: four launchers are named. The count of
  // low-confidence components is not cut and stays at five.
  EXPECT_THAT(w.attribution_notes,
              ElementsAre("5 component(s) rely on low-confidence parent fallback attribution.",
                          "Components were launched by more than one parent lineage: p0 (pid "
                          "100), p1 (pid 101), p2 (pid 102), p3 (pid 103)."));
  // No rule gave this entity a primary provenance, so there is nothing to lower, and the mixed
  // launchers must not create one.
  EXPECT_EQ(w.primary_provenance, std::nullopt);
}

// Both processes have launchd as launcher. Equal launcher texts count once, so there is no "mixed
// lineage via" prefix and no note, and the primary provenance keeps its high confidence.
TEST(BuildEntities, SingleLauncherIsTheSummary) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(50, 1, "trustd", "/usr/libexec/trustd"),
      process(51, 1, "trustd", "/usr/libexec/trustd"),
  };
  const EntitySnapshot trustd = entity(build(samples), "process-path:/usr/libexec/trustd");
  EXPECT_EQ(trustd.launcher_summary, "launchd service manager (pid 1)");
  EXPECT_THAT(trustd.attribution_notes, IsEmpty());
  EXPECT_EQ(trustd.primary_provenance->confidence, kHigh);
}

TEST(BuildEntities, ParentOutsideTheSamples) {
  // The sample states parent 39, but no sample has that pid. A parent known only by number gives
  // no name, so the fields built from it stay empty and no "(pid 39)" text appears.
  const std::vector<RawProcessSample> samples = {process(40, 39, "orphan", "/usr/bin/orphan")};
  // Copied by value, since the vector returned by build ends with this statement.
  const ComponentSnapshot c = build(samples).at(0).components.at(0);
  EXPECT_EQ(c.provenance, std::nullopt);
  EXPECT_EQ(c.parent_summary, std::nullopt);
  EXPECT_EQ(c.launched_by, std::nullopt);
  EXPECT_EQ(build(samples).at(0).launcher_summary, std::nullopt);
}

// The XPC rule reads the process's own executable path and so needs no ancestor. The launcher text
// does need one and stays empty.
TEST(BuildEntities, XpcPathWinsEvenWithoutParent) {
  const std::vector<RawProcessSample> samples = {
      process(60, std::nullopt, "svc", "/System/Library/X.framework/XPCServices/S.xpc/S")};
  const ComponentSnapshot c = build(samples).at(0).components.at(0);
  EXPECT_EQ(c.provenance, (ProvenanceSnapshot{ProvenanceKind::XpcService, "XPC service process",
                                              "xpc-service executable path", kHigh}));
  EXPECT_EQ(c.launched_by, std::nullopt);
}

TEST(BuildEntities, LoginAncestorsNameTheirLauncher) {
  // The loginwindow sample has the path ".../lw", so it can only be recognised by its process
  // name. launchd is an ancestor of both items as well, but the login ancestor below it must win.
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(80, 1, "loginwindow", "/System/Library/CoreServices/lw"),
      process(81, 80, "item", "/usr/local/bin/item"),
      process(90, 1, "xpcproxy", "/usr/libexec/xpcproxy"),
      process(91, 90, "agent", "/usr/local/bin/agent"),
  };
  const auto entities = build(samples);
  const ComponentSnapshot& item =
      entity(entities, "process-path:/usr/local/bin/item").components[0];
  EXPECT_EQ(item.provenance,
            (ProvenanceSnapshot{ProvenanceKind::LoginItem, "Login item via loginwindow",
                                "loginwindow/xpcproxy lineage", kMedium}));
  EXPECT_EQ(item.launched_by, "loginwindow session launcher (pid 80)");
  // Same rule as for loginwindow, with wording of its own: "autostart launcher" in place of
  // "session launcher".
  EXPECT_EQ(entity(entities, "process-path:/usr/local/bin/agent").components[0].launched_by,
            "xpcproxy autostart launcher (pid 90)");
}

TEST(BuildEntities, TwelveProcessesKeepEightComponents) {
  std::vector<RawProcessSample> samples;
  // Each process gets its index as CPU, so the sum is 0 + 1 + ... + 11 = 66 and the ranking runs
  // from pid 1011 down to 1000.
  for (std::uint32_t i = 0; i < 12; ++i) {
    RawProcessSample s = process(1000 + i, std::nullopt, "w", "/usr/bin/w");
    s.cpu_percent = static_cast<float>(i);
    s.memory_bytes = 100;
    s.memory_physical_footprint_bytes = 10;
    s.disk_read_bytes = 3;
    s.disk_write_bytes = 1;
    s.energy_nj_per_s = 0.5;
    s.wakeups_per_second = 2;
    s.thread_count = 4;
    // One process has start time 0, which means unknown. Were it taken as a time, the oldest start
    // below would be 0 and not 5000.
    s.start_time_millis = i == 5 ? 0 : 5000 + i;
    samples.push_back(s);
  }
  const EntitySnapshot w = build(samples).at(0);
  // The metrics cover all twelve processes, also the four that get no component.
  EXPECT_EQ(w.metrics.process_count, 12u);
  EXPECT_FLOAT_EQ(w.metrics.cpu_percent, 66.0f);
  EXPECT_EQ(w.metrics.memory_resident_bytes, 1200u);
  EXPECT_EQ(w.metrics.memory_physical_footprint_bytes, 120u);
  EXPECT_EQ(w.metrics.disk_read_bps, 18u);  // 36 bytes over the 2-second tick
  // 12 bytes over 2 seconds.
  EXPECT_EQ(w.metrics.disk_write_bps, 6u);
  // The same bytes over a measured 8-second span (a low-power tick).
  const auto identities = halvern_identity::resolve(samples);
  const EntitySnapshot slow =
      halvern_attribution::build_entities(samples, identities, std::nullopt, {}, 8000).at(0);
  // 36 / 8 = 4.5, and the fraction is dropped; the writes give 12 / 8 = 1.5 and so 1. The span is
  // passed in milliseconds.
  EXPECT_EQ(slow.metrics.disk_read_bps, 4u);
  EXPECT_EQ(slow.metrics.disk_write_bps, 1u);
  EXPECT_DOUBLE_EQ(w.metrics.energy_nj_per_s, 6.0);
  EXPECT_FLOAT_EQ(w.metrics.wakeups_per_second, 24.0f);
  EXPECT_EQ(w.metrics.thread_count, 48u);
  EXPECT_EQ(w.metrics.network_receive_bps, 0u);
  EXPECT_EQ(w.metrics.estimated_gpu_percent, 0.0f);
  EXPECT_EQ(w.oldest_process_start_millis, 5000u);
  EXPECT_EQ(w.newest_process_start_millis, 5011u);
  ASSERT_EQ(w.components.size(), 8u);
  // Highest CPU first: 1011 down to 1004 stay, and 1000 to 1003, with CPU 0 to 3, are cut.
  EXPECT_EQ(w.components.front().process_id, 1011u);
  EXPECT_EQ(w.components.back().process_id, 1004u);
}

// Only the kept components are built; they must be the ones, in the order, that a
// stable sort of every component by component_before and the cut would keep.
struct KeptCase {
  std::string name;
  std::vector<float> cpus;  // per process, cycled over the processes
  std::vector<std::uint64_t> memories;
  std::vector<std::string> names;
  // How many samples to make. The lists above repeat to fill it, so lists of different lengths mix
  // their values.
  std::size_t processes;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
  *os << c.name;
}

class KeptComponents : public ::testing::TestWithParam<KeptCase> {};

// Computes the expected components the slow way, by sorting one for every sample and cutting, then
// compares the pids with what build kept. Only the fields that component_before needs, plus the
// pid, are filled in.
TEST_P(KeptComponents, AreThoseAStableSortOfAllKeeps) {
  const KeptCase& c = GetParam();
  std::vector<RawProcessSample> samples;
  for (std::uint32_t i = 0; i < c.processes; ++i) {
    // The shared path puts the samples into one entity whatever their names are, so names affect
    // only the ranking.
    RawProcessSample s = process(100 + i, std::nullopt, c.names[i % c.names.size()], "/usr/bin/w");
    s.cpu_percent = c.cpus[i % c.cpus.size()];
    s.memory_bytes = c.memories[i % c.memories.size()];
    samples.push_back(s);
  }
  std::vector<ComponentSnapshot> all;
  for (const RawProcessSample& s : samples) {
    ComponentSnapshot component;
    component.cpu_percent = s.cpu_percent;
    component.memory_bytes = s.memory_bytes;
    // The title must be repaired before it is compared, as it is in the built component; sorting
    // by the raw name can change which one is cut.
    component.title = halvern_identity::valid_text(s.name);
    component.process_id = s.pid;
    all.push_back(component);
  }
  // Has to be stable: samples equal in CPU, memory and title keep their order, and that decides
  // which of them pass the cut.
  std::stable_sort(all.begin(), all.end(), component_before);
  std::vector<std::optional<std::uint32_t>> expected;
  for (std::size_t i = 0; i < std::min(kMaxComponents, all.size()); ++i) {
    expected.push_back(all[i].process_id);
  }

  const std::vector<EntitySnapshot> entities = build(samples);
  ASSERT_EQ(entities.size(), 1u);
  std::vector<std::optional<std::uint32_t>> kept;
  for (const ComponentSnapshot& component : entities[0].components) {
    kept.push_back(component.process_id);
  }
  EXPECT_EQ(kept, expected);
  // The cut removes components, never processes from the count.
  EXPECT_EQ(entities[0].metrics.process_count, samples.size());
}

// In ties_keep_sample_order the values repeat every six samples. CPU 2 with memory 20 fits pids
// 101, 107, ... 137, seven in all; the eighth place goes to the first of the equal samples 105,
// 111, 117, ..., so the cut runs through a tie. In nan_ranks_last six processes have real figures,
// and of the six NaN ones, equal in memory and title, the first two, 100 and 102, fill up the
// eight.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptComponents,
    ::testing::Values(
        KeptCase{"fewer_than_the_cut", {3, 1, 2}, {10}, {"w"}, 5},
        // Equal figures and titles keep sample order, across the cut.
        KeptCase{"ties_keep_sample_order", {1, 2}, {10, 20, 10}, {"b", "a", "a"}, 40},
        KeptCase{"nan_ranks_last", {std::nanf(""), 1, std::nanf(""), 0}, {5, 7}, {"x"}, 12},
        // "\xEE" repairs to U+FFFD, after U+FFFC; unrepaired it would come before.
        KeptCase{"titles_compare_repaired",
                 {1},
                 {10},
                 {"a", "a", "a", "a", "a", "a", "a", "\xEE", "\xEF\xBF\xBC"},
                 9}),
    [](const auto& info) { return info.param.name; });

// Every sample gets the launcher its component would show, also those the cut to
// kMaxComponents leaves out of the entity.
TEST(LaunchedByEach, MatchesComponentsAndCoversCutSamples) {
  std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(700, 1, "zsh", "/bin/zsh", {"-zsh"}),
  };
  // Ten nodes under one shell, which together with zsh is more than an entity keeps, so some nodes
  // have no component to read a launcher from.
  for (std::uint32_t i = 0; i < 10; ++i) {
    samples.push_back(process(701 + i, 700, "node", "/usr/local/bin/node", {"node"}));
  }
  // Its parent 4242 is not among the samples.
  samples.push_back(process(900, 4242, "orphan", std::nullopt));
  const auto identities = resolve(samples);
  const auto launchers = launched_by_each(samples, identities);
  // The result runs parallel to the samples, one entry for each index. The loops below rely on
  // that, hence the ASSERT.
  ASSERT_EQ(launchers.size(), samples.size());
  const auto entities = build_entities(samples, identities, std::nullopt);
  std::size_t compared = 0;
  std::size_t components = 0;
  for (const EntitySnapshot& e : entities) components += e.components.size();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (const EntitySnapshot& e : entities) {
      for (const ComponentSnapshot& c : e.components) {
        if (c.process_id == samples[i].pid) {
          // Both ways to the launcher text must agree, or the same process would show different
          // launchers in different places.
          EXPECT_EQ(launchers[i], c.launched_by) << samples[i].pid;
          ++compared;
        }
      }
    }
  }
  // Guards against a loop that compares nothing: each component must have been matched with
  // exactly one sample.
  EXPECT_EQ(compared, components);
  // Eleven processes share the terminal, which keeps eight: every node still has its shell.
  for (std::size_t i = 2; i < 12; ++i) EXPECT_EQ(launchers[i], "zsh shell session (pid 700)");
  // launchd has no parent and therefore no launcher.
  EXPECT_EQ(launchers[0], std::nullopt);
  EXPECT_EQ(launchers[12], std::nullopt);  // parent not sampled
}

TEST(BuildEntities, SumsSaturateAndOddDiskBytesRoundDown) {
  // The copies all start with pid 1; the loop gives them different pids, so that they count as
  // three processes.
  std::vector<RawProcessSample> samples(3, process(1, std::nullopt, "w", "/usr/bin/w"));
  for (std::uint32_t i = 0; i < 3; ++i) {
    samples[i].pid = 10 + i;
    // Two of these add up to one below the maximum, and the third would wrap round. The sum must
    // stop at the maximum.
    samples[i].memory_bytes = std::numeric_limits<std::uint64_t>::max() / 2;
    // Here the second addition already passes the 32-bit limit.
    samples[i].thread_count = std::numeric_limits<std::uint32_t>::max() - 1;
    // 5 bytes over the 2-second tick are 2.5, reported as 2.
    samples[i].disk_read_bytes = i == 0 ? 5 : 0;
  }
  const EntitySnapshot w = build(samples).at(0);
  EXPECT_EQ(w.metrics.memory_resident_bytes, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(w.metrics.thread_count, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(w.metrics.disk_read_bps, 2u);
}

// Larger CPU comes first, then larger memory, then the smaller title. Exactly eight samples are
// used, as many as an entity keeps, so the whole order is visible and nothing is cut.
TEST(ComponentOrder, CpuThenMemoryThenTitleWithNaNLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<RawProcessSample> samples;
  const auto add = [&](std::uint32_t pid, std::string name, float cpu, std::uint64_t memory) {
    RawProcessSample s = process(pid, std::nullopt, std::move(name), "/usr/bin/w");
    s.cpu_percent = cpu;
    s.memory_bytes = memory;
    samples.push_back(s);
  };
  // This one and pid 3 tie on CPU and memory. "a" must come before "b" although "b" is sampled
  // first, so the title is compared before sample order counts.
  add(1, "b", 5, 10);
  add(2, "nan-small", nan, 1);
  add(3, "a", 5, 10);
  add(4, "nan-big", nan, 50);
  add(5, "low", -inf, 0);
  add(6, "top", 200, 0);
  add(7, "more-memory", 5, 11);
  // Negative zero ranks as an ordinary zero, above -inf.
  add(8, "zero", -0.0f, 3);
  const EntitySnapshot w = build(samples).at(0);
  std::vector<std::string> titles;
  for (const ComponentSnapshot& c : w.components) titles.push_back(c.title);
  // NaN ranks below every number (-inf included); NaNs tie and go by memory.
  EXPECT_THAT(titles,
              ElementsAre("top", "more-memory", "a", "b", "zero", "low", "nan-big", "nan-small"));
}

// std::stable_sort has undefined behaviour if its comparison is not a strict weak ordering. A
// plain a > b on floats breaks this with NaN: 1 and NaN would tie, NaN and 0 would tie, yet 1
// ranks before 0.
TEST(ComponentOrder, IsAStrictWeakOrdering) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<ComponentSnapshot> values;
  // Seven CPU values, two memory values and two titles give 28 components, few enough to check
  // every triple. NaN appears with both signs, and so does zero, because the sign must not turn a
  // tie into an order.
  for (float cpu : {nan, -nan, 0.0f, -0.0f, 1.0f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    for (std::uint64_t memory : {0u, 7u}) {
      for (const char* title : {"a", "b"}) {
        ComponentSnapshot c;
        c.cpu_percent = cpu;
        c.memory_bytes = memory;
        c.title = title;
        values.push_back(c);
      }
    }
  }
  // Two values are equivalent when neither comes before the other; this is how the sort itself
  // understands a tie.
  const auto equivalent = [](const ComponentSnapshot& a, const ComponentSnapshot& b) {
    return !component_before(a, b) && !component_before(b, a);
  };
  for (const auto& a : values) {
    EXPECT_FALSE(component_before(a, a));
    for (const auto& b : values) {
      if (component_before(a, b)) {
        EXPECT_FALSE(component_before(b, a));
      }
      for (const auto& c : values) {
        if (component_before(a, b) && component_before(b, c)) {
          EXPECT_TRUE(component_before(a, c));
        }
        // The condition that NaN breaks most easily: ties must carry over from one pair to the
        // next.
        if (equivalent(a, b) && equivalent(b, c)) {
          EXPECT_TRUE(equivalent(a, c));
        }
      }
    }
  }
}

TEST(BuildEntities, ComponentDetailAndCommandLine) {
  // Ten characters over the 160 that a detail may hold.
  const std::string long_arg(170, 'x');
  std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "", std::nullopt),
      process(2, 1, "noargs", "/usr/bin/noargs"),
      process(3, 1, "spaced", "/usr/bin/spaced", {"  spaced", "a ", ""}),
      process(4, 1, "long", "/usr/bin/long", {long_arg}),
      process(5, 1, "exact", "/usr/bin/exact", {std::string(160, 'y')}),
  };
  samples[2].cwd = "/home/ann";
  samples[2].user = "ann";
  samples[2].thread_count = 3;
  samples[2].start_time_millis = 77;
  samples[2].memory_physical_footprint_bytes = 9;
  const auto entities = build(samples);
  const ComponentSnapshot& noargs = entity(entities, "process-path:/usr/bin/noargs").components[0];
  // Without arguments there is no command line to show, so the detail falls back to the pid and
  // command_line stays empty.
  EXPECT_EQ(noargs.detail, "pid 2");
  EXPECT_EQ(noargs.command_line, std::nullopt);
  // A nameless, pathless parent: "Unknown process" here, "Unknown Process" as an entity.
  EXPECT_EQ(noargs.parent_summary, "Unknown process (pid 1)");
  EXPECT_EQ(noargs.provenance->label, "Parent process Unknown process");
  EXPECT_EQ(entity(entities, "process:unknown-process").display_name, "Unknown Process");
  const ComponentSnapshot& spaced = entity(entities, "process-path:/usr/bin/spaced").components[0];
  // The detail has the outer spaces trimmed. The command line keeps the arguments as given, joined
  // by single spaces; the trailing "a " and the empty last argument leave two spaces at its end.
  EXPECT_EQ(spaced.detail, "spaced a");
  EXPECT_EQ(spaced.command_line, "  spaced a  ");
  EXPECT_EQ(spaced.title, "spaced");
  EXPECT_EQ(spaced.kind, ComponentKind::Process);
  EXPECT_EQ(spaced.executable_path, "/usr/bin/spaced");
  EXPECT_EQ(spaced.cwd, "/home/ann");
  EXPECT_EQ(spaced.user, "ann");
  EXPECT_EQ(spaced.thread_count, 3u);
  EXPECT_EQ(spaced.start_time_millis, 77u);
  EXPECT_EQ(spaced.memory_physical_footprint_bytes, 9u);
  EXPECT_EQ(spaced.adapter_context, std::nullopt);
  // The dots count towards the limit: 157 characters plus three dots make 160.
  EXPECT_EQ(entity(entities, "process-path:/usr/bin/long").components[0].detail,
            std::string(157, 'x') + "...");
  // Only the detail is shortened; the full argument remains in command_line.
  EXPECT_EQ(entity(entities, "process-path:/usr/bin/long").components[0].command_line, long_arg);
  // Exactly 160 characters fit and are not shortened.
  EXPECT_EQ(entity(entities, "process-path:/usr/bin/exact").components[0].detail,
            std::string(160, 'y'));
}

// The order does not follow the samples. "process-path:" comes before "process:" because '-' is a
// smaller byte than ':'. The name "Alpha" is lowered in its id, so it sorts as "alpha".
TEST(BuildEntities, EntitiesInByteOrderOfTheirIds) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "zeta"), process(2, std::nullopt, "Alpha"),
      process(3, std::nullopt, "beta", "/usr/bin/beta"), process(4, std::nullopt, "zsh")};
  std::vector<std::string> ids;
  for (const EntitySnapshot& e : build(samples)) ids.push_back(e.entity_id);
  EXPECT_THAT(ids, ElementsAre("process-path:/usr/bin/beta", "process:alpha", "process:zeta",
                               "terminal:4"));
}

TEST(Foreground, RulesInOrder) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(10, 1, "Notes", "/Applications/Notes.app/Contents/MacOS/Notes"),
      process(20, 1, "Mail", "/Applications/Mail.app/Contents/MacOS/Mail"),
      process(30, 1, "tool", "/usr/bin/tool"),
  };
  // One frontmost state and the ids expected to be marked as foreground; an empty list means that
  // none may be.
  struct Case {
    std::string name;
    FrontmostAppState state;
    std::vector<std::string> foreground;
  };
  // In each row only one way to match is left open: ByBundle and ByPath use the name "Other",
  // which no sample has. The Mail sample gives no bundle id itself, so "local.mail" has to come
  // from the entity built for its bundle path.
  const std::vector<Case> cases = {
      {"ByName",
       {"Notes", "com.apple.Notes", std::nullopt, "Todo", 0},
       {"bundle-path:/applications/notes.app"}},
      {"ByBundle",
       {"Other", "local.mail", std::nullopt, std::nullopt, 0},
       {"bundle-path:/applications/mail.app"}},
      {"ByPath",
       {"Other", std::nullopt, "/usr/bin/tool", "Window", 0},
       {"process-path:/usr/bin/tool"}},
      {"Nobody", {"Nobody", std::nullopt, std::nullopt, std::nullopt, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> foreground;
    for (const EntitySnapshot& e : build(samples, c.state)) {
      if (e.metrics.is_foreground) {
        foreground.push_back(e.entity_id);
        // Only the foreground entity gets the window title, and it is passed on as it is: in
        // ByBundle there is none, so the field stays empty even though the entity is in front.
        EXPECT_EQ(e.active_window_title, c.state.window_title);
      } else {
        EXPECT_EQ(e.active_window_title, std::nullopt);
      }
    }
    EXPECT_EQ(foreground, c.foreground);
  }
  // With no frontmost app given, nothing is marked.
  for (const EntitySnapshot& e : build(samples)) EXPECT_FALSE(e.metrics.is_foreground);
}

TEST(ProcessDisplayName, NameThenFileNameThenUnknown) {
  // The name wins over the path when it is not empty. Otherwise the last real path component is
  // used: a trailing slash or "." is passed over, so "/usr/bin/." gives "bin". A path ending in
  // ".." or consisting of "/" has no file name and is returned whole. Without name and path the
  // fixed text "Unknown process" remains.
  const std::vector<std::pair<RawProcessSample, std::string>> cases = {
      {process(1, std::nullopt, "rg", "/usr/bin/other"), "rg"},
      {process(1, std::nullopt, "", "/usr/bin/rg"), "rg"},
      {process(1, std::nullopt, "", "/usr/bin/"), "bin"},
      {process(1, std::nullopt, "", "/usr/bin/."), "bin"},
      {process(1, std::nullopt, "", "/usr/.."), "/usr/.."},
      {process(1, std::nullopt, "", "/"), "/"},
      {process(1, std::nullopt, "", "tool"), "tool"},
      {process(1, std::nullopt, "", std::nullopt), "Unknown process"},
  };
  for (const auto& [sample, name] : cases) EXPECT_EQ(process_display_name(sample), name);
}

}  // namespace
}  // namespace halvern_attribution
