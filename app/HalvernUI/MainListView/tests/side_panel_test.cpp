// The side panel's texts and the quick stop's rules, pure: every top-concern sentence,
// the origin summary's lines, the target, the buttons and the status lines from fixture
// reports.
#include <gtest/gtest.h>

#include <QStringList>
#include <tuple>

#include "entity_fixtures.h"
#include "halvern/ui/mainlistview/side_panel.h"
#include "halvern/ui/mainlistview/side_panel_quick_stop.h"

namespace halvern_ui {
namespace {

using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;
using testing::EntityFixture;
using Kind = ProcessActionKind;

// Fixture entities, submissions and reports go straight into the panel's free functions, and the
// returned texts and structs are compared whole, with no engine, application state or event loop.
// The first tests fix the wording of the top concern and the origin summary. The later ones follow
// a quick stop: a target is picked from the entity or from the retained submission, the buttons
// depend on visibility and the in-flight flag, and the status joins the submission, the shown
// entity and pid, and what was read for the request. Process ages are measured against the fixed
// capture time declared here, so they do not depend on the clock.
constexpr std::uint64_t kCaptured = 1'700'000'000'000;

// A total of 0 stands for a host whose memory size is not known; the memory sentence then has
// nothing to divide by.
SystemSnapshot snapshotWithMemory(std::uint64_t total) {
  SystemSnapshot snapshot;
  snapshot.captured_at_millis = kCaptured;
  snapshot.host.memory_total_bytes = total;
  return snapshot;
}

TEST(SidePanelTopConcern, EverySortKeyHasItsSentence) {
  // Three processes, but the last has no pid, so the process count sentence says 2 PIDs.
  auto fixture = EntityFixture("e", "Builder", 50).metrics(12.34f, 1ull << 30, 99.9f).process(10).process(11).process(std::nullopt);
  fixture.sessionContext("s1");
  EntitySnapshot entity = fixture;
  // The physical footprint takes precedence over the 1 GiB given to metrics: 2 of 8 GiB is 25.0%,
  // where 1 GiB would read 12.5%.
  entity.metrics.memory_physical_footprint_bytes = 2ull << 30;
  // Reads and writes are added: 1024 + 512 = 1536 bytes a second, written without decimals as 2
  // KB/s.
  entity.metrics.disk_read_bps = 1024;
  entity.metrics.disk_write_bps = 512;
  entity.metrics.network_receive_bps = 3ull << 20;
  entity.metrics.network_send_bps = 0;
  // 42.25 is exact in binary and lies halfway between two one-decimal values; the expected 42.2
  // rounds to the even digit, so a formatter that rounds halves up would print 42.3 and fail.
  entity.friction.energy_impact_score = 42.25f;
  // Ages are cut to the largest whole unit: 90 s before the capture reads 1m, 5 s reads 5s.
  entity.oldest_process_start_millis = kCaptured - 90'000;
  entity.newest_process_start_millis = kCaptured - 5'000;
  const auto snapshot = snapshotWithMemory(8ull << 30);

  // Copied once all the figures are set, so the two entities differ in the foreground flag alone.
  EntitySnapshot frontmost = entity;
  frontmost.metrics.is_foreground = true;
  EXPECT_EQ(topConcernSummary(frontmost, SortKey::friction, snapshot, true),
            "Builder is frontmost and currently highest by friction score.");

  const std::pair<SortKey, const char*> cases[] = {
      {SortKey::friction, "Builder is the highest-ranked background source by friction score."},
      {SortKey::cpu, "Builder is currently highest by CPU usage at 12.3%."},
      {SortKey::memory, "Builder is currently highest by charged-memory load at 25.0%."},
      {SortKey::wakeups, "Builder is currently highest by wakeup rate at 99.9/s."},
      {SortKey::processCount, "Builder currently owns the widest live process footprint at 2 PIDs."},
      {SortKey::disk, "Builder is currently highest by disk activity at 2 KB/s."},
      {SortKey::network, "Builder is currently highest by network activity at 3 MB/s."},
      {SortKey::energy, "Builder is currently highest by energy estimate at 42.2."},
      {SortKey::alphabeticalAsc, "Builder is first in the current alphabetical A-Z sort."},
      {SortKey::alphabeticalDesc, "Builder is first in the current alphabetical Z-A sort."},
      {SortKey::oldestFirst, "Builder has the oldest process group in the current list at 1m."},
      {SortKey::newestFirst, "Builder has the newest process group in the current list at 5s."},
  };
  // The last argument says that the entity is the first row, which allows the ranking words. The
  // sort key's identifier in the message tells which case failed.
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(topConcernSummary(entity, key, snapshot, true), expected) << sortKeyIdentifier(key);
  }
}

// Below the first row the same figures, and no rank: the selection is not the leader.
TEST(SidePanelTopConcern, AnEntityBelowTheFirstRowIsGivenItsFigureAndNoRank) {
  // No physical footprint is set here, so the memory figure falls back to the 1 GiB given to
  // metrics: 1 of 8 GiB is 12.5%.
  auto fixture = EntityFixture("e", "Builder", 50).metrics(12.34f, 1ull << 30, 99.9f).process(10).process(11);
  EntitySnapshot entity = fixture;
  entity.metrics.disk_read_bps = 1024;
  entity.metrics.disk_write_bps = 512;
  entity.metrics.network_receive_bps = 3ull << 20;
  entity.friction.energy_impact_score = 42.25f;
  entity.oldest_process_start_millis = kCaptured - 90'000;
  entity.newest_process_start_millis = kCaptured - 5'000;
  const auto snapshot = snapshotWithMemory(8ull << 30);
  EntitySnapshot frontmost = entity;
  frontmost.metrics.is_foreground = true;
  EXPECT_EQ(topConcernSummary(frontmost, SortKey::friction, snapshot, false),
            "Builder is frontmost and currently shows a friction score of 50.0.");
  // The same sort keys as for the first row, now called with false. The figures are still given,
  // but the words "highest", "widest", "first", "oldest process group" and "newest process group"
  // must be gone.
  const std::pair<SortKey, const char*> cases[] = {
      {SortKey::friction, "Builder is a background source and currently shows a friction score of 50.0."},
      {SortKey::cpu, "Builder currently shows CPU usage at 12.3%."},
      {SortKey::memory, "Builder currently shows a charged-memory load at 12.5%."},
      {SortKey::wakeups, "Builder currently shows a wakeup rate at 99.9/s."},
      {SortKey::processCount, "Builder currently owns a live process footprint at 2 PIDs."},
      {SortKey::disk, "Builder currently shows disk activity at 2 KB/s."},
      {SortKey::network, "Builder currently shows network activity at 3 MB/s."},
      {SortKey::energy, "Builder currently shows an energy estimate at 42.2."},
      {SortKey::alphabeticalAsc, "Builder is listed in the current alphabetical A-Z sort."},
      {SortKey::alphabeticalDesc, "Builder is listed in the current alphabetical Z-A sort."},
      {SortKey::oldestFirst, "Builder is in the current list with its oldest process at 1m."},
      {SortKey::newestFirst, "Builder is in the current list with its newest process at 5s."},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(topConcernSummary(entity, key, snapshot, false), expected) << sortKeyIdentifier(key);
  }
}

// A ranking sentence only over a non-zero score: at 0 nothing ranks.
TEST(SidePanelTopConcern, NoRankingPhraseAtAZeroScore) {
  EntitySnapshot idle = EntityFixture("e", "Idle", 0);
  EntitySnapshot frontmost = idle;
  frontmost.metrics.is_foreground = true;
  // Above 0, but written 0.0 on the card and in the sentence: no rank either.
  EntitySnapshot faint = EntityFixture("e", "Idle", 0.03f).metrics(0.04f, 0, 0.02f);
  // 0.04 is written 0.0 with one decimal. The rank depends on the figure as written, not on the
  // raw value, otherwise the sentence would call an entity highest at 0.0.
  faint.friction.energy_impact_score = 0.04f;
  // A start equal to the capture is a known age of 0s, unlike a start of 0, which reads n/a; it
  // still earns no rank.
  faint.oldest_process_start_millis = kCaptured;
  const auto snapshot = snapshotWithMemory(8ull << 30);
  // The tuples point to the three entities above instead of copying them, so those have to outlive
  // the loop. Friction and energy have a sentence of their own for zero; the other keys fall back
  // to the wording used below the first row, even though the call says first row.
  const std::tuple<const EntitySnapshot*, SortKey, const char*> cases[] = {
      {&idle, SortKey::friction, "Idle is first in the list; no source has a friction score above 0."},
      {&frontmost, SortKey::friction, "Idle is first in the list; no source has a friction score above 0."},
      {&idle, SortKey::energy, "Idle is first in the list; no source has an energy estimate above 0."},
      {&faint, SortKey::friction, "Idle is first in the list; no source has a friction score above 0."},
      {&faint, SortKey::energy, "Idle is first in the list; no source has an energy estimate above 0."},
      {&faint, SortKey::cpu, "Idle currently shows CPU usage at 0.0%."},
      {&faint, SortKey::memory, "Idle currently shows a charged-memory load at 0.0%."},
      {&faint, SortKey::wakeups, "Idle currently shows a wakeup rate at 0.0/s."},
      {&faint, SortKey::processCount, "Idle currently owns a live process footprint at 0 PIDs."},
      {&faint, SortKey::oldestFirst, "Idle is in the current list with its oldest process at 0s."},
  };
  for (const auto& [entity, key, expected] : cases) {
    EXPECT_EQ(topConcernSummary(*entity, key, snapshot, true), expected) << sortKeyIdentifier(key);
  }
}

TEST(SidePanelTopConcern, EdgeValuesOfTheMeasuredSentences) {
  // 4096 bytes over a total of 0 must give 0.0% instead of a division by zero. The wakeup rate of
  // 100 loses its decimal, while 99.9 in the earlier test keeps it.
  EntitySnapshot entity = EntityFixture("e", "Idle", 1).metrics(0, 4096, 100);
  EXPECT_EQ(topConcernSummary(entity, SortKey::memory, snapshotWithMemory(0), true),
            "Idle currently shows a charged-memory load at 0.0%.")
      << "no host total";
  EXPECT_EQ(topConcernSummary(entity, SortKey::wakeups, snapshotWithMemory(0), true),
            "Idle is currently highest by wakeup rate at 100/s.");
  // A start of 0 and one after the capture both read as unknown.
  entity.oldest_process_start_millis = 0;
  // One millisecond after the capture the age would be negative, and an unsigned subtraction would
  // wrap to a huge value; n/a is expected instead.
  entity.newest_process_start_millis = kCaptured + 1;
  EXPECT_EQ(topConcernSummary(entity, SortKey::oldestFirst, snapshotWithMemory(0), true),
            "Idle is in the current list with its oldest process at n/a.");
  EXPECT_EQ(topConcernSummary(entity, SortKey::newestFirst, snapshotWithMemory(0), true),
            "Idle is in the current list with its newest process at n/a.");
}

TEST(SidePanelOriginSummary, ShowsTheSecondToTheFourthLineAndHelpsWithAll) {
  struct Case {
    std::vector<std::string> lines;
    QStringList shown;
  };
  // The first line is left out of the shown ones, so a single line shows nothing, and of five
  // lines the last is cut as well. The help text joins them all, so l1 and l5 can still be read
  // there.
  const Case cases[] = {
      {{}, {}},
      {{"one"}, {}},
      {{"l1", "l2", "l3", "l4", "l5"}, {"l2", "l3", "l4"}},
  };
  for (const auto& c : cases) {
    ProcessOriginSummary summary;
    summary.kind = ProcessOriginKind::cli;
    summary.subtitle = "Started from a terminal";
    summary.detailLines = c.lines;
    // The result is read by string key, and a missing key reads as an empty value. The five-line
    // case is therefore the one that proves the names "detailLines" and "helpText"; the empty
    // cases would pass without them.
    const auto data = sidePanelOriginSummaryData(summary);
    EXPECT_EQ(data.value("detailLines").toStringList(), c.shown) << c.lines.size();
    QStringList all;
    for (const auto& line : c.lines) all.push_back(QString::fromStdString(line));
    EXPECT_EQ(data.value("helpText").toString(), all.join('\n'));
    EXPECT_EQ(data.value("subtitle").toString(), "Started from a terminal");
    EXPECT_EQ(data.value("chip").toMap().value("title").toString(), "CLI");
  }
}

TEST(SidePanelQuickStopTarget, PrimaryProcessThenTheRetainedPidThenNone) {
  // The live entity has pid 41 and the gone one has a process without a pid, so the retained pid
  // 99 is used for the second alone.
  const std::vector<EntitySnapshot> live{EntityFixture("e", "e").metrics(1).process(41)};
  const std::vector<EntitySnapshot> gone{EntityFixture("e", "e").process(std::nullopt)};
  // A live process wins over a retained pid: 41 is chosen although 99 is offered, and true marks
  // it as visible.
  EXPECT_EQ(quickStopTarget(live, 99), (QuickStopTarget{41, true}));
  EXPECT_EQ(quickStopTarget(gone, 99), (QuickStopTarget{99, false}));
  EXPECT_EQ(quickStopTarget(gone, std::nullopt), std::nullopt);

  const OptionalQuickStopSubmission submission =
      SidePanelQuickStopSubmission{"e", 99, Kind::terminate, "ID", std::chrono::system_clock::now()};
  // The retained pid is looked up by entity id alone, since the pid is the answer. The matching
  // function below needs both, so pid 98 or entity "f" yields nothing.
  EXPECT_EQ(retainedQuickStopPID(submission, "e"), 99u);
  EXPECT_EQ(retainedQuickStopPID(submission, "other"), std::nullopt);
  EXPECT_EQ(retainedQuickStopPID(std::nullopt, "e"), std::nullopt);
  EXPECT_EQ(quickStopSubmissionMatching(submission, "e", 99), submission);
  EXPECT_EQ(quickStopSubmissionMatching(submission, "e", 98), std::nullopt);
  EXPECT_EQ(quickStopSubmissionMatching(submission, "f", 99), std::nullopt);
}

TEST(SidePanelQuickStopVerification, LabelsAndTheConfirmedSet) {
  // Several codes share one label. A code without a label of its own has its hyphens turned into
  // spaces, as with "verified suspended", and an empty code stays empty.
  const std::pair<const char*, const char*> labels[] = {
      {"verified-exited", "Exited / no longer running"}, {"exited", "Exited / no longer running"},
      {"targets-still-visible", "Still visible"},        {"still-visible", "Still visible"},
      {"command-failed", "Command failed"},              {"preview", "Preview only"},
      {"target-visible", "Target visible"},              {"target-not-visible", "Target missing"},
      {"verified-suspended", "verified suspended"},      {"", ""},
  };
  for (const auto& [code, label] : labels) EXPECT_EQ(sidePanelQuickStopVerificationLabel(code), label) << code;
  // Whether a code counts as confirmed is decided by the code and not by its label: "exited" reads
  // the same as "verified-exited" but is not confirmed. The comparison is case-sensitive, so
  // "Preview" fails where "preview" passes.
  for (const char* code :
       {"verified-exited", "verified-suspended", "verified-running", "verified-priority", "command-accepted", "preview"}) {
    EXPECT_TRUE(sidePanelQuickStopVerificationIsConfirmed(std::string(code))) << code;
  }
  for (const char* code : {"exited", "targets-still-visible", "command-failed", "Preview", ""}) {
    EXPECT_FALSE(sidePanelQuickStopVerificationIsConfirmed(std::string(code))) << code;
  }
  // A report without a verification code is not a confirmation.
  EXPECT_FALSE(sidePanelQuickStopVerificationIsConfirmed(std::nullopt));
}

TEST(SidePanelQuickStopButtons, EnabledOnlyForAVisibleTargetWithNothingInFlight) {
  // The arguments are visibility of the target, then the in-flight flag. Whole structs are
  // compared, so a changed icon, status or help text fails here too, and terminate has to stay
  // before force kill.
  const auto visible = sidePanelQuickStopButtons(true, false);
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0], (SidePanelStopButton{Kind::terminate, "Terminate", "xmark.circle", Status::warning, true, true,
                                             "Validate the target, send terminate, and verify the result."}));
  EXPECT_EQ(visible[1], (SidePanelStopButton{Kind::forceKill, "Force kill", "exclamationmark.octagon", Status::error,
                                             true, true, "Validate the target, send force kill, and verify the result."}));
  for (const auto& button : sidePanelQuickStopButtons(true, true)) EXPECT_FALSE(button.enabled) << "in flight";
  // Both buttons are still returned for a gone target, disabled and with the reason as their help
  // text in place of the description of the action.
  for (const auto& button : sidePanelQuickStopButtons(false, false)) {
    EXPECT_FALSE(button.enabled);
    EXPECT_EQ(button.helpText, "Target PID is no longer visible.");
  }
}

// ---- Status lines from fixture reports ------------------------------------------------

constexpr const char* kActionID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr std::uint32_t kPid = 4242;

// The start time is fixed at the epoch, so two submissions built with the same action compare
// equal.
SidePanelQuickStopSubmission submissionOf(Kind action = Kind::terminate) {
  return {"entity", kPid, action, kActionID, std::chrono::system_clock::time_point{}};
}

// Verification and success are set independently, which allows a failed report that still carries
// a confirmed code.
ProcessActionReportModel reportOf(std::optional<std::string> verification,
                                  std::vector<std::pair<std::uint64_t, std::string>> followUps = {},
                                  bool success = true) {
  ProcessActionReportModel report;
  report.actionId = kActionID;
  report.pid = kPid;
  report.action = "terminate";
  report.executed = true;
  report.success = success;
  report.message = "Sent SIGTERM to 1 process.";
  report.verification = std::move(verification);
  // Without follow-ups the optional list stays unset instead of becoming an empty list, so the
  // status has to cope with its absence.
  if (!followUps.empty()) {
    report.followUpChecks.emplace();
    for (auto& [delay, code] : followUps) report.followUpChecks->push_back({.delayMillis = delay, .verification = code});
  }
  return report;
}

TEST(SidePanelQuickStopStatus, InFlightShowsTheStartedLineWithTheShortId) {
  // The short id is the last eight characters of the action id: ...A5B4C3D2E1F0 becomes #C3D2E1F0.
  // With the target visible and neither report nor error read, the started line stands alone.
  const auto status = sidePanelQuickStopStatus(submissionOf(Kind::forceKill), "entity", kPid, true, {.inFlight = true});
  ASSERT_TRUE(status.inFlight);
  EXPECT_EQ(*status.inFlight,
            (SidePanelQuickStatusLine{"paperplane.fill", Status::ready,
                                      "Force kill #C3D2E1F0 started; Halvern is validating the target, sending the "
                                      "signal, and waiting for verification."}));
  EXPECT_FALSE(status.result);
  EXPECT_FALSE(status.goneTarget);
  EXPECT_FALSE(status.error);
}

TEST(SidePanelQuickStopStatus, TheResultLineFollowsTheLastCheckOrTheReport) {
  struct Case {
    const char* name;
    ProcessActionReportModel report;
    SidePanelQuickStatusLine headline;
    std::optional<std::string> verification;
    std::vector<std::string> followUps;
  };
  // The result text writes the action in lower case, unlike "Force kill" in the started line,
  // followed by the short id and the report's message.
  const std::string text = "terminate #C3D2E1F0: Sent SIGTERM to 1 process.";
  // With follow-ups the last check replaces the report's own code: "command-accepted" gives way to
  // "verified-exited". Delays are cut to whole seconds, so 500 ms reads 0s and 2500 ms reads 2s.
  // In the last case the failure outweighs the confirmed code: the headline is an error although
  // the verification line still says exited.
  const Case cases[] = {
      {"verified exit after follow-ups", reportOf("command-accepted", {{500, "targets-still-visible"}, {2500, "verified-exited"}}),
       {"checkmark.circle.fill", Status::success, text}, "Verification: Exited / no longer running",
       {"0s follow-up: Still visible", "2s follow-up: Exited / no longer running"}},
      {"still visible", reportOf("targets-still-visible"), {"exclamationmark.triangle.fill", Status::warning, text},
       "Verification: Still visible", {}},
      {"preview counts as confirmed", reportOf("preview"), {"checkmark.circle.fill", Status::success, text},
       "Verification: Preview only", {}},
      {"an unknown code warns", reportOf("kernel-said-maybe"), {"exclamationmark.triangle.fill", Status::warning, text},
       "Verification: kernel said maybe", {}},
      {"no code", reportOf(std::nullopt), {"exclamationmark.triangle.fill", Status::warning, text}, std::nullopt, {}},
      {"a failure", reportOf("verified-exited", {}, false), {"xmark.octagon.fill", Status::error, text},
       "Verification: Exited / no longer running", {}},
  };
  // One submission serves all the cases, because each report carries the same action id; with a
  // different id there would be no result to check.
  for (const auto& c : cases) {
    const auto status = sidePanelQuickStopStatus(submissionOf(), "entity", kPid, true, {.report = c.report});
    ASSERT_TRUE(status.result) << c.name;
    EXPECT_EQ(status.result->headline, c.headline) << c.name;
    EXPECT_EQ(status.result->verification, c.verification) << c.name;
    EXPECT_EQ(status.result->followUps, c.followUps) << c.name;
    EXPECT_FALSE(status.result->stderrText) << c.name;
    EXPECT_FALSE(status.inFlight) << c.name;
  }
}

TEST(SidePanelQuickStopStatus, StderrGoneTargetAndErrorLines) {
  auto report = reportOf("verified-exited");
  // The command failed with status 1 while the report itself says success, so stderr has to be
  // shown whatever the report's success flag says.
  report.commandResult = ProcessActionCommandResultModel{.exitStatus = 1, .stdout = "", .stderr = "kill: (4242) - No such process"};
  // Result, gone target and error come from separate inputs (the report, visibility set to false
  // and the error text), and none of them may hide another.
  const auto status = sidePanelQuickStopStatus(submissionOf(), "entity", kPid, false,
                                               {.error = "Signal not sent.", .report = report});
  ASSERT_TRUE(status.result);
  EXPECT_EQ(status.result->stderrText, "Linux stderr: kill: (4242) - No such process");
  EXPECT_EQ(status.goneTarget, (SidePanelQuickStatusLine{"checkmark.seal.fill", Status::success,
                                                         "PID 4242 is no longer visible in the current snapshot."}));
  EXPECT_EQ(status.error, (SidePanelQuickStatusLine{"exclamationmark.triangle.fill", Status::error, "Signal not sent."}));
}

TEST(SidePanelQuickStopStatus, OnlyThisRequestsReportAndOnlyForItsEntityAndPid) {
  // Differs from the submission in the action id alone; entity, pid and action all agree, so the
  // id is what rejects it.
  auto other = reportOf("verified-exited");
  other.actionId = "11111111-2222-3333-4444-555555555555";
  const auto foreign = sidePanelQuickStopStatus(submissionOf(), "entity", kPid, true, {.report = other});
  EXPECT_FALSE(foreign.result) << "a report of another action id, e.g. from the operator panel";

  // Everything is filled in, and the target is passed as not visible, so each kind of line would
  // have something to show. An empty status then proves that a wrong entity, a wrong pid or a
  // missing submission suppresses them all, the gone-target line included.
  const QuickStopReads reads{.inFlight = true, .error = "x", .report = reportOf("verified-exited")};
  EXPECT_EQ(sidePanelQuickStopStatus(submissionOf(), "another-entity", kPid, false, reads), SidePanelQuickStopStatus{});
  EXPECT_EQ(sidePanelQuickStopStatus(submissionOf(), "entity", kPid + 1, false, reads), SidePanelQuickStopStatus{});
  EXPECT_EQ(sidePanelQuickStopStatus(std::nullopt, "entity", kPid, false, reads), SidePanelQuickStopStatus{});
}

}  // namespace
}  // namespace halvern_ui
