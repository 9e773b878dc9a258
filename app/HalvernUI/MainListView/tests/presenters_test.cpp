// What the rows show: marks, hosts, reputation, column and help texts, runtime badges,
// the header, chip and kind tables, and the origin types.
#include <gtest/gtest.h>

#include <cmath>

#include "entity_fixtures.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"

namespace halvern_ui {
namespace {

using halvern_bindings::BinaryReputation;
using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::NetworkConnection;
using halvern_bindings::ReputationVerdict;
using testing::EntityFixture;

// The two tables pin limits rather than typical values: which launch ages still count as new, and
// how score, selection and hover share in one opacity.
TEST(MonitorRowPresenters, NewlyLaunchedAndOpacity) {
  constexpr std::uint64_t now = 1'700'000'100'000;
  struct Case {
    std::uint64_t start;
    bool isNew;
  };
  // An age of 0 and one of exactly 30,000 both count as new, 30,001 no longer does. The last case
  // starts one past now; the values are unsigned, so now minus start would wrap to a huge number
  // instead of giving -1, and the answer has to be false.
  for (const auto& c : std::vector<Case>{{0, false}, {now, true}, {now - 30'000, true}, {now - 30'001, false}, {now + 1, false}}) {
    EXPECT_EQ(isNewlyLaunched(c.start, now), c.isNew) << c.start;
  }
  struct Opacity {
    double score;
    bool selected, hovered;
    double value;
  };
  // At score 100 the row gets 0.16 selected, 0.10 hovered and 0.05 plain. The fourth case shows
  // that 250 gives no more than 100 does and that selection wins over hover. Halving the score
  // halves the plain value to 0.025, but the hovered one only falls to 0.06. A NaN score on a
  // selected row must still give a finite 0.04.
  const std::vector<Opacity> opacities = {
      {100, true, false, 0.16}, {100, false, true, 0.10}, {100, false, false, 0.05}, {250, true, true, 0.16},
      {50, false, true, 0.06},  {50, false, false, 0.025}, {std::nan(""), true, false, 0.04}, {0, false, false, 0},
  };
  for (const auto& o : opacities) {
    // The opacities are computed in floating point, so they are compared within a tolerance. A NaN
    // result fails here too, since no comparison with NaN holds.
    EXPECT_NEAR(frictionBackgroundOpacity(o.score, o.selected, o.hovered), o.value, 1e-12) << o.score;
  }
}

TEST(MonitorRowPresenters, RemoteHostsIncludingIPv6) {
  EntitySnapshot entity = EntityFixture("e", "e");
  // The ten connections leave six hosts: the port is cut off, the second "a" is dropped, and the
  // wildcard, the absent remote and the empty one give nothing.
  for (const std::optional<std::string>& remote :
       std::vector<std::optional<std::string>>{"a:1", "b:2", "a:3", "*:4", std::nullopt, "c:5", "", "d:6", "e:7", "f:8"}) {
    entity.network_connections.push_back(NetworkConnection{.protocol = "TCP", .local = "l:1", .remote = remote, .state = ""});
  }
  const auto hosts = distinctRemoteHosts(entity);
  // Hosts come in order of first appearance. The extra parentheses keep the preprocessor from
  // taking the commas inside the braces as separators of macro arguments.
  EXPECT_EQ(hosts, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  // The help text stops after five hosts: "f" is in the list but not in the text, and nothing
  // tells that one was left out.
  EXPECT_EQ(remoteHostsHelpText(hosts), "Talking to a, b, c, d, e");

  // Without this the six hosts from above would stand at the front of the second result.
  entity.network_connections.clear();
  // A bare IPv6 address has colons but no port, so cutting at the last colon would turn
  // "2001:db8::1" into "2001:db8:". The bracketed form loses its brackets and port and then equals
  // the bare one, so these nine remotes give six hosts.
  for (const char* remote : {"[2001:db8::1]:443", "2001:db8::1", "[fe80::1]:22", "fe80::2", "10.0.0.1:80", "10.0.0.1",
                             "*:*", "host", "::1"}) {
    entity.network_connections.push_back(NetworkConnection{.protocol = "TCP", .local = "", .remote = remote, .state = ""});
  }
  EXPECT_EQ(distinctRemoteHosts(entity),
            (std::vector<std::string>{"2001:db8::1", "fe80::1", "fe80::2", "10.0.0.1", "host", "::1"}));
}

TEST(MonitorRowPresenters, ReputationAndCounts) {
  struct Case {
    std::optional<BinaryReputation> reputation;
    // An empty optional means that the row shows no chip at all.
    std::optional<ReputationChip> chip;
  };
  auto rep = [](ReputationVerdict verdict, std::uint32_t malicious, std::uint32_t suspicious, std::uint32_t total) {
    BinaryReputation r;
    r.verdict = verdict;
    r.malicious = malicious;
    r.suspicious = suspicious;
    r.total_engines = total;
    return r;
  };
  // The suspicious case adds both counts, 2 + 3 = 5 of 70. In the malicious case 4294967295 + 1
  // must give 4294967296; a 32-bit sum would wrap to 0. The clean chip shows no numbers, and an
  // unknown verdict gives no chip even when its counts are set.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {rep(ReputationVerdict::Clean, 0, 0, 70), ReputationChip{"VT clean", ColourToken::green}},
      {rep(ReputationVerdict::Suspicious, 2, 3, 70), ReputationChip{"VT 5/70", statusColour(Status::warning)}},
      {rep(ReputationVerdict::Malicious, 4294967295u, 1, 4294967295u),
       ReputationChip{"VT 4294967296/4294967295", statusColour(Status::error)}},
      {rep(ReputationVerdict::Unknown, 9, 9, 9), std::nullopt},
  };
  for (const auto& c : cases) {
    EntitySnapshot entity = EntityFixture("e", "e");
    entity.binary_reputation = c.reputation;
    EXPECT_EQ(reputationChip(entity), c.chip);
  }

  // The context carries a process id and the command does not; neither may raise the count, so the
  // kind of a component decides, not the id.
  ComponentSnapshot context;
  context.kind = ComponentKind::AdapterContext;
  context.process_id = 4;
  ComponentSnapshot command;
  command.kind = ComponentKind::Command;
  EntitySnapshot entity = EntityFixture("e", "e").process(1).component(context).component(command);
  EXPECT_EQ(entityProcessCount(entity), 1);

  // Below 100 the rate keeps one decimal, from 100 on none. A float holds 1234.5 exactly, so the
  // expected 1234 means that this tie is not rounded up.
  EXPECT_EQ(wakeupsText(99.5f), "99.5/s");
  EXPECT_EQ(wakeupsText(100.0f), "100/s");
  EXPECT_EQ(wakeupsText(1234.5f), "1234/s");
  EXPECT_EQ(cpuText(12.345f), "12.3%");
  EXPECT_EQ(countText(-3), "-3");
  auto footprint = EntityFixture("f", "f").metrics(0, 100);
  // 3 × 1024³ bytes read as a plain "3 GB", so the units step by 1024. The suffix matters: 3 << 30
  // does not fit a 32-bit int.
  footprint.entity.metrics.memory_physical_footprint_bytes = 3ull << 30;
  EXPECT_EQ(entityMemoryText(footprint), "3 GB");
}

TEST(MonitorRowPresenters, HelpTexts) {
  auto entity = EntityFixture("e", "e").metrics(0, 0, 250);
  // The first process has an empty user, which the help text must skip to reach "alice".
  entity.process(1, std::nullopt, "").process(2, std::nullopt, "alice");
  entity.entity.components.front().parent_summary = "bash (pid 412)";
  entity.entity.recent_change_summary = "CPU up 20%";
  entity.entity.launcher_summary = "gnome-shell → bash";
  entity.entity.attribution_notes = {"first note", "second note"};
  const ProcessOriginSummary origin{ProcessOriginKind::cli, "CLI", "Started from a shell.", {}, {}};
  // Of the origin only the subtitle appears, not its "CLI" label, and of the two attribution notes
  // only the first.
  EXPECT_EQ(rowHelpText(entity, origin),
            "User: alice\nParent: bash (pid 412)\nProcesses: 2\nWakeups: 250/s\nCPU up 20%\nStarted from a shell.\n"
            "Launch lineage: gnome-shell → bash\nfirst note");
  // Lines without a value vanish, but the process and wakeup lines stay at zero. The empty
  // subtitle still takes its place, which leaves the newline at the end.
  EXPECT_EQ(rowHelpText(EntityFixture("m", "m"), ProcessOriginSummary{}), "Processes: 0\nWakeups: 0.0/s\n");

  EntityGroup group;
  group.root = EntityFixture("m0", "m0");
  // The totals are read from the group's own fields: the one member has no processes, yet the text
  // says 9. The rates are rounded, 12.25 to "12.2/s" and 1536 bytes to "2 KB/s".
  group.processCount = 9;
  group.wakeupsPerSecond = 12.25f;
  group.diskBps = 1536;
  group.networkBps = 0;
  group.members = {group.root};
  const ProcessOriginSummary unknown{ProcessOriginKind::unknown, "", "No process metadata is available.", {}, {}};
  EXPECT_EQ(groupHelpText(group, unknown),
            "Entity footprint: 9 grouped processes · 12.2/s · 2 KB/s disk · 0 bytes/s network · No process metadata is available.");
  // The user part is added at the very end, and only once the summary is set.
  group.userSummary = "alice+";
  // With more than one member the opening changes from "Entity footprint" to the members' names.
  for (int i = 1; i < 3; ++i) group.members.push_back(EntityFixture("m" + std::to_string(i), "m" + std::to_string(i)));
  EXPECT_EQ(groupHelpText(group, unknown),
            "Collapsed entities: m0, m1, m2 · 9 grouped processes · 12.2/s · 2 KB/s disk · 0 bytes/s network · "
            "No process metadata is available. · user alice+");
  // Eight members give six names and "+2 more".
  for (int i = 3; i < 8; ++i) group.members.push_back(EntityFixture("m" + std::to_string(i), "m" + std::to_string(i)));
  const std::string eight = groupHelpText(group, unknown);
  EXPECT_TRUE(eight.starts_with("Collapsed entities: m0, m1, m2, m3, m4, m5, +2 more · 9 grouped processes · ")) << eight;
  // The row's count leaves out one member, so eight give "+7". A group of one gives an empty text,
  // not "+0".
  EXPECT_EQ(groupRowData(group).value("memberCount").toString(), "+7");
  group.members.resize(1);
  EXPECT_EQ(groupRowData(group).value("memberCount").toString(), "");
}

TEST(MonitorRowPresenters, AgentRuntimeBadges) {
  auto agent = EntityFixture("a", "agent").kind(EntityKind::AiAgent);
  // Eight badges go in and two come out: the repeated "claude" counts once, "my-tool" gets a label
  // made from its words, and the others, the empty one included, are not drawn.
  for (const char* badge : {"ai-agent", "claude", "ai-session:x", "claude", "", "my-tool", "tarnel-live", "agent-idle"}) {
    agent.badge(badge);
  }
  // The rows draw the agent presentation's badges (their rules are tested there).
  const QVariantList rowBadges = entityRowData(agent, 0).value("badges").toList();
  // The size is asserted, since the indexing below would run past a shorter list.
  ASSERT_EQ(rowBadges.size(), 2);
  EXPECT_EQ(rowBadges[0].toMap().value("id").toString(), "claude");
  EXPECT_EQ(rowBadges[1].toMap().value("label").toString(), "My Tool");
  EXPECT_EQ(rowBadges[1].toMap().value("colour").toInt(), static_cast<int>(ColourToken::purple));
  // A non-agent row shows no runtime badges, even with badges of its own.
  EXPECT_TRUE(entityRowData(EntityFixture("p", "p").badge("claude"), 0).value("badges").toList().isEmpty());
  // Asking again after another entity's row gives the same two badges.
  EXPECT_EQ(entityRowData(agent, 0).value("badges").toList().size(), 2);
}

TEST(MonitorRowPresenters, Tables) {
  struct Column {
    std::string_view title;
    int width;
    std::string_view tooltip;
  };
  const std::vector<Column> columns = {{"Name", 0, "Click to toggle alphabetical order."},
                                       {"CPU", 64, "Sort by highest CPU usage."},
                                       {"MEM", 84, "Sort by highest resident memory."},
                                       {"Wake", 72, "Sort by highest wakeup rate."},
                                       {"PIDs", 56, "Sort by most live PIDs."},
                                       {"Friction", 68, "Sort by highest friction score."}};
  // The loop indexes the header by the expected size, so a shorter header must end the test here.
  ASSERT_EQ(headerColumns().size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The header and the sort columns are matched by position, so a column added to one has to be
    // added to the other at the same place.
    EXPECT_EQ(headerColumns()[i].column, allSortColumns()[i]);
    EXPECT_EQ(headerColumns()[i].title, columns[i].title);
    EXPECT_EQ(headerColumns()[i].width, columns[i].width);
    EXPECT_EQ(headerColumns()[i].tooltip, columns[i].tooltip);
  }
  const std::vector<std::tuple<ProcessOriginKind, std::string_view, std::string_view, ColourToken>> chips = {
      {ProcessOriginKind::app, "App", "app.fill", ColourToken::blue},
      {ProcessOriginKind::cli, "CLI", "terminal.fill", ColourToken::green},
      {ProcessOriginKind::helper, "Helper", "puzzlepiece.extension.fill", ColourToken::indigo},
      {ProcessOriginKind::system, "System", "gearshape.2.fill", ColourToken::secondary},
      {ProcessOriginKind::service, "Service", "server.rack", ColourToken::teal},
      {ProcessOriginKind::mixed, "Mixed", "square.stack.3d.up.fill", ColourToken::orange},
      {ProcessOriginKind::unknown, "Unknown", "questionmark.circle.fill", ColourToken::secondary},
  };
  for (const auto& [kind, title, symbol, colour] : chips) {
    const auto style = originChipStyle(kind);
    EXPECT_EQ(style.title, title);
    EXPECT_EQ(style.symbol, symbol);
    EXPECT_EQ(style.colour, colour);
    // The style holds just a symbol name; the lookup must know it, or the chip has no glyph to
    // draw.
    EXPECT_TRUE(symbolGlyph(symbol).has_value()) << symbol;
  }
  // The unknown kind uses "questionmark.circle" here, while the unknown origin chip uses the
  // ".fill" form, so the glyph lookup needs both names.
  const std::vector<std::pair<EntityKind, std::string_view>> kinds = {
      {EntityKind::App, "app.fill"},           {EntityKind::Browser, "globe"},     {EntityKind::Daemon, "gearshape.2.fill"},
      {EntityKind::TerminalSession, "terminal.fill"}, {EntityKind::Service, "server.rack"},
      {EntityKind::AiAgent, "cpu.fill"},       {EntityKind::Unknown, "questionmark.circle"}};
  for (const auto& [kind, symbol] : kinds) {
    EXPECT_EQ(entityKindSymbol(kind), symbol);
    EXPECT_TRUE(symbolGlyph(symbol).has_value()) << symbol;
  }
  EXPECT_EQ(frictionColour(75), ColourToken::red);
  EXPECT_EQ(frictionColour(14.9), ColourToken::green);
  EXPECT_EQ(sectionEyebrowText(QStringLiteral("Burden leaders")), QStringLiteral("BURDEN LEADERS"));
}

}  // namespace
}  // namespace halvern_ui
