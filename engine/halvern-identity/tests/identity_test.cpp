// Identity resolution by the macOS-shaped rules: shells, AI names, bundles, processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/identity/identity.h"
#include "halvern/identity/testing/samples.h"

namespace halvern_identity {
namespace {

using halvern_model::EntityKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::process;

// Both lookups use at, so an unmapped pid or an entity without a seed throws and fails the test.
// The reference points into the map, which must outlive it.
const EntitySeed& seed_of(const IdentityMap& map, std::uint32_t pid) {
  return map.seeds.at(map.process_entities.at(pid));
}

TEST(Resolve, EmptyInputGivesEmptyMaps) {
  const IdentityMap map = resolve({});
  EXPECT_THAT(map.seeds, IsEmpty());
  EXPECT_THAT(map.process_entities, IsEmpty());
}

// The session is keyed by the shell's pid, 700, and node joins it through its parent. The shell's
// only argument, "-zsh", starts with a dash and so gives no label, which leaves the fallback "zsh
// session".
TEST(Resolve, LoginShellAndItsChildAreOneTerminalSession) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(700, 1, "zsh", "/bin/zsh", {"-zsh"}),
      process(701, 700, "node", "/usr/local/bin/node", {"node", "server.js"}),
  };
  const IdentityMap map = resolve(samples);
  EXPECT_EQ(map.process_entities.at(700), "terminal:700");
  EXPECT_EQ(map.process_entities.at(701), "terminal:700");
  const EntitySeed& seed = map.seeds.at("terminal:700");
  EXPECT_EQ(seed.display_name, "zsh session");
  EXPECT_THAT(seed.badges, ElementsAre("interactive", "shell-tree"));
  EXPECT_EQ(seed.entity_kind, EntityKind::TerminalSession);
  EXPECT_EQ(seed.executable_path, "/bin/zsh");
  EXPECT_EQ(seed.bundle_id, std::nullopt);
}

struct LabelCase {
  std::string name;
  std::vector<std::string> args;
  std::string label;
};

class TerminalLabel : public ::testing::TestWithParam<LabelCase> {};

// The executable is /bin/sh in every case while the name varies, so the fallback label "bash
// session" can come only from the sample's name. The parent is left out because the label depends
// on the shell alone.
TEST_P(TerminalLabel, FromTheShellsFirstPlainArgument) {
  const LabelCase& c = GetParam();
  const std::vector<RawProcessSample> samples = {
      process(40, std::nullopt, c.name, "/bin/sh", c.args)};
  EXPECT_EQ(resolve(samples).seeds.at("terminal:40").display_name, c.label);
}

// Options are skipped until the first plain argument, so "-l --norc run.sh x" gives run.sh, and an
// argument that merely repeats the shell's name gives the fallback. A label over 80 characters is
// cut to 77 plus three dots, 80 in total; one of exactly 80 stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalLabel,
    ::testing::Values(
        LabelCase{"bash", {"bash", "deploy.sh"}, "deploy.sh"},
        LabelCase{"bash", {"bash", "bash"}, "bash session"},
        LabelCase{"bash", {"bash"}, "bash session"}, LabelCase{"bash", {}, "bash session"},
        LabelCase{"bash", {"bash", "-l", "--norc", "run.sh", "x"}, "run.sh"},
        LabelCase{"bash", {"bash", "-l", "", "run.sh"}, ""},  // an empty argument qualifies
        LabelCase{"sh", {"sh", "-c", "  make test \t"}, "make test"},
        // A script's secrets are masked, the rest of it kept.
        LabelCase{"sh", {"sh", "-c", "curl -u me --password hunter2 https://me:pw@h/"},
                  "curl -u me --password \u2039redacted\u203a https://me:\u2039redacted\u203a@h/"},
        LabelCase{"fish", {"fish", std::string(81, 'a')}, std::string(77, 'a') + "..."},
        LabelCase{"fish", {"fish", std::string(80, 'a')}, std::string(80, 'a')},
        // Trimmed first, then cut: 80 characters inside white space stay whole.
        LabelCase{"fish", {"fish", "  " + std::string(80, 'b') + " "}, std::string(80, 'b')},
        // Characters, not bytes: 81 two-byte characters keep 77 of them.
        LabelCase{"zsh",
                  {"zsh",
                   [] {
                     std::string s;
                     // These 81 characters take 162 bytes. Cutting at byte 77 would split the 39th
                     // character and leave invalid UTF-8, which is why the limit has to count
                     // characters.
                     for (int i = 0; i < 81; ++i) s += "\xC3\xA9";
                     return s;
                   }()},
                  [] {
                    std::string s;
                    // The 77 characters kept here are 154 bytes, followed by the three dots.
                    for (int i = 0; i < 77; ++i) s += "\xC3\xA9";
                    return s + "...";
                  }()}));

// Claude and LM Studio both find shell 700 as their nearest shell, so they share one agent entity
// although one is the parent of the other. The shell's own parent, pid 1, is not among the
// samples, and the walk must cope with that.
TEST(Resolve, AgentUnderAShellIsKeyedByTheShell) {
  const std::vector<RawProcessSample> samples = {
      process(700, 1, "zsh", "/bin/zsh", {"-zsh"}),
      process(710, 700, "claude", "/usr/local/bin/claude", {"claude"}),
      process(711, 710, "rg", "/usr/bin/rg", {"rg", "TODO"}),
      process(712, 710, "LM Studio", std::nullopt),
  };
  const IdentityMap map = resolve(samples);
  const EntitySeed& agent = map.seeds.at("ai-agent:700");
  EXPECT_EQ(map.process_entities.at(710), "ai-agent:700");
  EXPECT_EQ(agent.display_name, "Claude Code");
  // The badges of the later sample are appended and repeated ones dropped: claude brings the first
  // three, LM Studio adds ai-model and lm-studio. Name and path stay those of claude, the first
  // sample.
  EXPECT_THAT(agent.badges,
              ElementsAre("ai-agent", "shell-tree", "claude", "ai-model", "lm-studio"));
  EXPECT_EQ(agent.executable_path, "/usr/local/bin/claude");
  EXPECT_EQ(agent.entity_kind, EntityKind::AiAgent);
  EXPECT_EQ(agent.bundle_id, std::nullopt);
  // The agent's own child that is not an AI name joins the nearest shell's session.
  EXPECT_EQ(map.process_entities.at(711), "terminal:700");
  EXPECT_EQ(map.process_entities.at(712), "ai-agent:700");
}

// Without a shell above it, an AI process is keyed by its lower-cased executable path, or by its
// normalized name when the path is unknown. Pids 90 and 91 therefore become two entities although
// both are called ollama.
TEST(Resolve, AiNamesWithoutAShellAreDaemons) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(90, 1, "ollama", "/Applications/Ollama.app/Contents/Resources/ollama"),
      process(91, 1, "ollama", std::nullopt),
      process(92, 1, "LM Studio", std::nullopt),
      process(93, 1, "codex",
              "/Users/Ann/\xC3\x9C"
              "ber/codex"),
  };
  const IdentityMap map = resolve(samples);
  // AI names win over bundles.
  const EntitySeed& daemon = seed_of(map, 90);
  // The path lies inside Ollama.app, so a bundle check made before the AI name check would have
  // produced a bundle-path id here.
  EXPECT_EQ(daemon.entity_id, "ai-agent-daemon:/applications/ollama.app/contents/resources/ollama");
  EXPECT_THAT(daemon.badges, ElementsAre("ai-agent", "daemon", "ai-model", "ollama"));
  EXPECT_EQ(daemon.display_name, "Ollama");
  EXPECT_EQ(daemon.entity_kind, EntityKind::AiAgent);
  EXPECT_EQ(map.process_entities.at(91), "ai-agent:ollama");
  EXPECT_EQ(map.process_entities.at(92), "ai-agent:lm-studio");
  // Lower-casing goes beyond ASCII: C3 9C becomes C3 BC. The literals are split after the escape
  // because the b that follows is a hex digit and would be read as part of it.
  EXPECT_EQ(map.process_entities.at(93),
            "ai-agent-daemon:/users/ann/\xC3\xBC"
            "ber/codex");
  EXPECT_THAT(seed_of(map, 93).badges, ElementsAre("ai-agent", "daemon", "codex"));
}

// "ZSH" is not taken for a shell, nor "Claude" or "ollama2" for an AI name, so all three end as
// plain processes. Lower case applies to the entity id and not to matching or display, which is
// why pid 11 is process:claude but still shows as "Claude".
TEST(Resolve, NameMatchingIsExactAndCaseSensitive) {
  const std::vector<RawProcessSample> samples = {
      process(10, std::nullopt, "ZSH", std::nullopt, {"ZSH"}),
      process(11, 10, "Claude", std::nullopt),
      process(12, std::nullopt, "ollama2", std::nullopt),
  };
  const IdentityMap map = resolve(samples);
  EXPECT_EQ(map.process_entities.at(10), "process:zsh");
  EXPECT_EQ(map.process_entities.at(11), "process:claude");
  EXPECT_EQ(map.process_entities.at(12), "process:ollama2");
  EXPECT_EQ(seed_of(map, 11).display_name, "Claude");
}

constexpr const char* kChrome = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
// The helper's path contains two .app directories. The outer one has to decide the entity, or the
// helper would become an application of its own.
constexpr const char* kChromeHelper =
    "/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/"
    "Helpers/Google Chrome Helper.app/Contents/MacOS/Google Chrome Helper";

// The parent's name is the variable here: Finder or Dock above the main process adds user-launch,
// launchd does not. The three badge lists also pin the order, which depends on the sample that
// comes first.
TEST(Resolve, BrowserHelpersJoinTheMainProcess) {
  struct Case {
    std::string parent;
    bool helper_first;
    std::vector<std::string> badges;
  };
  const std::vector<Case> cases = {
      {"launchd", false, {"browser", "user-app", "helper-group"}},
      {"Finder", false, {"browser", "user-app", "user-launch", "helper-group"}},
      {"Dock", true, {"browser", "user-app", "helper-group", "user-launch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    std::vector<RawProcessSample> samples = {
        process(1, std::nullopt, c.parent, std::nullopt),
        process(500, 1, "Google Chrome", kChrome),
        process(501, 500, "Google Chrome Helper", kChromeHelper),
    };
    // With the helper first, its helper-group badge is already in place when the main process adds
    // user-launch, so the last two badges trade places compared with the Finder case.
    if (c.helper_first) std::swap(samples[1], samples[2]);
    const IdentityMap map = resolve(samples);
    EXPECT_EQ(map.process_entities.at(500), "bundle-path:/applications/google chrome.app");
    EXPECT_EQ(map.process_entities.at(501), "bundle-path:/applications/google chrome.app");
    const EntitySeed& seed = seed_of(map, 501);
    EXPECT_EQ(seed.display_name, "Google Chrome");
    EXPECT_EQ(seed.bundle_id, "local.google-chrome");
    // The path is the main program's even when the helper was sampled first, so it has to come
    // from the topmost process of the bundle and not from the first sample seen.
    EXPECT_EQ(seed.executable_path, kChrome);
    EXPECT_EQ(seed.entity_kind, EntityKind::Browser);
    EXPECT_EQ(seed.badges, c.badges);
  }
}

// One process without a helper marker gets no helper-group badge. Its parent is launchd, yet
// launchd-managed is absent too, unlike for the plain processes in the later tests.
TEST(Resolve, SingleProcessApplicationUnderLaunchd) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(300, 1, "Notes", "/Applications/Notes.app/Contents/MacOS/Notes"),
  };
  const IdentityMap map = resolve(samples);
  const EntitySeed& seed = seed_of(map, 300);
  EXPECT_EQ(seed.entity_id, "bundle-path:/applications/notes.app");
  EXPECT_THAT(seed.badges, ElementsAre("user-app"));
  EXPECT_EQ(seed.entity_kind, EntityKind::App);
  EXPECT_EQ(seed.bundle_id, "local.notes");
}

TEST(Resolve, HelperMarkerOrForeignAncestorsMakeAHelperGroup) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      // A lone helper with a marker in its path.
      process(20, 1, "Helper", "/Applications/Tool.app/Contents/Helpers/Helper"),
      // The root walk passes over a process of another kind between two of the app's.
      process(30, 1, "Editor", "/System/Applications/Editor.app/Contents/MacOS/Editor"),
      process(31, 30, "launcher", "/usr/bin/launcher"),
      process(32, 31, "Renderer", "/System/Applications/Editor.app/Contents/MacOS/Renderer"),
  };
  const IdentityMap map = resolve(samples);
  EXPECT_THAT(seed_of(map, 20).badges, ElementsAre("user-app", "helper-group"));
  // From pid 32 the walk goes past 31, which belongs to no bundle, and reaches 30 in the same
  // Editor.app. A walk that stopped at the first foreign parent would make 32 its own root and
  // report the Renderer path below.
  EXPECT_EQ(map.process_entities.at(32), "bundle-path:/system/applications/editor.app");
  // Being passed over does not make the launcher part of the application; it keeps an entity under
  // its own path.
  EXPECT_EQ(map.process_entities.at(31), "process-path:/usr/bin/launcher");
  EXPECT_THAT(seed_of(map, 32).badges, ElementsAre("system", "helper-group"));
  EXPECT_EQ(seed_of(map, 32).executable_path,
            "/System/Applications/Editor.app/Contents/MacOS/Editor");
}

// An entity is keyed by path when there is one and by name otherwise. The samples with an empty
// name exercise the fallbacks for the display name, down to the fixed "Unknown Process".
TEST(Resolve, ProcessSeedsByPathOrName) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(50, 1, "trustd", "/usr/libexec/trustd"),
      process(51, 1, "cupsd", "/usr/sbin/cupsd"),
      process(52, 1, "kernel_task", std::nullopt),
      process(53, std::nullopt, "", "/usr/local/bin/tool"),
      process(54, std::nullopt, "", std::nullopt),
      process(55, std::nullopt, "", std::nullopt),
      process(56, 1, "Sys Thing", "/System/Library/CoreServices/thing"),
      process(57, std::nullopt, "", "/weird/dir/"),
  };
  const IdentityMap map = resolve(samples);
  const EntitySeed& trustd = seed_of(map, 50);
  EXPECT_EQ(trustd.entity_id, "process-path:/usr/libexec/trustd");
  EXPECT_EQ(trustd.entity_kind, EntityKind::Daemon);
  EXPECT_THAT(trustd.badges, ElementsAre("launchd-managed"));
  // Like trustd, cupsd ends in d and runs under launchd, yet it is a Service, so neither of these
  // is enough to make a Daemon. The two differ in directory, /usr/sbin against /usr/libexec.
  EXPECT_EQ(seed_of(map, 51).entity_kind, EntityKind::Service);
  EXPECT_EQ(seed_of(map, 52).entity_id, "process:kernel_task");
  EXPECT_EQ(seed_of(map, 52).entity_kind, EntityKind::Service);
  // With no name given, the last component of the path serves as the display name.
  EXPECT_EQ(seed_of(map, 53).display_name, "tool");
  EXPECT_EQ(seed_of(map, 53).entity_id, "process-path:/usr/local/bin/tool");
  EXPECT_THAT(seed_of(map, 53).badges, IsEmpty());
  // Two processes with neither name nor path can't be told apart, so pids 54 and 55 share a single
  // entity.
  EXPECT_EQ(map.process_entities.at(54), "process:unknown-process");
  EXPECT_EQ(map.process_entities.at(55), "process:unknown-process");
  EXPECT_EQ(seed_of(map, 54).display_name, "Unknown Process");
  EXPECT_EQ(seed_of(map, 56).entity_kind, EntityKind::Daemon);
  EXPECT_THAT(seed_of(map, 56).badges, ElementsAre("system", "launchd-managed"));
  // The path ends in a slash, so its last component is empty; the whole path is shown instead of
  // an empty name.
  EXPECT_EQ(seed_of(map, 57).display_name, "/weird/dir/");
}

// Neither path under test has an .app directory, so pids 3 and 5 are resolved as processes and not
// as bundles. Their direct parents are xpcproxy and loginwindow, not launchd, and launchd-managed
// is still expected for both.
TEST(Resolve, ProcessBadgesInOrder) {
  const std::vector<RawProcessSample> samples = {
      process(1, std::nullopt, "launchd", "/sbin/launchd"),
      process(2, 1, "xpcproxy", "/usr/libexec/xpcproxy"),
      process(3, 2, "Agent", "/Applications/Tool/Agent.xpc/Contents/MacOS/Agent"),
      process(4, 1, "loginwindow", "/System/Library/CoreServices/loginwindow.app/x"),
      process(5, 4, "Other", "/usr/local/Agent/Contents/XPCServices/Other"),
  };
  const IdentityMap map = resolve(samples);
  // The two lists differ just in user-app, which pid 3 gets from lying under /Applications.
  // ElementsAre compares by position, so a new badge rule inserted between existing ones shows up
  // here.
  EXPECT_THAT(seed_of(map, 3).badges,
              ElementsAre("user-app", "launchd-managed", "login-item", "xpc-service"));
  EXPECT_THAT(seed_of(map, 5).badges, ElementsAre("launchd-managed", "login-item", "xpc-service"));
}

// Both processes run the same executable and fall into one entity. Reversing the samples changes
// the name from worker-a to worker-b, so the caller's sample order is part of the result and must
// not be rearranged on the way.
TEST(Resolve, FirstSampleOfAnEntityDecidesNameAndKind) {
  const auto samples_in = [](bool reversed) {
    std::vector<RawProcessSample> samples = {
        process(60, std::nullopt, "worker-a", "/opt-like/bin/worker"),
        process(61, std::nullopt, "worker-b", "/opt-like/bin/worker"),
    };
    if (reversed) std::swap(samples[0], samples[1]);
    return samples;
  };
  EXPECT_EQ(resolve(samples_in(false)).seeds.at("process-path:/opt-like/bin/worker").display_name,
            "worker-a");
  EXPECT_EQ(resolve(samples_in(true)).seeds.at("process-path:/opt-like/bin/worker").display_name,
            "worker-b");
}

// The pid ends up mapped to process:second, but the seed made for the first sample stays in the
// map. Code that goes through seeds must therefore accept an entity that no pid refers to.
TEST(Resolve, LaterSampleWithTheSamePidWins) {
  const std::vector<RawProcessSample> samples = {
      process(70, std::nullopt, "first", std::nullopt),
      process(70, std::nullopt, "second", std::nullopt),
  };
  const IdentityMap map = resolve(samples);
  EXPECT_EQ(map.process_entities.at(70), "process:second");
  EXPECT_EQ(map.seeds.size(), 2u);
}

// Pids 80 and 81 are each other's parent and 82 is its own. Parent links can't be trusted to reach
// a root, so a walk has to stop when it meets a pid again, or these samples would never finish.
TEST(Resolve, ParentLoopsEndTheWalk) {
  const std::vector<RawProcessSample> samples = {
      process(80, 81, "node", std::nullopt), process(81, 80, "helper", std::nullopt),
      process(82, 82, "self", std::nullopt), process(83, 84, "child", std::nullopt),
      process(84, 83, "zsh", std::nullopt),
  };
  const IdentityMap map = resolve(samples);
  EXPECT_EQ(map.process_entities.at(80), "process:node");
  EXPECT_EQ(map.process_entities.at(82), "process:self");
  // The loop holds a shell: the walk finds it before it meets the repeated pid.
  EXPECT_EQ(map.process_entities.at(83), "terminal:84");
}

TEST(Resolve, DeepChainsStayLinear) {
  std::vector<RawProcessSample> samples;
  for (std::uint32_t pid = 1; pid <= 200; ++pid) {
    // std::optional(pid - 1) gives the conditional a common type with std::nullopt. Pid 1 starts
    // without a parent and gets one only after the loop.
    samples.push_back(
        process(pid, pid == 1 ? std::nullopt : std::optional(pid - 1), "w", "/usr/bin/w"));
  }
  samples.front().parent_pid = 200;  // and the chain closes into a loop
  const IdentityMap map = resolve(samples);
  // All 200 processes share one path and so one seed, while each pid keeps an entry of its own in
  // process_entities.
  EXPECT_EQ(map.seeds.size(), 1u);
  EXPECT_EQ(map.process_entities.size(), 200u);
}

// Merging fills gaps and does not overwrite. The placeholder name "Unknown Process" counts as a
// gap, as do an unset bundle id and path; the id and kind of the target stay even when the other
// seed's differ.
TEST(MergeSeed, Rules) {
  EntitySeed unknown{
      "process:unknown-process", "Unknown Process", {"a"}, std::nullopt, std::nullopt,
      EntityKind::Service};
  merge_seed(
      unknown,
      EntitySeed{"other", "Foo", {"b", "a", "c"}, "local.foo", "/x/foo", EntityKind::Daemon});
  EXPECT_EQ(unknown.display_name, "Foo");
  // Merging {"b", "a", "c"} into {"a"} keeps the existing badge in front and adds only the new
  // ones, in their given order.
  EXPECT_THAT(unknown.badges, ElementsAre("a", "b", "c"));
  EXPECT_EQ(unknown.bundle_id, "local.foo");
  EXPECT_EQ(unknown.executable_path, "/x/foo");
  EXPECT_EQ(unknown.entity_id, "process:unknown-process");
  EXPECT_EQ(unknown.entity_kind, EntityKind::Service);

  // Here every field already has a value, so the second seed changes nothing: the first real name,
  // bundle id and path win.
  EntitySeed named{"id", "Foo", {}, "local.keep", "/keep", EntityKind::App};
  merge_seed(named, EntitySeed{"id", "Bar", {}, "local.bar", "/bar", EntityKind::App});
  EXPECT_EQ(named.display_name, "Foo");
  EXPECT_EQ(named.bundle_id, "local.keep");
  EXPECT_EQ(named.executable_path, "/keep");

  // When both sides carry the placeholder name, it simply remains.
  EntitySeed still_unknown{"id",         "Unknown Process", {},
                           std::nullopt, std::nullopt,      EntityKind::Service};
  merge_seed(
      still_unknown,
      EntitySeed{"id", "Unknown Process", {}, std::nullopt, std::nullopt, EntityKind::Service});
  EXPECT_EQ(still_unknown.display_name, "Unknown Process");
}

// Each space becomes a dash with no trimming, so the leading and trailing ones in " A\tB " survive
// as dashes. Ids built from names depend on this, and changing it would change them.
TEST(NormalizedName, LowerCaseWithDashesForSpaces) {
  EXPECT_EQ(normalized_name("Google Chrome"), "google-chrome");
  EXPECT_EQ(normalized_name("LM Studio"), "lm-studio");
  EXPECT_EQ(normalized_name(" A\tB "), "-a\tb-");                        // only U+0020 becomes "-"
  EXPECT_EQ(normalized_name("\xC3\x84PFEL Saft"), "\xC3\xA4pfel-saft");  // ÄPFEL
  EXPECT_EQ(normalized_name(""), "");
}

// The name comes from the outermost directory ending in .app and needs something after it:
// "/Applications/Foo.app" alone gives nullopt, as do ".apps" and a bare ".app" with no name. A
// doubled suffix, Foo.app.app, is removed entirely.
TEST(ExtractAppBundleName, Cases) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/Applications/Foo Bar.app/Contents/MacOS/Foo", "Foo Bar"},
      {"/Applications/Outer.app/Contents/Inner.app/Contents/MacOS/Inner", "Outer"},
      {"/Applications/Foo.app.app/Contents/MacOS/Foo", "Foo"},
      {"/Applications/.app/Contents/MacOS/x", std::nullopt},
      {"/Applications/Foo.app", std::nullopt},
      {"/Applications/Foo.apps/x", std::nullopt},
      {"Foo.app/x", "Foo"},
      {"", std::nullopt},
  };
  for (const auto& [path, name] : cases) {
    // Streaming the path shows which row failed, since all rows share this one line.
    EXPECT_EQ(extract_app_bundle_name(path), name) << path;
  }
}

// The flag adds browser ahead of the badge taken from the path. With no path, only the flag can
// contribute. Under /usr, the systemd directory counts as system while /usr/bin gives no badge.
TEST(DefaultBadges, Cases) {
  EXPECT_THAT(default_badges("/Applications/X.app/x", false), ElementsAre("user-app"));
  EXPECT_THAT(default_badges("/System/Library/x", true), ElementsAre("browser", "system"));
  EXPECT_THAT(default_badges(std::nullopt, true), ElementsAre("browser"));
  EXPECT_THAT(default_badges(std::nullopt, false), IsEmpty());
  EXPECT_THAT(default_badges("/usr/bin/x", false), IsEmpty());
  EXPECT_THAT(default_badges("/usr/lib/systemd/systemd-journald", false), ElementsAre("system"));
}

// The second argument is passed through as the second badge, after ai-agent. Runtimes such as
// ollama and mlx_lm.server also get ai-model ahead of their own badge, codex does not, and an
// unknown name gets the two general badges alone.
TEST(AiNames, BadgesAndDisplayNames) {
  EXPECT_THAT(ai_runtime_badges("ollama", "daemon"),
              ElementsAre("ai-agent", "daemon", "ai-model", "ollama"));
  EXPECT_THAT(ai_runtime_badges("codex", "shell-tree"),
              ElementsAre("ai-agent", "shell-tree", "codex"));
  EXPECT_THAT(ai_runtime_badges("mlx_lm.server", "daemon"),
              ElementsAre("ai-agent", "daemon", "ai-model", "mlx-lm"));
  EXPECT_THAT(ai_runtime_badges("other", "daemon"), ElementsAre("ai-agent", "daemon"));
  EXPECT_EQ(ai_runtime_badge("claude-code"), "claude");
  // An unknown name has no badge of its own, hence nullopt, whereas the display name below falls
  // back to the name as given.
  EXPECT_EQ(ai_runtime_badge("other"), std::nullopt);
  // Several process names lead to one product name, so a helper such as ollama_llama_server is
  // shown as "Ollama" and not under its own name.
  EXPECT_EQ(ai_agent_display_name("ollama_llama_server"), "Ollama");
  EXPECT_EQ(ai_agent_display_name("llama-bench"), "llama.cpp");
  EXPECT_EQ(ai_agent_display_name("other"), "other");
}

}  // namespace
}  // namespace halvern_identity
