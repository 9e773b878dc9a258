// The origin classifier: the rule table's cases and Linux's, the signals an entity gives,
// a group's mix and the origin filter.
#include <gtest/gtest.h>

#include <QLocale>

#include <tuple>

#include "entity_fixtures.h"
#include "halvern/ui/mainlistview/process_origin.h"
#include "halvern/ui/testing/scoped_locale.h"

namespace halvern_ui {
namespace {

using halvern_bindings::AdapterContextKind;
using halvern_bindings::AdapterContextSnapshot;
using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::ProvenanceKind;
using halvern_bindings::ProvenanceSnapshot;
using testing::EntityFixture;
using testing::ScopedLocale;
using OriginLines = std::vector<std::string>;

// Fills in only the kind and the name, so each case shows the one or two signals it adds on top.
ProcessOriginSignals originTestSignals(EntityKind kind, std::string name) {
  ProcessOriginSignals s;
  s.entityKind = kind;
  s.displayName = std::move(name);
  return s;
}

// One row of the rule table. The text in what names the row when a check fails; the lines and
// tokens are compared whole, so their order and repeats count.
struct OriginRuleCase {
  const char* what;
  ProcessOriginSignals signals;
  ProcessOriginKind kind;
  std::string subtitle;
  OriginLines detailLines;
  OriginLines tokens;
};

// Compares every field of the summary. The checks do not stop the loop, so one run reports all
// rows that differ.
void expectOriginCases(const std::vector<OriginRuleCase>& cases) {
  for (const auto& c : cases) {
    const auto summary = processOrigin(c.signals);
    EXPECT_EQ(summary.kind, c.kind) << c.what;
    // The label has no column of its own, since it follows from the kind.
    EXPECT_EQ(summary.label, processOriginKindLabel(c.kind)) << c.what;
    EXPECT_EQ(summary.subtitle, c.subtitle) << c.what;
    EXPECT_EQ(summary.detailLines, c.detailLines) << c.what;
    EXPECT_EQ(summary.searchTokens, c.tokens) << c.what;
  }
}

TEST(ProcessOriginRules, TheRuleTablesCases) {
  // Lower-casing depends on the default locale: under a Turkish one "CLI" would become "clı" and
  // the expected tokens would no longer match.
  const ScopedLocale english("en_US");
  const std::string framework =
      "/Applications/Foo.app/Contents/Frameworks/Bar.framework/Versions/A/Bar";
  // Search tokens hold the path in lower case, while the detail line keeps it as given. The
  // expected text is written out so that it does not lean on the code under test.
  const std::string frameworkLowered =
      "/applications/foo.app/contents/frameworks/bar.framework/versions/a/bar";
  const std::string macos = "/Applications/Foo.app/Contents/MacOS/Foo";

  // Takes the signals by value, so the caller's object stays as it was.
  auto withExe = [](ProcessOriginSignals s, std::string exe) {
    s.executablePath = std::move(exe);
    return s;
  };
  // These three share name and path and differ only in kind: the daemon becomes a helper, the app
  // and the browser stay apps. In each case "Foo.app" in the subtitle is taken from the path.
  auto daemonHelper = withExe(originTestSignals(EntityKind::Daemon, "Bar"), framework);
  auto appWithFramework = withExe(originTestSignals(EntityKind::App, "Bar"), framework);
  auto browserWithFramework = withExe(originTestSignals(EntityKind::Browser, "Bar"), framework);
  auto appWithShell = withExe(originTestSignals(EntityKind::App, "Foo"), macos);
  // A shell in the command line would speak for a CLI, but the executable inside the app's
  // Contents/MacOS has to win.
  appWithShell.commandLines = {"/bin/zsh -c foo"};
  // Copied after the shell command was set, so this case still carries it and differs only by the
  // bundle identifier. That replaces "Foo.app" in the subtitle and adds one more token at the end.
  auto appWithBundle = appWithShell;
  appWithBundle.bundleId = "com.example.Foo";
  auto terminal = originTestSignals(EntityKind::TerminalSession, "Terminal");
  // The three terminal cases build on each other, each adding one signal. The subtitle grows from
  // "Command-line process" to "CLI launched from zsh" and then to "CLI via zsh in Tarnel session".
  auto terminalFromZsh = terminal;
  terminalFromZsh.parentSummaries = {"zsh (pid 412)"};
  auto terminalInTarnel = terminalFromZsh;
  // The adapter kind gives the host, which shows up as a detail line and as two tokens, "tarnel
  // session" and "host:tarnel-session".
  terminalInTarnel.adapterKinds = {"tarnelSession"};
  // In lower case the name ends in "sh", so a plain substring search would take it for a shell.
  auto reportCrash =
      withExe(originTestSignals(EntityKind::Daemon, "ReportCrash"), "/usr/libexec/ReportCrash");
  auto node = withExe(originTestSignals(EntityKind::Unknown, "node"), "/opt/homebrew/bin/node");
  auto tsc = originTestSignals(EntityKind::Unknown, "tsc");
  // The single path is left unset and the list starts with an empty entry, so the first usable
  // path is the second one. That path is used for the rule and is also the one shown.
  tsc.executablePaths = {"", "/Users/x/project/node_modules/.bin/tsc"};
  // The path contains "/bin/", but inside an app bundle that does not make a command-line tool.
  // With the kind unknown it is not taken for an app either, and no other rule applies.
  auto bundledTool = withExe(originTestSignals(EntityKind::Unknown, "tool"),
                             "/Applications/X.app/Contents/Resources/bin/tool");
  auto kernelTask = originTestSignals(EntityKind::Unknown, "kernel_task");
  // The user root is the only signal here. Without a path there is no binary to name, so the
  // subtitle is the shorter "System-owned process".
  kernelTask.users = {"root"};
  // A daemon like the next case, which ends up as a service. Only the path under /usr/sbin makes
  // this one a system process, so swapping the two tests would change its result.
  auto cfprefsd = withExe(originTestSignals(EntityKind::Daemon, "cfprefsd"), "/usr/sbin/cfprefsd");
  auto backupd = originTestSignals(EntityKind::Daemon, "backupd");
  auto backupdUnderLaunchd = backupd;
  // A non-breaking space counts as blank too, so trimming ASCII white space alone would pick the
  // second entry. The third is the first usable one and keeps its trailing space in the subtitle,
  // the detail line and the token; "other" is never reached.
  backupdUnderLaunchd.parentSummaries = {" \t", "\u00a0", "launchd ", "other"};
  auto nothing = originTestSignals(EntityKind::Unknown, "x");

  const std::string unknownSubtitle = "Halvern does not have enough launch metadata yet.";
  // Tokens keep a fixed order: "origin:" with the kind, the kind, the subtitle in lower case, the
  // path, the parent, the host, then the words of the kind, and a bundle identifier last. Repeats
  // stay in, so "helper" and "system" each appear twice in their rows.
  expectOriginCases({
      {"a daemon inside an app's frameworks is its helper",
       daemonHelper,
       ProcessOriginKind::helper,
       "Helper inside Foo.app",
       {"Origin: App helper", "Executable: " + framework},
       {"origin:helper", "helper", "helper inside foo.app", frameworkLowered, "helper"}},
      {"an app is never a helper",
       appWithFramework,
       ProcessOriginKind::app,
       "GUI app · Foo.app",
       {"Origin: App process", "Executable: " + framework},
       {"origin:app", "app", "gui app · foo.app", frameworkLowered, "app", "application"}},
      {"nor is a browser",
       browserWithFramework,
       ProcessOriginKind::app,
       "GUI app · Foo.app",
       {"Origin: App process", "Executable: " + framework},
       {"origin:app", "app", "gui app · foo.app", frameworkLowered, "app", "application"}},
      {"an app's own executable outweighs a shell in its text",
       appWithShell,
       ProcessOriginKind::app,
       "GUI app · Foo.app",
       {"Origin: App process", "Executable: " + macos},
       {"origin:app", "app", "gui app · foo.app", "/applications/foo.app/contents/macos/foo", "app",
        "application"}},
      {"a bundle identifier names the app",
       appWithBundle,
       ProcessOriginKind::app,
       "GUI app · com.example.Foo",
       {"Origin: App process", "Executable: " + macos},
       {"origin:app", "app", "gui app · com.example.foo",
        "/applications/foo.app/contents/macos/foo", "app", "application", "com.example.foo"}},
      {"a terminal session is a CLI without any shell",
       terminal,
       ProcessOriginKind::cli,
       "Command-line process",
       {"Origin: CLI process"},
       {"origin:cli", "cli", "command-line process", "cli", "terminal", "shell"}},
      {"its parent's shell",
       terminalFromZsh,
       ProcessOriginKind::cli,
       "CLI launched from zsh",
       {"Origin: CLI process", "Parent: zsh (pid 412)"},
       {"origin:cli", "cli", "cli launched from zsh", "zsh (pid 412)", "cli", "terminal", "shell"}},
      {"and its host",
       terminalInTarnel,
       ProcessOriginKind::cli,
       "CLI via zsh in Tarnel session",
       {"Origin: CLI process", "Host: Tarnel session", "Parent: zsh (pid 412)"},
       {"origin:cli", "cli", "cli via zsh in tarnel session", "zsh (pid 412)", "tarnel session",
        "host:tarnel-session", "cli", "terminal", "shell"}},
      {"\"sh\" inside a word names no shell",
       reportCrash,
       ProcessOriginKind::system,
       "System-owned binary · ReportCrash",
       {"Origin: System process", "Executable: /usr/libexec/ReportCrash"},
       {"origin:system", "system", "system-owned binary · reportcrash", "/usr/libexec/reportcrash",
        "system"}},
      {"a Homebrew tool",
       node,
       ProcessOriginKind::cli,
       "Command-line process",
       {"Origin: CLI process", "Executable: /opt/homebrew/bin/node"},
       {"origin:cli", "cli", "command-line process", "/opt/homebrew/bin/node", "cli", "terminal",
        "shell"}},
      {"a project's node tool, the empty path skipped",
       tsc,
       ProcessOriginKind::cli,
       "Command-line process",
       {"Origin: CLI process", "Executable: /Users/x/project/node_modules/.bin/tsc"},
       {"origin:cli", "cli", "command-line process", "/users/x/project/node_modules/.bin/tsc",
        "cli", "terminal", "shell"}},
      {"a tool inside a bundle is no command-line tool",
       bundledTool,
       ProcessOriginKind::unknown,
       unknownSubtitle,
       {"Origin: Unknown origin", "Executable: /Applications/X.app/Contents/Resources/bin/tool"},
       {"origin:unknown", "unknown", "halvern does not have enough launch metadata yet.",
        "/applications/x.app/contents/resources/bin/tool", "unknown"}},
      {"root's process without paths",
       kernelTask,
       ProcessOriginKind::system,
       "System-owned process",
       {"Origin: System process"},
       {"origin:system", "system", "system-owned process", "system"}},
      {"the system test comes before the service test",
       cfprefsd,
       ProcessOriginKind::system,
       "System-owned binary · cfprefsd",
       {"Origin: System process", "Executable: /usr/sbin/cfprefsd"},
       {"origin:system", "system", "system-owned binary · cfprefsd", "/usr/sbin/cfprefsd",
        "system"}},
      {"a daemon without signals",
       backupd,
       ProcessOriginKind::service,
       "Launch-managed service",
       {"Origin: Launch service"},
       {"origin:service", "service", "launch-managed service", "service", "daemon", "launchd",
        "systemd"}},
      {"blank parents are skipped, the chosen one is not trimmed",
       backupdUnderLaunchd,
       ProcessOriginKind::service,
       "Launch-managed service · parent launchd ",
       {"Origin: Launch service", "Parent: launchd "},
       {"origin:service", "service", "launch-managed service · parent launchd ", "launchd ",
        "service", "daemon", "launchd", "systemd"}},
      {"no usable signal",
       nothing,
       ProcessOriginKind::unknown,
       unknownSubtitle,
       {"Origin: Unknown origin"},
       {"origin:unknown", "unknown", "halvern does not have enough launch metadata yet.",
        "unknown"}},
  });
}

TEST(ProcessOriginRules, LinuxPathsShellsAndServiceManagers) {
  const ScopedLocale english("en_US");
  // The trailing lists default to empty, and an absent path is passed as nullopt, so a row names
  // just the signals its rule needs.
  auto with = [](EntityKind kind, std::string name, std::optional<std::string> exe,
                 OriginLines parents = {}, OriginLines users = {}, OriginLines commands = {}) {
    auto s = originTestSignals(kind, std::move(name));
    s.executablePath = std::move(exe);
    s.parentSummaries = std::move(parents);
    s.users = std::move(users);
    s.commandLines = std::move(commands);
    return s;
  };
  auto code = with(EntityKind::App, "Code", "/usr/share/code/code");
  // The identifier is what the subtitle shows, since this path has no ".app" part to take a name
  // from.
  code.bundleId = "code";
  // Several rows hold two signals that pull apart. sshd has systemd as its parent but is a system
  // process, as the system test comes first; gnome-shell has "shell" in its name and the applet an
  // interpreter in its path, yet both stay apps. A login shell's leading dash is dropped, so
  // "-zsh" reads as zsh, while "dash" is a shell of its own and not "sh" within a word. In the "sh
  // -c" row the shell is in the command line, not the parent, so the subtitle does not name it.
  const std::vector<std::tuple<const char*, ProcessOriginSignals, ProcessOriginKind, std::string>>
      cases = {
          {"sshd as root",
           with(EntityKind::Daemon, "sshd", "/usr/sbin/sshd", {"systemd (pid 1)"}, {"root"}),
           ProcessOriginKind::system, "System-owned binary · sshd"},
          {"the desktop shell", with(EntityKind::App, "gnome-shell", "/usr/bin/gnome-shell"),
           ProcessOriginKind::app, "GUI application process"},
          {"an editor under /usr/share", code, ProcessOriginKind::app, "GUI app · code"},
          {"an applet run by Python",
           with(EntityKind::App, "applet", "/usr/bin/python3", {}, {},
                {"/usr/bin/python3 /usr/share/x/applet.py"}),
           ProcessOriginKind::app, "GUI application process"},
          {"bash's child", with(EntityKind::Unknown, "make", std::nullopt, {"bash (pid 412)"}),
           ProcessOriginKind::cli, "CLI launched from bash"},
          {"a login shell's child", with(EntityKind::Unknown, "ls", std::nullopt, {"-zsh (pid 9)"}),
           ProcessOriginKind::cli, "CLI launched from zsh"},
          {"dash's child", with(EntityKind::Unknown, "run-parts", std::nullopt, {"dash (pid 3)"}),
           ProcessOriginKind::cli, "CLI launched from dash"},
          {"sh -c", with(EntityKind::Unknown, "job", std::nullopt, {}, {}, {"sh -c 'sleep 1'"}),
           ProcessOriginKind::cli, "Command-line process"},
          {"a user's pipx", with(EntityKind::Unknown, "pipx", "/home/u/.local/bin/pipx"),
           ProcessOriginKind::cli, "Command-line process"},
          {"a Linuxbrew tool", with(EntityKind::Unknown, "jq", "/home/linuxbrew/.linuxbrew/bin/jq"),
           ProcessOriginKind::cli, "Command-line process"},
          {"a systemd daemon's binary",
           with(EntityKind::Unknown, "journald", "/usr/lib/systemd/systemd-journald"),
           ProcessOriginKind::system, "System-owned binary · systemd-journald"},
          {"started by a user's systemd",
           with(EntityKind::Unknown, "pipewire", std::nullopt, {"systemd (pid 1500)"}),
           ProcessOriginKind::service, "Launch-managed service · parent systemd (pid 1500)"},
          {"\"flush\" and \"fish\" in a word",
           with(EntityKind::Unknown, "flush-8:0 selfish", std::nullopt), ProcessOriginKind::unknown,
           "Halvern does not have enough launch metadata yet."},
      };
  // Only kind and subtitle are compared. The subtitle also tells which signal was used, such as
  // the parent's shell or the name of the binary.
  for (const auto& [what, signals, kind, subtitle] : cases) {
    const auto summary = processOrigin(signals);
    EXPECT_EQ(summary.kind, kind) << what;
    EXPECT_EQ(summary.subtitle, subtitle) << what;
  }
}

// The signals stay the same throughout; the locale alone changes the answer.
TEST(ProcessOriginRules, LowerCasingFollowsTheDefaultLocale) {
  auto signals = originTestSignals(EntityKind::Unknown, "job");
  // Written in capitals, so it matches a shell name only after lower-casing, and its "I" is the
  // letter that Turkish treats differently.
  signals.parentSummaries = {"FISH (pid 3)"};
  {
    // The inner block ends the English locale before the Turkish one is set.
    const ScopedLocale english("en_US");
    EXPECT_EQ(processOrigin(signals).subtitle, "CLI launched from fish");
  }
  // Turkish lower-cases "I" to a dotless "ı", which is no ASCII letter: "fısh" names "sh".
  const ScopedLocale turkish("tr_TR");
  // A summary kept across a change of the default locale can therefore differ from a fresh one.
  EXPECT_EQ(processOrigin(signals).subtitle, "CLI launched from sh");
}

// Checks first what is gathered from an entity and its components, then classifies the result, so
// a failure shows which of the two steps went wrong.
TEST(ProcessOriginRules, SignalsOfAnEntity) {
  auto entity = EntityFixture("e", "Editor").kind(EntityKind::App);
  // Present but empty, which must not be turned into an absent identifier.
  entity.entity.bundle_id = "";
  entity.entity.primary_provenance =
      ProvenanceSnapshot{ProvenanceKind::AppBundle, "Primary", "", {}};
  ComponentSnapshot process;
  // Fills every text that a process can contribute, so each list below is expected to hold exactly
  // one entry from it.
  process.kind = ComponentKind::Process;
  process.executable_path = "/usr/bin/editor";
  process.command_line = "editor --x";
  process.parent_summary = "bash (pid 1)";
  process.launched_by = "gnome-shell";
  process.user = "alice";
  process.provenance = ProvenanceSnapshot{ProvenanceKind::ShellSession, "from bash", "", {}};
  ComponentSnapshot context;
  // An adapter context contributes its provenance and its adapter kind. Its path and user must not
  // reach the signals, where a path could change the rule that applies.
  context.kind = ComponentKind::AdapterContext;
  context.executable_path = "/ignored";
  context.user = "ignored";
  context.provenance = ProvenanceSnapshot{ProvenanceKind::HelperTree, "tree", "", {}};
  // The adapter context is optional, so it needs a value before its kind can be set through the
  // arrow.
  context.adapter_context = AdapterContextSnapshot{};
  context.adapter_context->kind = AdapterContextKind::VsCodeWorkspace;
  entity.component(process).component(context);

  const auto s = processOriginSignals(entity);
  EXPECT_EQ(s.bundleId, std::optional<std::string>(""));
  // The entity has no path of its own, and the process's path goes into the list only; it is not
  // copied up into the single field.
  EXPECT_FALSE(s.executablePath.has_value());
  EXPECT_EQ(s.executablePaths, OriginLines{"/usr/bin/editor"});
  EXPECT_EQ(s.commandLines, OriginLines{"editor --x"});
  EXPECT_EQ(s.parentSummaries, OriginLines{"bash (pid 1)"});
  EXPECT_EQ(s.launchedBy, OriginLines{"gnome-shell"});
  EXPECT_EQ(s.users, OriginLines{"alice"});
  // The entity's primary provenance comes first, then those of the components in the order they
  // were added. The kinds below line up with these labels.
  EXPECT_EQ(s.provenanceLabels, (OriginLines{"Primary", "from bash", "tree"}));
  EXPECT_EQ(s.provenanceKinds, (OriginLines{"appBundle", "shellSession", "helperTree"}));
  EXPECT_EQ(s.adapterKinds, OriginLines{"vsCodeWorkspace"});
  // An app is never a helper, even with "helperTree" among its provenance kinds; the
  // parent's shell makes it a CLI, hosted by the editor's workspace.
  const ScopedLocale english("en_US");
  // The kind App does not settle it: with "bash" as the parent and a path outside any bundle, the
  // result is a CLI. The desktop shell in the Linux cases, also an app under /usr/bin, has no such
  // parent and stays an app.
  EXPECT_EQ(processOrigin(s).subtitle, "CLI via bash in VS Code workspace");
}

TEST(ProcessOriginGroups, OneKindOrTheMix) {
  const ScopedLocale english("en_US");
  const std::vector<EntitySnapshot> none;
  // An empty group gets its own subtitle, and its detail line reads "Origin: Unknown", not the
  // "Origin: Unknown origin" of a single entity without signals.
  EXPECT_EQ(processOrigin(none), (ProcessOriginSummary{ProcessOriginKind::unknown,
                                                       "Unknown origin",
                                                       "No process metadata is available.",
                                                       {"Origin: Unknown"},
                                                       {"origin:unknown", "unknown"}}));

  auto app = [](const char* id, const char* bundle) {
    auto e = EntityFixture(id, id).kind(EntityKind::App);
    e.entity.bundle_id = bundle;
    // Converted explicitly, since the lambda's return type is deduced and would otherwise be the
    // fixture.
    return EntitySnapshot(e);
  };
  const EntitySnapshot cli = EntityFixture("cli", "cli").kind(EntityKind::TerminalSession);
  auto helperFixture = EntityFixture("helper", "helper").kind(EntityKind::Daemon);
  // The path inside the app's Contents is what makes this daemon a helper; without it, it would be
  // a service like the one below.
  helperFixture.entity.executable_path = "/Applications/Foo.app/Contents/Helpers/H";
  const EntitySnapshot helper = helperFixture;
  // Made a system process by its user alone, as it has no path and an unknown kind.
  const EntitySnapshot system =
      EntityFixture("root", "root").kind(EntityKind::Unknown).process(1, std::nullopt, "root");
  const EntitySnapshot service = EntityFixture("svc", "svc").kind(EntityKind::Daemon);

  const std::vector<EntitySnapshot> apps{app("a", "org.one"), app("b", "org.two")};
  // When all members share one kind, the group takes the first member's whole summary. Nothing is
  // merged: "org.two" appears neither in the subtitle nor in the tokens.
  EXPECT_EQ(processOrigin(apps), processOrigin(processOriginSignals(apps.front())));
  EXPECT_EQ(processOrigin(apps).subtitle, "GUI app · org.one");
  EXPECT_EQ(processOrigin(apps).searchTokens.back(), "org.one");

  // Three kinds among five members, with the equal ones apart, so the counts cannot rely on
  // neighbours.
  const std::vector<EntitySnapshot> five{app("a", "x"), cli, helper, cli, app("b", "y")};
  const auto mix = processOrigin(five);
  EXPECT_EQ(mix.kind, ProcessOriginKind::mixed);
  EXPECT_EQ(mix.label, "Mixed origins");
  EXPECT_EQ(mix.subtitle, "App 2 · CLI 2 · Helper 1");
  // The mix is one detail line with the same text as the subtitle, not a line for each kind.
  EXPECT_EQ(mix.detailLines, OriginLines{"Origin mix: App 2 · CLI 2 · Helper 1"});
  // The group's own two tokens come first, then all tokens of each member in member order, repeats
  // included, so the CLI's tokens are in there twice. A search for a word of one member thus finds
  // the group.
  OriginLines tokens{"origin:mixed", "mixed"};
  for (const auto& member : five) {
    // Held in a variable because begin and end must come from the same vector; two separate calls
    // would give iterators into two different temporaries.
    const auto own = processOrigin(processOriginSignals(member)).searchTokens;
    tokens.insert(tokens.end(), own.begin(), own.end());
  }
  EXPECT_EQ(mix.searchTokens, tokens);

  const std::vector<EntitySnapshot> two{system, service};
  // System is first in the group, yet Service is named first: equal counts are ordered by name,
  // not by position.
  EXPECT_EQ(processOrigin(two).subtitle, "Service 1 · System 1");
}

TEST(ProcessOriginGroups, KindsAndTheFilter) {
  using K = ProcessOriginKind;
  using F = ProcessOriginFilter;
  // Each row holds the kind, its raw name, its short name and its label. Mixed and unknown are
  // included, so the round trip below covers them as well.
  const std::vector<std::tuple<K, std::string_view, std::string_view, std::string_view>> kinds = {
      {K::app, "app", "App", "App process"},
      {K::cli, "cli", "CLI", "CLI process"},
      {K::helper, "helper", "Helper", "App helper"},
      {K::system, "system", "System", "System process"},
      {K::service, "service", "Service", "Launch service"},
      {K::mixed, "mixed", "Mixed", "Mixed origins"},
      {K::unknown, "unknown", "Unknown", "Unknown origin"}};
  for (const auto& [kind, raw, shortName, label] : kinds) {
    EXPECT_EQ(processOriginKindName(kind), raw);
    // The raw name has to lead back to the same kind, so changing one direction means changing the
    // other.
    EXPECT_EQ(processOriginKindFromName(raw), kind);
    EXPECT_EQ(processOriginKindShortName(kind), shortName);
    EXPECT_EQ(processOriginKindLabel(kind), label);
  }
  // Parsing is case-sensitive: "App" is the short name, not the raw one. Unrecognised or empty
  // text gives no value instead of falling back to unknown.
  EXPECT_FALSE(processOriginKindFromName("App").has_value());
  EXPECT_FALSE(processOriginKindFromName("").has_value());

  // Each filter passes its own kind (all passes every one); mixed passes all only.
  const std::vector<std::pair<F, std::optional<K>>> filters = {
      {F::all, std::nullopt},  {F::apps, K::app},      {F::cli, K::cli},
      {F::helpers, K::helper}, {F::system, K::system}, {F::services, K::service},
      {F::unknown, K::unknown}};
  // Matched to the filters by position, so the two lists must be kept in the same order.
  const std::vector<std::string> labels = {"Origin: All",     "Origin: Apps",   "Origin: CLI",
                                           "Origin: Helpers", "Origin: System", "Origin: Services",
                                           "Origin: Unknown"};
  // Asserted because the loop uses the same index for all three lists.
  ASSERT_EQ(F::allCases().size(), filters.size());
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const auto& [filter, passes] = filters[i];
    EXPECT_EQ(F::allCases()[i], filter);
    EXPECT_EQ(filter.menuLabel(), labels[i]);
    // Every filter is tried on every kind, 7 × 7 = 49 pairs. 13 of them pass: seven through all,
    // and one for each of the other six.
    for (const auto& row : kinds) {
      const K kind = std::get<0>(row);
      // An empty optional lets everything through. No filter names the mixed kind, so a group of
      // apps and CLIs passes neither the apps filter nor the CLI one.
      EXPECT_EQ(filter.matches(kind), !passes || kind == *passes)
          << filter.rawValue() << " " << processOriginKindName(kind);
    }
  }
}

}  // namespace
}  // namespace halvern_ui
