// The Tarnel tab's texts as tables: the runtime summary's counts, peaks, Sessions
// samples and Build subtitle; a session row's badges, pills, detail and notice; the
// panel's totals, metadata lines, process rows and the root of its tree.
#include <gtest/gtest.h>

#include <QDir>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/tarnel/tarnel_view_texts.h"
#include "tarnel_fixtures.h"

namespace halvern_ui::tarnel {
namespace {

using namespace testing;  // NOLINT: the fixture builders
using halvern_bindings::CapabilityState;

// Leaves provider, ids and totals at their defaults, so a test sets just the fields it is about.
// `pending` stays an optional because no value and an empty string give different results: `""`
// still counts as an approval.
SessionSummary tarnelTextsSession(std::string id, std::string status = {}, bool atPrompt = false,
                                  std::optional<std::string> pending = std::nullopt) {
  SessionSummary s;
  s.id = std::move(id);
  s.title = "Tab";
  s.status = std::move(status);
  s.isAtPrompt = atPrompt;
  s.pendingApprovalDescription = std::move(pending);
  return s;
}

// Carries neither a build identity nor a capability, so a summary built from it takes the fallback
// Build subtitle and has no health word until a test fills them in.
TarnelDerived tarnelTextsDerived(std::vector<SessionSummary> sessions) {
  TarnelDerived d;
  d.sessionSummaries = std::move(sessions);
  d.buildLabel = "Unknown build";
  return d;
}

// Samples and tone are left out, so a test that cares about them has to compare them separately.
std::vector<std::string> tarnelCardTexts(const MetricCardTexts& card) { return {card.title, card.value, card.subtitle}; }

// Accepts any list whose items have a `tone`, which lets the same helper serve metric cards and
// tinted pills. The result keeps the list's order.
template <typename List>
std::vector<ColourToken> tarnelTones(const List& list) {
  std::vector<ColourToken> out;
  for (const auto& item : list) out.push_back(item.tone);
  return out;
}

std::vector<std::string> tarnelPillTexts(const std::vector<TintedText>& pills) {
  return collect(pills, &TintedText::text);
}

TEST(TarnelViewSummaryTexts, CardsCountsPeaksAndTheirFallbacks) {
  // The expected strings contain a decimal point, so the locale is set before any text is built
  // and has to stay in scope for the whole test.
  const ScopedLocale english("en_US");
  // The last two figures are added for the Disk card: 1024 + 1024 = 2048 bytes per second, shown
  // as "2 KB/s".
  auto entity = Entity("bundle-path:/opt/tarnel", EntityKind::App).metrics(12.34f, 100 * kMiB, 150 * kMiB, 7, 1024, 1024).entity;
  // 1.5e9 nanojoules per second is 1.5 joules per second, hence "energy 1.5 W" on the Disk card.
  entity.metrics.energy_nj_per_s = 1.5e9;
  // Empty trends: the peaks are the current values and the sparklines are empty.
  auto derived = tarnelTextsDerived({tarnelTextsSession("a", "waiting-for-PROMPT"), tarnelTextsSession("b", "busy", true),
                                     tarnelTextsSession("c", "busy", false, ""),
                                     tarnelTextsSession("d", "Approval-needed")});
  // Each session reaches its count by a different route: "a" by its status text, "b" by the prompt
  // flag although its status is "busy", "c" by the pending description, "d" by its status text.
  // That gives two and two.
  auto summary = runtimeSummary(entity, derived, {});
  // Fatal on purpose: the loop below indexes the cards by position and would read past the end of
  // a shorter list.
  ASSERT_EQ(summary.cards.size(), 6u);
  // Two at prompt: "PROMPT" in capitals counts; two approvals: an empty pending
  // description counts.
  const std::vector<std::vector<std::string>> expected{
      {"CPU", "12.3%", "peak 12.3%"},
      {"Resident", "100 MB", "footprint 150 MB"},
      {"Wakeups", "7/s", "peak 7/s"},
      {"Disk", "2 KB/s", "energy 1.5 W"},
      {"Sessions", "4", "2 at prompt \xC2\xB7 2 approval"},
      {"Build", "Unknown build", "No build metadata surfaced yet."},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tarnelCardTexts(summary.cards[i]), expected[i]) << i;
    EXPECT_TRUE(summary.cards[i].samples.empty()) << i;
  }
  // Tones follow card order, so moving a card means changing this list together with the table of
  // texts above.
  EXPECT_EQ(tarnelTones(summary.cards),
            (std::vector<ColourToken>{toneColour(Tone::cpu), toneColour(Tone::memory), statusColour(Status::warning),
                                      toneColour(Tone::network), statusColour(Status::ready), toneColour(Tone::friction)}));
  EXPECT_FALSE(summary.healthWord) << "no capability, no trailing text";

  // With trends: the peaks are the largest samples, the samples the trends as doubles.
  entity.trend.cpu_percent = {3, 48.25f, 9};
  // The largest sample comes first here and in the middle of the CPU trend, so a peak taken from
  // the latest sample would fail.
  entity.trend.wakeups_per_second = {120, 4};
  entity.trend.disk_activity_bps = {5, 6};
  entity.trend.friction = {0.5f};
  summary = runtimeSummary(entity, tarnelTextsDerived({}), {});
  // 48.25 is exact in a float, so one decimal is a true tie; the expected text takes the even
  // digit, 48.2 and not 48.3.
  EXPECT_EQ(summary.cards[0].subtitle, "peak 48.2%");
  EXPECT_EQ(summary.cards[0].samples, (std::vector<double>{3, 48.25, 9}));
  EXPECT_EQ(summary.cards[2].subtitle, "peak 120/s");
  EXPECT_EQ(summary.cards[3].samples, (std::vector<double>{5, 6}));
  // The Build card's sparkline is the friction trend, although its texts are about the build.
  EXPECT_EQ(summary.cards[5].samples, (std::vector<double>{0.5}));
  // With no sessions the subtitle still spells out both zeros; there is no separate empty text.
  EXPECT_EQ(tarnelCardTexts(summary.cards[4]), (std::vector<std::string>{"Sessions", "0", "0 at prompt \xC2\xB7 0 approval"}));
}

TEST(TarnelViewSummaryTexts, TheBuildSubtitleAndTheHealthWord) {
  const auto entity = Entity("t", EntityKind::App).entity;
  CapabilitySnapshot capability;
  capability.kind = CapabilityKind::Tarnel;
  capability.state = CapabilityState::Granted;
  capability.health = CapabilityHealth::Cached;
  capability.detail = "Socket at /run/t.sock";
  struct Case {
    const char* what;
    std::optional<BuildIdentity> build;
    std::optional<CapabilitySnapshot> capability;
    const char* subtitle;
  };
  // The two builds differ in the timestamp alone, so both get the label "v1.2" and any change in
  // the subtitle comes from the timestamp.
  BuildIdentity stamped{.version = "1.2", .sha = std::nullopt, .timestamp = "2026-12-01", .channel = std::nullopt};
  BuildIdentity unstamped{.version = "1.2", .sha = std::nullopt, .timestamp = std::nullopt, .channel = std::nullopt};
  // Separates a capability whose detail is empty from no capability at all: the first gives an
  // empty subtitle, the second the fallback sentence.
  CapabilitySnapshot blank = capability;
  blank.detail.clear();
  const std::vector<Case> cases{
      {"the timestamp first", stamped, capability, "2026-12-01"},
      {"else the capability's detail", unstamped, capability, "Socket at /run/t.sock"},
      {"an empty detail stays empty", unstamped, blank, ""},
      {"no build, a capability", std::nullopt, capability, "Socket at /run/t.sock"},
      {"neither", std::nullopt, std::nullopt, "No build metadata surfaced yet."},
  };
  for (const auto& c : cases) {
    auto derived = tarnelTextsDerived({});
    derived.buildIdentity = c.build;
    derived.capability = c.capability;
    // The label is a field of the derived data, so the test fills it in beside the identity;
    // setting `buildIdentity` alone would leave "Unknown build" in place.
    derived.buildLabel = c.build ? buildLabel(*c.build) : "Unknown build";
    const auto summary = runtimeSummary(entity, derived, {});
    EXPECT_EQ(summary.cards[5].subtitle, c.subtitle) << c.what;
    EXPECT_EQ(summary.cards[5].value, c.build ? "v1.2" : "Unknown build") << c.what;
    // The word depends on the capability being present, not on its detail, so the blank one still
    // reads "Cached".
    EXPECT_EQ(summary.healthWord, c.capability ? std::optional<std::string>("Cached") : std::nullopt) << c.what;
  }
  // Not in use (no socket): its never-probed health is not shown as "Configured".
  auto derived = tarnelTextsDerived({});
  derived.capability = capability;
  // For these three states the word is "Unknown" whatever `health` holds; the Granted capability
  // above shows its own health word.
  for (const auto state : {CapabilityState::Unknown, CapabilityState::Unavailable, CapabilityState::Denied}) {
    derived.capability->state = state;
    derived.capability->health = CapabilityHealth::Configured;
    EXPECT_EQ(runtimeSummary(entity, derived, {}).healthWord, std::optional<std::string>("Unknown"));
  }
  // Called directly, the function sees no state, so Configured does have a word of its own; the
  // override for unused capabilities belongs to the summary.
  EXPECT_EQ(healthWord(CapabilityHealth::Configured), "Configured");
  EXPECT_EQ(healthWord(CapabilityHealth::Live), "Live");
  EXPECT_EQ(healthWord(CapabilityHealth::Degraded), "Degraded");
}

TEST(TarnelViewSummaryTexts, SessionsSamplesCountLinkedEntitiesOfTheNewest24) {
  EXPECT_TRUE(linkedEntityCounts({}).empty());
  std::vector<SystemSnapshot> history;
  for (std::size_t i = 0; i < 30; ++i) {
    // "plain" has neither badge nor session and must not be counted. Snapshot i therefore counts i
    // % 4 badged entities, plus one when i is odd: 0, 2, 2, 4 for the first four, then the same
    // again.
    std::vector<EntitySnapshot> entities{Entity("plain")};
    for (std::size_t k = 0; k < i % 4; ++k) entities.push_back(Entity("live-" + std::to_string(k)).badge("tarnel-live"));
    if (i % 2 == 1) entities.push_back(Entity("ctx").process("p", 1).session("s"));  // the context on a later component
    history.push_back(snapshotOf(std::move(entities), {}, i, 1000 + i));
  }
  // Snapshots 0 to 2 give 0, 1 + 1 and 2 + 0. The short history is not padded to 24 points.
  const auto few = linkedEntityCounts(std::span(history).first(3));
  EXPECT_EQ(few, (std::vector<double>{0, 2, 2})) << "fewer than 24: one point each";
  const auto all = linkedEntityCounts(history);
  ASSERT_EQ(all.size(), 24u);
  // Snapshots 6 to 29: 6 has two tarnel-live entities, 7 three and the context, 29 one and it.
  EXPECT_EQ(all[0], 2.0);
  // Snapshot 7 counts 7 % 4 = 3 badged entities and the one linked by its process's session, so
  // the two kinds of link add up.
  EXPECT_EQ(all[1], 4.0);
  EXPECT_EQ(all.back(), 2.0);
}

TEST(TarnelViewRowTexts, BadgesPillsDetailAndNotice) {
  const ScopedLocale english("en_US");
  // `edit` changes a fresh session and `check` inspects the row built from it. Both return void,
  // which gtest's fatal assertions require; a failed one leaves just its own lambda, and the
  // remaining cases still run.
  struct Case {
    const char* what;
    std::function<void(SessionSummary&)> edit;
    std::function<void(const SessionRowTexts&)> check;
  };
  const std::vector<Case> cases{
      {"status with approval: its badge and the approval badge",
       [](auto& s) { s.status = "approval-needed"; },
       [](const auto& r) {
         ASSERT_TRUE(r.statusBadge);
         // The badge text is made from the raw status: the hyphen becomes a space and each word
         // gets a capital.
         EXPECT_EQ(r.statusBadge->text, "Approval Needed");
         EXPECT_EQ(r.statusBadge->tone, statusColour(Status::warning));
         EXPECT_TRUE(r.approvalNeeded);
       }},
      {"a pending description and another status",
       [](auto& s) {
         s.status = "running";
         s.pendingApprovalDescription = "";
       },
       [](const auto& r) {
         EXPECT_EQ(r.statusBadge->text, "Running");
         // The pending approval does not recolour the status badge: "running" keeps the ready
         // tone, and the approval is reported by its own flag.
         EXPECT_EQ(r.statusBadge->tone, statusColour(Status::ready));
         EXPECT_TRUE(r.approvalNeeded);
       }},
      {"empty provider and status: neither",
       [](auto& s) {
         s.provider.clear();
         s.status.clear();
       },
       [](const auto& r) {
         EXPECT_FALSE(r.provider);
         EXPECT_FALSE(r.statusBadge);
         EXPECT_FALSE(r.approvalNeeded);
       }},
      {"a provider capitalised",
       [](auto& s) { s.provider = "claude CODE"; },
       [](const auto& r) { EXPECT_EQ(r.provider, "Claude Code"); }},
      {"a session id of 10 characters whole", [](auto& s) { s.sessionId = "0123456789"; },
       [](const auto& r) { EXPECT_EQ(r.sessionBadge, "0123456789"); }},
      {"one of 11 characters cut to 8", [](auto& s) { s.sessionId = "0123456789a"; },
       [](const auto& r) { EXPECT_EQ(r.sessionBadge, "01234567"); }},
      {"zeros: only the CPU and resident pills", [](auto&) {},
       [](const auto& r) { EXPECT_EQ(tarnelPillTexts(r.pills), (Strings{"CPU 0%", "0 MB"})); }},
      {"every pill",
       [](auto& s) {
         // The row shows CPU without decimals, and 12.5 is an exact tie that goes to the even 12.
         s.totalCpuPercent = 12.5f;
         s.totalResidentBytes = 300 * kMiB;
         // 2048 MB reaches the next unit and is written as "2 GB".
         s.totalFootprintBytes = 2048 * kMiB;
         // Above zero but rounding to zero: the pill still appears, as "0/s", so the decision to
         // show it rests on the raw value and not on the rounded text.
         s.totalWakeups = 0.4f;
         s.totalDiskBps = 1536 * 1024;
       },
       [](const auto& r) {
         EXPECT_EQ(tarnelPillTexts(r.pills), (Strings{"CPU 12%", "300 MB", "fp 2 GB", "0/s", "1.5 MB/s"}));
         EXPECT_EQ(tarnelTones(r.pills),
                   (std::vector<ColourToken>{toneColour(Tone::cpu), toneColour(Tone::memory), toneColour(Tone::memory),
                                             statusColour(Status::warning), toneColour(Tone::network)}));
       }},
      {"an empty detail shows none; live attribution hides the notice",
       [](auto& s) {
         s.detail = "";
         s.hasLiveAttribution = true;
       },
       [](const auto& r) {
         EXPECT_FALSE(r.detail);
         EXPECT_FALSE(r.showAttributionNotice);
       }},
      {"a detail and no attribution: both lines",
       [](auto& s) { s.detail = "halvern · main"; },
       [](const auto& r) {
         EXPECT_EQ(r.detail, "halvern · main");
         EXPECT_TRUE(r.showAttributionNotice);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = tarnelTextsSession("tab:1");
    // Gives every case a provider to start from, so the case for an absent one has to clear it.
    s.provider = "codex";
    c.edit(s);
    c.check(sessionRow(s));
  }
}

TEST(TarnelViewRowTexts, TheWorkspaceIsHomeRelative) {
  const halvern_platform::testing::ScopedVariable home("HOME", "/home/al");
  auto s = tarnelTextsSession("tab:1");
  EXPECT_FALSE(sessionRow(s).workspace);
  // Built from what Qt reports as the home directory, not from the literal above, so the expected
  // "~" holds even on a platform where Qt does not take it from HOME.
  s.workspace = QDir::homePath().toStdString() + "/src/app";
  EXPECT_EQ(sessionRow(s).workspace, "~/src/app");
}

TEST(TarnelViewPanelTexts, LinesAppearOnlyWithTheirValues) {
  auto s = tarnelTextsSession("tab:1");
  EXPECT_TRUE(detailLines(s).empty()) << "zeros and absent texts omitted";
  s.workspace = "/srv/w";
  EXPECT_EQ(detailLines(s), (std::vector<DetailLine>{{"Repository", "/srv/w"}}));
  // The fallback to the workspace depends on `repoRoot` being absent, not on its being empty, so
  // here the line appears with an empty value.
  s.repoRoot = "";
  EXPECT_EQ(detailLines(s), (std::vector<DetailLine>{{"Repository", ""}})) << "an empty repoRoot wins over the workspace";
  s.repoRoot = "/srv/r";
  // An empty branch and the empty session id below add no line, unlike the empty `repoRoot` above;
  // the expected list has neither.
  s.gitBranch = "";
  s.activeApp = "vim";
  s.tabId = "t1";
  s.sessionId = "";
  s.windowId = 3;
  s.runCount = 2;
  s.turnCount = 9;
  s.childSessionCount = 1;
  // 61,000 ms is 61 seconds, shown as "1m 1s".
  s.activeRunDurationMillis = 61'000;
  s.lastActive = "just now";
  s.lastExitReason = "exit 1";
  s.pendingApprovalDescription = "Allow rm?";
  // The vectors are compared in order, so this also fixes the sequence of the lines in the panel.
  EXPECT_EQ(detailLines(s), (std::vector<DetailLine>{{"Repository", "/srv/r"},
                                                    {"Active app", "vim"},
                                                    {"Tab", "t1"},
                                                    {"Window", "3"},
                                                    {"Runs", "2"},
                                                    {"Turns", "9"},
                                                    {"Delegated child sessions", "1"},
                                                    {"Active run", "1m 1s"},
                                                    {"Last active", "just now"},
                                                    {"Last exit", "exit 1"},
                                                    {"Pending approval", "Allow rm?"}}));
}

TEST(TarnelViewPanelTexts, TotalsProcessesAndTheRoot) {
  const ScopedLocale english("en_US");
  const EntitySnapshot a = Entity("a").metrics(10, 100 * kMiB, 0, 3, 1024, 1024).friction(4);
  const EntitySnapshot b = Entity("b").metrics(5, 50 * kMiB, 0, 1, 0, 512).friction(4);
  auto s = tarnelTextsSession("tab:1", "at-prompt");
  s.provider = "claude";
  // "gone" has no entity in `s.entities`. The Disk subtitle counts ids and says 3, while the
  // samples have one value for each of the two linked entities.
  s.linkedEntityIds = {"a", "gone", "b"};
  s.entities = {a, b};
  s.totalCpuPercent = 15;
  s.totalResidentBytes = 150 * kMiB;
  s.totalWakeups = 4;
  // Deliberately unlike the entities' own disk rates, which sum to 2560 bytes per second: the card
  // shows 2.5 MB/s, so its value comes from the session's total.
  s.totalDiskBps = 2560 * 1024;
  // These point into `s.entities`, so they hold only while that vector is neither resized nor
  // replaced.
  std::vector<const EntitySnapshot*> linked{&s.entities[0], &s.entities[1]};

  // A tie on the highest friction: the earlier entity is the root.
  auto panel = detailPanel(s, {}, linked);
  EXPECT_EQ(panel.rootIndex, 0u);
  EXPECT_EQ(panel.provider, "\xC2\xB7 Claude");
  ASSERT_TRUE(panel.statusBadge);
  EXPECT_EQ(panel.statusBadge->text, "At Prompt");
  EXPECT_EQ(panel.statusBadge->tone, statusColour(Status::success));
  ASSERT_EQ(panel.totals.size(), 4u);
  EXPECT_EQ(tarnelCardTexts(panel.totals[0]), (Strings{"CPU", "15.0%", "0 processes attributed"}));
  EXPECT_EQ(tarnelCardTexts(panel.totals[1]), (Strings{"Resident", "150 MB", "no footprint sample"}));
  // Both entities have a friction of 4, yet the subtitle reports none, because it reads the
  // session's `totalFriction`, still zero here.
  EXPECT_EQ(tarnelCardTexts(panel.totals[2]), (Strings{"Wakeups", "4/s", "no friction linked"}));
  EXPECT_EQ(tarnelCardTexts(panel.totals[3]), (Strings{"Disk", "2.5 MB/s", "3 Halvern entities linked"}))
      << "the missing id still counts";
  // One sample per linked entity in link order, not a series over time.
  EXPECT_EQ(panel.totals[0].samples, (std::vector<double>{10, 5}));
  EXPECT_EQ(panel.totals[1].samples, (std::vector<double>{100.0 * kMiB, 50.0 * kMiB}));
  EXPECT_EQ(panel.totals[3].samples, (std::vector<double>{2048, 512}));
  EXPECT_EQ(panel.totals[3].tone, toneColour(Tone::network));

  // Changes the session's own copy, which `linked` points at; `a` and `b` stay as built. 4.5
  // against 4 now moves the root to index 1.
  s.entities[1].friction.total_score = 4.5f;
  s.totalFootprintBytes = kMiB;
  s.totalFriction = 8.5f;
  linked = {&s.entities[0], &s.entities[1]};
  // The empty `cwd` and `detail` must come out as absent values, not as blank lines.
  SessionProcessSummary shell{.id = "pid:7", .pid = 7, .title = "zsh", .ownerName = "Tarnel", .cpuPercent = 1.25f,
                              .residentBytes = 8 * kMiB, .footprintBytes = 0, .cwd = "", .executablePath = std::nullopt,
                              .detail = ""};
  SessionProcessSummary command{.id = "a:make", .pid = std::nullopt, .title = "make", .ownerName = "a", .cpuPercent = 0,
                                .residentBytes = 0, .footprintBytes = 2 * kMiB, .cwd = "/srv/x",
                                .executablePath = std::nullopt, .detail = "/usr/bin/make"};
  const std::vector<SessionProcessSummary> processes{shell, command};
  panel = detailPanel(s, processes, linked);
  EXPECT_EQ(panel.rootIndex, 1u) << "strictly greater wins";
  EXPECT_EQ(panel.totals[0].subtitle, "2 processes attributed");
  EXPECT_EQ(panel.totals[1].subtitle, "footprint 1 MB");
  EXPECT_EQ(panel.totals[2].subtitle, "friction 8.5");
  ASSERT_EQ(panel.processes.size(), 2u);
  const auto& first = panel.processes[0];
  EXPECT_EQ(first.pidText, "pid 7");
  EXPECT_EQ(tarnelPillTexts(first.pills), (Strings{"CPU 1.2%", "8 MB"})) << "no footprint: two pills";
  EXPECT_FALSE(first.cwd);
  EXPECT_FALSE(first.detail);
  const auto& second = panel.processes[1];
  EXPECT_FALSE(second.pidText) << "no pid, no pid text";
  // CPU and resident pills stay even at zero, and CPU keeps one decimal here, unlike the session
  // row's "CPU 0%".
  EXPECT_EQ(tarnelPillTexts(second.pills), (Strings{"CPU 0.0%", "0 MB", "fp 2 MB"}));
  EXPECT_EQ(second.cwd, "/srv/x");
  EXPECT_EQ(second.detail, "/usr/bin/make");

  // No linked entities: empty samples, no root.
  s.entities.clear();
  // Clearing the entities leaves the pointers in `linked` dangling, so an empty list is passed
  // instead.
  panel = detailPanel(s, {}, {});
  EXPECT_FALSE(panel.rootIndex);
  EXPECT_TRUE(panel.totals[0].samples.empty());
  EXPECT_EQ(panel.totals[0].subtitle, "0 processes attributed");
}

}  // namespace
}  // namespace halvern_ui::tarnel
