// The detail blocks' texts as plain values: contributor shares and bars (NaN included),
// the component card's headline, metric cards and facts, the hero's cards and trend
// windows, the agent's cost, sessions, build line and stop id, the memory and energy
// rows with the battery estimate, and the recommendation cards' buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "halvern/ui/entitydetail/detail_summary.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {
namespace {

using halvern_bindings::AdapterContextSnapshot;
using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

// Expected values in this suite are never NaN. NaN compares unequal to everything, itself
// included, so an EXPECT_EQ against 0 or 6 also proves that no NaN leaked through the calculation.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reduces a card list to its titles, so one comparison checks which cards exist, how many there
// are and their order. Tests that index into the list afterwards rely on that check having fixed
// the positions.
QStringList titles(const std::vector<DetailMetricCard>& cards) {
  QStringList out;
  for (const auto& card : cards) out.push_back(card.title);
  return out;
}
QStringList titles(const std::vector<DetailLine>& lines) {
  QStringList out;
  for (const auto& line : lines) out.push_back(line.title);
  return out;
}
// Returns the first line with this title, or nullptr when there is none. The pointer points into
// the caller's vector, so it must not outlive that vector or be kept across a change to it. The
// title is read as Latin-1, which suits the plain ASCII titles looked up here.
const DetailLine* line(const std::vector<DetailLine>& lines, const char* title) {
  for (const auto& candidate : lines) {
    if (candidate.title == QLatin1String(title)) return &candidate;
  }
  return nullptr;
}
// Returns a marker for a missing line instead of an empty string, because several tests expect a
// line that is present with an empty value. With QString() for both, the "Status" and "Launched
// By" checks would pass even if the line had vanished.
QString valueOf(const std::vector<DetailLine>& lines, const char* title) {
  const DetailLine* found = line(lines, title);
  return found != nullptr ? found->value : QStringLiteral("<absent>");
}

// Each case runs one score and total through contributorRow and feeds the resulting ratio to
// contributorBarWidth. The ratio is held within 0 to 1: 2.5 of 10 gives 0.25 and a bar of 50 in a
// row of 200, while 15 of 10 stops at 1 and fills the row. A ratio of 0 still draws a bar 6 wide.
TEST(DetailSummaryContributors, RatioShareAndBarIncludingNaN) {
  struct Case {
    const char* name;
    float score;
    double total;
    double ratio;
    // The wording tells two kinds of zero apart. A usable total with a score that counts as
    // nothing reads "0% of score", while a total that is zero, negative or NaN reads just "0%",
    // since there is no score to take a share of.
    const char* share;
    double bar;  // in a 200 wide row
  };
  // The score field is a float, so its NaN is made as a float; the total is a double and takes
  // kNaN.
  const float nanScore = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"a quarter", 2.5f, 10, 0.25, "25% of score", 50},
      {"above the total", 15, 10, 1, "100% of score", 200},
      {"total 0", 5, 0, 0, "0%", 6},
      {"negative score", -3, 10, 0, "0% of score", 6},
      {"NaN score", nanScore, 10, 0, "0% of score", 6},
      {"NaN total", 5, kNaN, 0, "0%", 6},
      {"negative total", 5, -1, 0, "0%", 6},
  };
  for (const Case& c : cases) {
    const auto row = contributorRow({"cpu", "CPU time", c.score, ""}, c.total);
    EXPECT_EQ(row.ratio, c.ratio) << c.name;
    EXPECT_EQ(row.shareText, QString::fromLatin1(c.share)) << c.name;
    EXPECT_EQ(contributorBarWidth(200, row.ratio), c.bar) << c.name;
  }
  // 12.25 is exact in binary and lies halfway between 12.2 and 12.3, so printf-style rounding goes
  // to the even digit and gives 12.2. A formatter that rounds halves up would print 12.3 and fail
  // here.
  const auto row = contributorRow({"cpu", "CPU time", 12.25f, "4 busy threads"}, 40);
  EXPECT_EQ(row.scoreText, QStringLiteral("12.2")) << "printf's rounding of the float";
  EXPECT_TRUE(row.hasDetail);
  EXPECT_FALSE(contributorRow({"cpu", "CPU", 1, ""}, 4).hasDetail);
  // NaN has to be caught in either argument, because ordinary comparisons with it are false and a
  // plain clamp can let it through to the layout. Both calls fall back to the minimum width.
  EXPECT_EQ(contributorBarWidth(kNaN, 0.5), 6) << "a width that is no number";
  EXPECT_EQ(contributorBarWidth(200, kNaN), 6);
}

// Keys match by exact, case-sensitive spelling. "CPU" and the unlisted "gpu" both land on the
// secondary colour, so a new contributor key stays grey-listed in this way until it gets a mapping
// of its own.
TEST(DetailSummaryContributors, ColourByExactKey) {
  EXPECT_EQ(contributorColour("cpu"), ColourToken::blue);
  EXPECT_EQ(contributorColour("memory"), ColourToken::green);
  EXPECT_EQ(contributorColour("pressure"), ColourToken::orange);
  EXPECT_EQ(contributorColour("disk"), ColourToken::pink);
  EXPECT_EQ(contributorColour("network"), ColourToken::teal);
  EXPECT_EQ(contributorColour("wakeups"), ColourToken::red);
  EXPECT_EQ(contributorColour("foreground"), ColourToken::purple);
  EXPECT_EQ(contributorColour("CPU"), ColourToken::secondary);
  EXPECT_EQ(contributorColour("gpu"), ColourToken::secondary);
}

// A process component with CPU and resident memory set but no footprint and no adapter context.
// Tests that need those fill them in afterwards, and those that need zero readings overwrite the
// defaults.
ComponentSnapshot process(std::string detail, std::optional<std::string> command) {
  ComponentSnapshot component;
  component.kind = ComponentKind::Process;
  component.title = "Web Content";
  component.detail = std::move(detail);
  component.command_line = std::move(command);
  component.cpu_percent = 12.34f;
  component.memory_bytes = 64ull << 20;
  return component;
}

// The detail appears under the headline only when it adds something: it must be non-empty and
// differ from the command line. With no command line there is nothing to repeat, so "pid 42" is
// shown.
TEST(DetailSummaryComponentCard, HeadlineDetailAndCpu) {
  EXPECT_FALSE(componentCard(process("/usr/bin/sleep 600", "/usr/bin/sleep 600")).hasHeadlineDetail)
      << "the detail repeats the command line";
  EXPECT_FALSE(componentCard(process("", std::nullopt)).hasHeadlineDetail);
  const auto card = componentCard(process("pid 42", "/usr/bin/sleep 600"));
  EXPECT_TRUE(card.hasHeadlineDetail);
  EXPECT_EQ(card.headlineDetail, QStringLiteral("pid 42"));
  EXPECT_TRUE(componentCard(process("pid 42", std::nullopt)).hasHeadlineDetail);
  EXPECT_EQ(card.cpuText, QStringLiteral("12.3% CPU"));
}

// One component grows through three stages, and the card is rebuilt after each. Footprint, Network
// and Disk cards appear only once their data exists; Resident and CPU are there from the start,
// even at zero.
TEST(DetailSummaryComponentCard, MetricCards) {
  auto component = process("", std::nullopt);
  component.memory_bytes = 0;
  component.cpu_percent = 0;
  auto card = componentCard(component);
  // ASSERT rather than EXPECT: the lines below index into the cards, and reading past the end of a
  // shorter list would be undefined behaviour instead of a clean failure.
  ASSERT_EQ(titles(card.metricCards), (QStringList{"Resident", "CPU"})) << "no footprint, no adapter";
  EXPECT_EQ(card.metricCards[0].value, QString::fromStdString(MonitorByteFormatters::binary().format(std::uint64_t{0})));
  // A zero reading still prints its value but carries no samples, so there is nothing to plot for
  // it.
  EXPECT_TRUE(card.metricCards[0].samples.isEmpty());
  EXPECT_TRUE(card.metricCards[1].samples.isEmpty());
  EXPECT_EQ(card.metricCards[1].value, QStringLiteral("0.0%"));
  EXPECT_EQ(card.metricCards[1].subtitle, QStringLiteral("Process"));

  // The snapshot holds one reading and no history, so a non-zero value is given twice as samples:
  // 3 MiB becomes two equal points, which plot as a flat line. The footprint card goes between
  // Resident and CPU, moving CPU from index 1 to index 2.
  component.memory_bytes = 3ull << 20;
  component.memory_physical_footprint_bytes = 5ull << 20;
  component.cpu_percent = 7.5f;
  card = componentCard(component);
  ASSERT_EQ(titles(card.metricCards), (QStringList{"Resident", "Footprint", "CPU"}));
  EXPECT_EQ(card.metricCards[0].samples, (QList<qreal>{3 << 20, 3 << 20}));
  EXPECT_EQ(card.metricCards[1].subtitle, QStringLiteral("Linux task footprint"));
  EXPECT_EQ(card.metricCards[1].style, QStringLiteral("memory"));
  EXPECT_EQ(card.metricCards[2].samples, (QList<qreal>{7.5, 7.5}));

  // The context's own traffic: cards of their own, and a sum past 2^64 stays at the top.
  component.kind = ComponentKind::AdapterContext;
  // Receive is at the 64-bit maximum and send adds 5. Plain unsigned addition would wrap round to
  // 4 and show almost no traffic, so the expected text is that of the maximum itself. For disk
  // only the write rate is set, and the total is that 2048 alone.
  component.adapter_context.emplace();
  component.adapter_context->network_receive_bps = std::numeric_limits<std::uint64_t>::max();
  component.adapter_context->network_send_bps = 5;
  component.adapter_context->disk_write_bps = 2048;
  card = componentCard(component);
  ASSERT_EQ(titles(card.metricCards), (QStringList{"Resident", "Footprint", "CPU", "Network", "Disk"}));
  EXPECT_EQ(card.metricCards[2].subtitle, QStringLiteral("Adapter Context"));
  EXPECT_EQ(card.metricCards[3].value,
            QString::fromStdString(MonitorByteFormatters::rate().format(std::numeric_limits<std::uint64_t>::max()) + "/s"));
  EXPECT_EQ(card.metricCards[3].subtitle, QStringLiteral("adapter-attributed traffic"));
  EXPECT_EQ(card.metricCards[4].value, QString::fromStdString(MonitorByteFormatters::rate().format(std::uint64_t{2048}) + "/s"));
  EXPECT_EQ(card.metricCards[4].style, QStringLiteral("disk"));
}

TEST(DetailSummaryComponentCard, FactsInOrderEmptyAgainstAbsent) {
  // Neither a footprint nor an adapter context is set, so the cards are Resident and CPU, and
  // index 1 below is the CPU card, whose subtitle names the component's kind.
  ComponentSnapshot command;
  command.kind = ComponentKind::Command;
  command.title = "make -j2";
  EXPECT_TRUE(componentCard(command).facts.empty()) << "a bare command has no facts";
  EXPECT_EQ(componentCard(command).metricCards[1].subtitle, QStringLiteral("Command"));

  ComponentSnapshot tab;
  tab.kind = ComponentKind::AdapterContext;
  tab.title = "Inbox";
  // The two empty strings are kept in the snapshot but produce no fact lines. Only the provenance
  // kind and the confidence show up in the first list, and "Attribution Rule" joins once the rule
  // has text.
  tab.provenance = halvern_bindings::ProvenanceSnapshot{halvern_bindings::ProvenanceKind::BrowserContext, "", "",
                                                        halvern_bindings::AttributionConfidence::Medium};
  // This reference points into the optional inside tab, so the later change through context alters
  // tab itself. Calling emplace again or resetting the optional would leave the reference
  // dangling.
  AdapterContextSnapshot& context = tab.adapter_context.emplace();
  context.status = "";
  // The markup in the URL must reach the value unchanged: these facts are plain values, and no
  // escaping or stripping happens at this level.
  context.url = "https://mail.example.org/<img src=x>";
  context.session_id = "tab-7";
  // Only the process count is set, so "Counts" reads "3 processes" with no connections part. The
  // DOM line works differently: setting frames alone brings out the whole line, with nodes and
  // docs written as 0.
  context.process_count = 3;
  context.ports = {"127.0.0.1:9222", "*:5353"};
  context.js_heap_total_bytes = 32ull << 20;
  context.frames = 2;
  tab.process_id = 4242;
  tab.command_line = "/usr/lib/chromium/chromium --type=renderer";
  const auto facts = componentCard(tab).facts;
  EXPECT_EQ(titles(facts), (QStringList{"Provenance", "Attribution Confidence", "Status", "URL", "Session", "Counts",
                                        "Ports / Connections", "JS Heap Capacity", "DOM Footprint", "PID", "Command"}))
      << "an empty rule leaves its line out, an empty status keeps it";
  EXPECT_EQ(valueOf(facts, "Provenance"), QStringLiteral("Browser context"));
  EXPECT_EQ(valueOf(facts, "Attribution Confidence"), QStringLiteral("Medium"));
  EXPECT_EQ(valueOf(facts, "Status"), QString());
  EXPECT_EQ(valueOf(facts, "URL"), QStringLiteral("https://mail.example.org/<img src=x>"));
  EXPECT_EQ(valueOf(facts, "Counts"), QStringLiteral("3 processes"));
  EXPECT_EQ(valueOf(facts, "Ports / Connections"), QStringLiteral("127.0.0.1:9222 · *:5353"));
  EXPECT_EQ(valueOf(facts, "DOM Footprint"), QStringLiteral("0 nodes · 0 docs · 2 frames"));
  EXPECT_EQ(valueOf(facts, "PID"), QStringLiteral("4242"));

  // The second pass fills in the fields left out above. The connection count extends the existing
  // "Counts" line to "3 processes · 12 connections" rather than adding a line.
  context.connection_count = 12;
  tab.provenance->rule = "renderer of a tab";
  tab.parent_summary = "chromium (pid 4000)";
  // Launched By follows the same rule as Status: an empty string is a present value, so the line
  // stays with empty text. Only an absent optional drops it.
  tab.launched_by = "";
  tab.executable_path = "/usr/lib/chromium/chromium";
  tab.cwd = "/home/me";
  const auto more = componentCard(tab).facts;
  EXPECT_EQ(valueOf(more, "Counts"), QStringLiteral("3 processes · 12 connections"));
  EXPECT_EQ(valueOf(more, "Attribution Rule"), QStringLiteral("renderer of a tab"));
  // Compares only the tail from PID onwards, which pins the order of the process facts: the parent
  // and launcher come before the executable, and the working directory follows the command.
  EXPECT_EQ(titles(more).mid(titles(more).indexOf("PID")),
            (QStringList{"PID", "Parent", "Launched By", "Executable", "Command", "Working Directory"}));
  EXPECT_EQ(valueOf(more, "Launched By"), QString());
  EXPECT_EQ(detailMetricColumns().minimumWidth, 170);
  EXPECT_EQ(detailMetricColumns().spacing, 8);
}

// A background entity without a physical footprint, which gives the seven-card layout. Only
// friction (3 samples) and CPU (30 samples) have a trend, so the cards built on other series
// report a window of 0 seconds.
EntitySnapshot heroEntity() {
  EntitySnapshot entity;
  entity.entity_id = "entity-0";
  entity.display_name = "Editor";
  entity.friction.total_score = 41.25f;
  entity.friction.energy_impact_score = 12.5f;
  entity.metrics.cpu_percent = 12.5f;
  entity.metrics.memory_resident_bytes = 256ull << 20;
  entity.metrics.process_count = 4;
  entity.metrics.disk_read_bps = 1024;
  entity.metrics.disk_write_bps = 1024;
  entity.metrics.network_receive_bps = 512;
  entity.metrics.wakeups_per_second = 99.94f;
  entity.trend.friction = {10, 20, 30};
  entity.trend.cpu_percent.assign(30, 1.0f);
  return entity;
}

// Each sample stands for 2 seconds and the window stops at 300, so 149 samples give 298 s, 150
// reach the limit exactly and 200 still read 300 s.
TEST(DetailSummaryHero, TrendWindows) {
  EXPECT_EQ(trendWindowText(0), "last 0s");
  EXPECT_EQ(trendWindowText(30), "last 60s");
  EXPECT_EQ(trendWindowText(149), "last 298s");
  EXPECT_EQ(trendWindowText(150), "last 300s");
  EXPECT_EQ(trendWindowText(200), "last 300s");
}

TEST(DetailSummaryHero, SevenOrEightCardsWithTheirTexts) {
  // Disk activity adds reads and writes, 1024 + 1024 = 2048 per second. The friction score 41.25
  // is an exact half and rounds to the even digit, giving 41.2.
  auto entity = heroEntity();
  auto cards = heroCards(entity);
  EXPECT_EQ(titles(cards), (QStringList{"Friction", "CPU", "Resident Memory", "Disk Activity", "Energy estimate",
                                        "Network", "Wakeups"}));
  EXPECT_EQ(cards[0].value, QStringLiteral("41.2"));
  EXPECT_EQ(cards[0].subtitle, QStringLiteral("recent score · last 6s"));
  EXPECT_EQ(cards[0].samples, (QList<qreal>{10, 20, 30}));
  EXPECT_EQ(cards[1].value, QStringLiteral("12.5%"));
  EXPECT_EQ(cards[1].subtitle, QStringLiteral("backgrounded app · last 60s"));
  EXPECT_EQ(cards[2].subtitle, QStringLiteral("4 grouped processes · last 0s"));
  EXPECT_EQ(cards[3].value, QString::fromStdString(MonitorByteFormatters::rate().format(std::uint64_t{2048}) + "/s"));
  EXPECT_EQ(cards[3].subtitle, QStringLiteral("read + write throughput · last 0s"));
  EXPECT_EQ(cards[4].value, QStringLiteral("12.5"));
  // No kernel energy counter: an estimate, never a drain.
  EXPECT_EQ(cards[4].subtitle, QStringLiteral("estimate from CPU time and wake-ups \u00B7 power not measured"));
  EXPECT_TRUE(cards[4].samples.isEmpty());
  EXPECT_EQ(cards[4].style, QStringLiteral("energy"));
  EXPECT_EQ(cards[5].subtitle, QStringLiteral("read + send throughput · last 0s"));
  // Rates below 100 keep one decimal, so 99.94 prints as 99.9/s; from exactly 100, tested further
  // down, the decimal is dropped.
  EXPECT_EQ(cards[6].value, QStringLiteral("99.9/s"));
  EXPECT_EQ(cards[6].style, QStringLiteral("friction"));

  // Three independent changes in one go: the foreground flag switches the CPU subtitle, the
  // wake-up rate reaches the whole-number format, and the footprint adds a card.
  entity.metrics.is_foreground = true;
  entity.metrics.wakeups_per_second = 100;
  entity.metrics.memory_physical_footprint_bytes = 300ull << 20;
  cards = heroCards(entity);
  // Charged Memory is inserted at index 3, right after Resident Memory, so every later card moves
  // up by one and Wakeups goes from index 6 to 7. The size must be certain before cards[7] is
  // read.
  ASSERT_EQ(cards.size(), 8u);
  EXPECT_EQ(cards[1].subtitle, QStringLiteral("frontmost app · last 60s"));
  EXPECT_EQ(cards[3].title, QStringLiteral("Charged Memory"));
  EXPECT_TRUE(cards[3].charged);
  EXPECT_EQ(cards[3].value, QString::fromStdString(MonitorByteFormatters::binary().format(std::uint64_t{300} << 20)));
  EXPECT_EQ(cards[3].subtitle, QStringLiteral("Linux physical footprint across grouped processes"));
  EXPECT_EQ(cards[7].value, QStringLiteral("100/s"));
}

// The total is the sum of the first two values: 1200 + 34 = 1234. When the sum would pass the
// 64-bit range it stays at the maximum, where wrapping would turn max + 7 into 6.
TEST(DetailSummaryAgent, CostRows) {
  const auto rows = aiCostRows({std::numeric_limits<std::uint64_t>::max(), 7, 1.255f, 12, 0});
  EXPECT_EQ(titles(rows), (QStringList{"Total tokens", "Estimated cost", "Total runs"}));
  EXPECT_EQ(rows[0].value, QStringLiteral("18446744073709551615")) << "saturated, not wrapped";
  // The float nearest to 1.255 lies slightly below it, so two decimals give 1.25 and not 1.26.
  EXPECT_EQ(rows[1].value, QStringLiteral("$1.25"));
  EXPECT_EQ(rows[2].value, QStringLiteral("12"));
  EXPECT_EQ(aiCostRows({1200, 34, 0, 0, 0})[0].value, QStringLiteral("1234"));
}

// Without a context the component still has the AdapterContext kind, which is what makes it
// eligible as a session; only the status, repository and version are missing.
ComponentSnapshot sessionComponent(std::string title, bool withContext) {
  ComponentSnapshot component;
  component.kind = ComponentKind::AdapterContext;
  component.title = std::move(title);
  component.detail = "active 12m · 8 turns";
  if (withContext) {
    auto& context = component.adapter_context.emplace();
    context.kind = halvern_bindings::AdapterContextKind::TarnelSession;
    context.status = "running";
    context.repo_root = "/home/me/src/halvern";
    context.app_version = "1.4.0";
  }
  return component;
}

// The box needs two things together: a badge equal to "tarnel-live" and at least one component
// that is an adapter context and has " · " in its title. The list grows step by step so that each
// condition is seen to fail alone.
TEST(DetailSummaryAgent, SessionBoxNeedsTheExactBadgeAndASessionComponent) {
  EntitySnapshot agent;
  agent.entity_kind = halvern_bindings::EntityKind::AiAgent;
  agent.badges = {"tarnel-live"};
  agent.components = {sessionComponent("claude", true), process("", std::nullopt)};
  EXPECT_FALSE(showsSessionBox(agent)) << "no title with \" · \"";
  // This one has the separator in its title but is a process, so it shows that the title alone
  // does not make a session.
  auto notAContext = process("", std::nullopt);
  notAContext.title = "claude · halvern";
  agent.components.push_back(notAContext);
  EXPECT_FALSE(showsSessionBox(agent)) << "a process is no session";

  agent.components.push_back(sessionComponent("claude · halvern", true));
  agent.components.push_back(sessionComponent("codex · docs", false));
  EXPECT_TRUE(showsSessionBox(agent));
  // The components still qualify here, so the false result comes from the badges alone; a prefix
  // match would wrongly accept "tarnel-live-x".
  agent.badges = {"tarnel-live-x", "running"};
  EXPECT_FALSE(showsSessionBox(agent)) << "a badge that only begins with it";

  // The badges no longer match at this point, yet both sessions are returned: sessionComponents
  // filters on kind and title and leaves the badge check to showsSessionBox. The plain "claude"
  // context and the two processes are dropped, and list order is kept.
  const auto sessions = sessionComponents(agent);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].title, QStringLiteral("claude · halvern"));
  EXPECT_TRUE(sessions[0].hasStatus);
  EXPECT_EQ(sessions[0].status, QStringLiteral("running"));
  EXPECT_EQ(sessions[0].buildLine, QStringLiteral("Tarnel build: v1.4.0"));
  EXPECT_EQ(sessions[0].repoRoot, QStringLiteral("/home/me/src/halvern"));
  EXPECT_EQ(sessions[1].detail, QStringLiteral("active 12m · 8 turns"));
  EXPECT_FALSE(sessions[1].hasStatus || sessions[1].hasBuildLine || sessions[1].hasRepoRoot)
      << "without a context: title and detail only";
}

// The parts come in a fixed order, version, channel, hash, timestamp, joined by " · ". Absent and
// empty parts are skipped without leaving a separator behind, and with no part at all the result
// is an empty optional rather than a bare prefix.
TEST(DetailSummaryAgent, BuildLine) {
  AdapterContextSnapshot context;
  EXPECT_FALSE(tarnelBuildLine(context)) << "no parts, no line";
  context.app_version = "";
  context.build_sha = "abc12";
  EXPECT_EQ(tarnelBuildLine(context), "Tarnel build: #abc12");
  context.app_version = "2.0.1";
  context.build_channel = "beta";
  // The hash is cut to its first 7 characters, so this one shows as #0123456. The shorter "abc12"
  // above is printed whole, which means the cut must cope with fewer than 7.
  context.build_sha = "0123456789abcdef";
  context.build_timestamp = "2026-01-02T03:04Z";
  EXPECT_EQ(tarnelBuildLine(context), "Tarnel build: v2.0.1 · beta · #0123456 · 2026-01-02T03:04Z");
}

// The id comes from the first badge carrying the "ai-session:" marker; "session:abc" does not
// count. No such badge gives an empty optional, so a caller can tell that there is no session to
// stop.
TEST(DetailSummaryAgent, StopSessionId) {
  EXPECT_FALSE(stopSessionId({}));
  EXPECT_FALSE(stopSessionId({"running", "tarnel-live", "session:abc"}));
  EXPECT_EQ(stopSessionId({"running", "ai-session:abc", "ai-session:def"}), "abc") << "the first one";
  // The marker is removed wherever it occurs in the badge, not just at the front. That is why a
  // marker in the middle disappears too and "a-ai-session:b" after the first marker becomes "a-b".
  EXPECT_EQ(stopSessionId({"ai-session:ai-session:x"}), "x") << "every occurrence goes";
  EXPECT_EQ(stopSessionId({"ai-session:a-ai-session:b"}), "a-b");
}

// The caption depends on how the footprint relates to the resident size: absent, equal (100 MiB
// each) or clearly different (140 against 100). The footprint row itself appears whenever the
// value is present, even when it equals Resident.
TEST(DetailSummaryMemory, ThreeCaptions) {
  EntitySnapshot entity;
  entity.metrics.memory_resident_bytes = 100ull << 20;
  auto block = memorySemantics(entity);
  EXPECT_EQ(titles(block.rows), (QStringList{"Resident"}));
  EXPECT_EQ(block.caption, "Resident is available. Footprint is unavailable for this sample.");
  entity.metrics.memory_physical_footprint_bytes = 100ull << 20;
  block = memorySemantics(entity);
  EXPECT_EQ(titles(block.rows), (QStringList{"Resident", "Physical footprint"}));
  EXPECT_EQ(block.caption, "Resident and footprint currently align.");
  entity.metrics.memory_physical_footprint_bytes = 140ull << 20;
  EXPECT_EQ(memorySemantics(entity).caption,
            "Resident is the live in-memory set. Footprint follows Linux task footprint and can include graphics and "
            "other charged memory.");
}

// A host on battery, with charge and capacity each optional so that a test can leave out one input
// of the estimate at a time.
halvern_bindings::SystemSnapshot batterySnapshot(std::optional<std::uint8_t> charge,
                                                 std::optional<std::uint32_t> capacity) {
  halvern_bindings::SystemSnapshot snapshot;
  snapshot.host.on_battery = true;
  snapshot.host.battery_charge_percent = charge;
  // Without a capacity the whole battery_health stays unset, so the missing-capacity case also
  // covers a host that reports no battery health at all.
  if (capacity) snapshot.host.battery_health.emplace().max_capacity_mah = capacity;
  // 12 W in all: 2 W here, 10 W elsewhere, and rates that count for nothing.
  for (const double nanowatts : {2e9, 10e9, 0.0, -4e9, kNaN, kInf}) {
    // One nanojoule per second is one nanowatt, so 2e9 is 2 W. The negative, NaN and infinite
    // rates must be skipped before summing: one NaN or infinity would spoil the total, and -4e9
    // would lower it from 12 W to 8 W.
    EntitySnapshot entity;
    entity.metrics.energy_nj_per_s = nanowatts;
    snapshot.entities.push_back(entity);
  }
  return snapshot;
}

// Zero, negative and non-finite rates all count as no reading. The block then has no rows at all,
// rather than rows claiming 0 W or printing nan.
TEST(DetailSummaryEnergy, NoRateShowsTheCaptionOnly) {
  for (const double nanowatts : {0.0, -1.0, kNaN, kInf}) {
    EntitySnapshot entity;
    entity.metrics.energy_nj_per_s = nanowatts;
    const auto block = energyTranslation(entity, {}, {});
    EXPECT_TRUE(block.rows.empty()) << nanowatts;
    EXPECT_EQ(block.caption,
              "No per-process energy reported. Linux keeps no per-process energy counter that Halvern can read.");
  }
}

TEST(DetailSummaryEnergy, TwoWattsAtTheDefaultRates) {
  EntitySnapshot entity;
  entity.metrics.energy_nj_per_s = 2e9;
  // The default snapshot is not on battery, which is why the Battery row reads "on AC power". 2 W
  // is 0.002 kWh per hour, so 0.96 g of carbon corresponds to 480 g per kWh.
  const auto block = energyTranslation(entity, {}, {});
  EXPECT_EQ(titles(block.rows), (QStringList{"Power", "Cost", "Carbon", "Battery"}));
  EXPECT_EQ(valueOf(block.rows, "Power"), QStringLiteral("~2.0 W"));
  EXPECT_EQ(valueOf(block.rows, "Cost"), QStringLiteral("~$0.0003/hr ($0.007/day)"));
  EXPECT_EQ(valueOf(block.rows, "Carbon"), QStringLiteral("~0.96 gCO₂/hr"));
  EXPECT_EQ(valueOf(block.rows, "Battery"), QStringLiteral("on AC power"));
  EXPECT_EQ(block.caption, "Estimated from kernel-billed energy. Cost and carbon use the rates in Settings.");
  // Own rates replace the defaults: 0.002 kWh × 0.30 = 0.0006 per hour, and × 24 = 0.0144, shown
  // as 0.014 per day. The currency symbol is put in front of both amounts.
  const auto euro = energyTranslation(entity, {0.30, 480, "€"}, {});
  EXPECT_EQ(valueOf(euro.rows, "Cost"), QStringLiteral("~€0.0006/hr (€0.014/day)"));
}

// The label divides the remaining battery time by share of power: the entity's watts over the sum
// of all entities' usable rates. A missing or unusable input yields a dash instead of a number.
TEST(DetailSummaryEnergy, BatteryShare) {
  // Charge and capacity are both known here, so the result shows that being on AC power takes
  // precedence over an estimate that could otherwise be made.
  auto onAc = batterySnapshot(100, 4000);
  onAc.host.on_battery = false;
  EXPECT_EQ(batteryShareLabel(2, onAc), "on AC power");
  EXPECT_EQ(batteryShareLabel(2, batterySnapshot(100, std::nullopt)), "—") << "no capacity";
  EXPECT_EQ(batteryShareLabel(2, batterySnapshot(100, 0)), "—") << "a capacity of 0";
  EXPECT_EQ(batteryShareLabel(2, batterySnapshot(std::nullopt, 4000)), "—") << "no charge";
  // 4000 mAh × 11.4 V = 45.6 Wh over 12 W: 228 min, of which 2 W's share is 38 min.
  EXPECT_EQ(batteryShareLabel(2, batterySnapshot(100, 4000)), "~38 min of ~3.8 h remaining");
  EXPECT_EQ(batteryShareLabel(2, batterySnapshot(150, 4000)), "~38 min of ~3.8 h remaining") << "150 % counts 100";
  // With no entities the total draw is 0. The dash shows that this case is caught before the
  // division, which would otherwise give an infinite remaining time.
  auto idle = batterySnapshot(100, 4000);
  idle.entities.clear();
  EXPECT_EQ(batteryShareLabel(2, idle), "—") << "nothing draws";
}

// The braces fill the recommendation by position, so the order of the values must match the
// struct. The markup in the title is there to check that recommendationCard passes text through
// unchanged.
halvern_bindings::Recommendation recommendation(std::optional<std::string> action, std::optional<std::uint32_t> pid,
                                                std::optional<std::string> target = std::nullopt) {
  return {"<img src=x> is busy", "It woke 400 times a second.", halvern_bindings::RecommendationSeverity::Urgent,
          std::move(action), pid, std::move(target)};
}

// A button needs both a pid and an action string that matches a known one exactly. The card then
// carries the label, the symbol, the pid and the action kind, all derived from that one string.
TEST(DetailSummaryRecommendations, ButtonOnlyForAPidAndAnExactAction) {
  auto card = recommendationCard(recommendation("force-kill", 4242));
  EXPECT_TRUE(card.hasAction);
  EXPECT_EQ(card.actionLabel, QStringLiteral("Force kill"));
  EXPECT_EQ(card.actionSymbol, QStringLiteral("exclamationmark.octagon"));
  EXPECT_EQ(card.targetPid, 4242u);
  EXPECT_EQ(card.action, ProcessActionKind(ProcessActionKind::forceKill));
  EXPECT_EQ(card.title, QStringLiteral("<img src=x> is busy"));
  EXPECT_EQ(card.tone, static_cast<int>(statusColour(Status::error)));

  // Each entry breaks a single condition: no pid, an unknown action, the right action in the wrong
  // case, and no action at all.
  for (const auto& rec : {recommendation("force-kill", std::nullopt), recommendation("kill", 4242),
                          recommendation("FORCE-KILL", 4242), recommendation(std::nullopt, 4242)}) {
    EXPECT_FALSE(recommendationCard(rec).hasAction) << rec.suggested_action.value_or("(none)");
  }
  // An empty target name is treated like a missing one, so the label has no dangling colon; a real
  // name is appended as "Lower priority: Chrome Helper".
  EXPECT_EQ(recommendationCard(recommendation("suspend", 7, "")).actionLabel, QStringLiteral("Suspend"));
  EXPECT_EQ(recommendationCard(recommendation("lower-priority", 7, "Chrome Helper")).actionLabel,
            QStringLiteral("Lower priority: Chrome Helper"));

  // The tone follows the severity alone and is set even on a card without a button: Info is
  // neutral, Suggested a warning and Urgent, tested above, an error.
  auto info = recommendation(std::nullopt, std::nullopt);
  info.severity = halvern_bindings::RecommendationSeverity::Info;
  EXPECT_EQ(recommendationCard(info).tone, static_cast<int>(statusColour(Status::neutral)));
  info.severity = halvern_bindings::RecommendationSeverity::Suggested;
  EXPECT_EQ(recommendationCard(info).tone, static_cast<int>(statusColour(Status::warning)));
}

// A fresh entity has no reasons and no caveats, and each list then supplies its own sentence to
// show in place of the empty list.
TEST(DetailSummaryWhy, ReasonsContributorsAndCaveats) {
  EntitySnapshot entity;
  EXPECT_TRUE(whyItMattersReasons(entity).texts.empty());
  EXPECT_EQ(whyItMattersReasons(entity).emptyText, "No strong friction reason is currently attached to this app.");
  EXPECT_EQ(attributionCaveats(entity).emptyText,
            "Halvern did not detect attribution caveats for this entity in the current snapshot.");
  // Shares are taken of the entity's total of 20: 15 / 20 = 75% and 5 / 20 = 25%.
  entity.friction.total_score = 20;
  entity.friction.contributors = {{"memory", "Memory", 15, ""}, {"cpu", "CPU", 5, "busy"}};
  const auto rows = whyItMattersContributors(entity);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].shareText, QStringLiteral("75% of score")) << "shares of the entity's own total, in list order";
  EXPECT_EQ(rows[1].shareText, QStringLiteral("25% of score"));
}

}  // namespace
}  // namespace halvern_ui
