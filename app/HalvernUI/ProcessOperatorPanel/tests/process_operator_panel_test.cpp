// The operator panel's rules as tables: which processes it offers and in what order (a
// CPU that is no number included), the line under a row, the guard on execution with its
// six checks in order, the target list, and the texts of the submission line and of the
// progress lines.
#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/operatorpanel/process_action_clock.h"
#include "halvern/ui/operatorpanel/process_operator_panel.h"

namespace halvern_ui {
namespace {

using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

// Calls the panel's plain functions on hand-built values, with neither engine nor window. Small
// builders make components, entities, target identities and one preview report, and the tests walk
// case tables over them or compare single results. The guard test starts each case from a fresh
// passing preview and lets the case alter it, so a blocker can be traced to that alteration.
// Expected texts are spelled out in full, except where a formatter supplies a part, such as a byte
// size or the local clock time.
constexpr std::uint64_t kOperatorMB = 1024 * 1024;
// NaN compares false with any number in both directions, so a plain "greater than" on CPU would
// make it tie with all of them. That is no valid sort order, hence the cases that pin its place.
constexpr float kOperatorNaN = std::numeric_limits<float>::quiet_NaN();

// Sets just the four fields that choosing and ordering rows depend on. The kind stays at its
// default, which has to count as a process for the rows below to appear; a pid of nullopt makes a
// component that can't be a row.
ComponentSnapshot operatorComponent(std::optional<std::uint32_t> pid, float cpu, std::uint64_t memory,
                                    std::string title = "proc") {
  ComponentSnapshot component;
  component.title = std::move(title);
  component.process_id = pid;
  component.cpu_percent = cpu;
  component.memory_bytes = memory;
  return component;
}

// Two seeds in one case share the id "e", so what the merging cases prove rests on pids and not on
// entity ids.
EntitySnapshot operatorSeed(std::vector<ComponentSnapshot> components) {
  EntitySnapshot entity;
  entity.entity_id = "e";
  entity.components = std::move(components);
  return entity;
}

// "pid:title" per row, in order.
std::vector<std::string> operatorRowsOf(const std::vector<EntitySnapshot>& seeds) {
  // The title is part of the text because after two components of one pid are merged, the pid
  // alone would not tell which of them was kept.
  std::vector<std::string> out;
  for (const auto& row : operatorProcesses(seeds)) out.push_back(std::to_string(row.id) + ":" + row.component.title);
  return out;
}

TEST(OperatorPanelProcesses, DeduplicatesByPidAndOrdersByCpuThenMemory) {
  // With CPU 99 and a pid, this component would head the list if only those two were looked at.
  // Its absence from the rows shows that the kind is checked.
  auto adapter = operatorComponent(9, 99, 0, "adapter");
  adapter.kind = halvern_model::ComponentKind::AdapterContext;
  struct Case {
    const char* what;
    std::vector<EntitySnapshot> seeds;
    std::vector<std::string> rows;
  };
  // Memory breaks a CPU tie between different pids but not between components of one pid: 7 at CPU
  // 2 with 0 bytes stays "first" although "second" has 1 MB. In the NaN case the numbers come
  // first as 80, 0, -1; then the NaN rows with 20, 20 and 10 bytes, where pid 3 precedes pid 5 by
  // seed order.
  const Case cases[] = {
      {"no seeds", {}, {}},
      {"adapter contexts and pid-less components are no rows",
       {operatorSeed({adapter, operatorComponent(std::nullopt, 50, 0, "command"), operatorComponent(1, 1, 0, "a")})},
       {"1:a"}},
      {"a shared pid keeps the component with the greater CPU",
       {operatorSeed({operatorComponent(7, 2, 0, "first")}), operatorSeed({operatorComponent(7, 3, 0, "second")})},
       {"7:second"}},
      {"equal CPU keeps the earlier component",
       {operatorSeed({operatorComponent(7, 2, 0, "first")}),
        operatorSeed({operatorComponent(7, 2, kOperatorMB, "second")})},
       {"7:first"}},
      {"a later lower CPU does not replace",
       {operatorSeed({operatorComponent(7, 4, 0, "first"), operatorComponent(7, 3, 0, "second")})},
       {"7:first"}},
      {"equal CPU: more memory first",
       {operatorSeed(
           {operatorComponent(1, 5, 100 * kOperatorMB, "small"), operatorComponent(2, 5, 200 * kOperatorMB, "large")})},
       {"2:large", "1:small"}},
      {"more CPU first whatever the memory",
       {operatorSeed({operatorComponent(1, 5, 900 * kOperatorMB, "heavy"), operatorComponent(2, 7, 1, "busy")})},
       {"2:busy", "1:heavy"}},
      {"CPU and memory equal: seed order",
       {operatorSeed({operatorComponent(3, 1, 1, "c"), operatorComponent(1, 1, 1, "a")}),
        operatorSeed({operatorComponent(2, 1, 1, "b")})},
       {"3:c", "1:a", "2:b"}},
      // No number is below every number, 0 and negatives included; among themselves by
      // memory, then in seed order.
      {"a CPU that is no number ranks last",
       {operatorSeed({operatorComponent(1, kOperatorNaN, 10, "nan-small"), operatorComponent(2, -1, 0, "negative"),
                      operatorComponent(3, kOperatorNaN, 20, "nan-large"), operatorComponent(4, 0, 0, "zero"),
                      operatorComponent(5, kOperatorNaN, 20, "nan-large-later"), operatorComponent(6, 80, 0, "busy")})},
       {"6:busy", "4:zero", "2:negative", "3:nan-large", "5:nan-large-later", "1:nan-small"}},
      {"a shared pid whose later CPU is no number keeps the earlier component",
       {operatorSeed({operatorComponent(7, 2, 0, "number")}),
        operatorSeed({operatorComponent(7, kOperatorNaN, 0, "nan")})},
       {"7:number"}},
  };
  for (const Case& c : cases) EXPECT_EQ(operatorRowsOf(c.seeds), c.rows) << c.what;
}

TEST(OperatorPanelProcesses, MetadataLine) {
  // Taken from the shared formatter instead of a literal, so the table pins how the line is put
  // together and leaves the style of byte sizes to that formatter.
  const std::string memory = MonitorByteFormatters::binary().format(std::uint64_t{200} * kOperatorMB);
  const std::string dot = " \xC2\xB7 ";
  struct Case {
    std::optional<std::string> user;
    std::optional<std::string> cwd;
    std::string expected;
  };
  // The directory shrinks to its last part, with a trailing slash ignored: "/Users/dev/repo/"
  // gives "repo". The root has no such part, so "/" adds neither text nor a separator, just as an
  // absent user or directory does.
  const Case cases[] = {
      {"dev", "/Users/dev/repo/", "12.3% CPU" + dot + memory + dot + "dev" + dot + "repo"},
      {"dev", "/home/dev/src", "12.3% CPU" + dot + memory + dot + "dev" + dot + "src"},
      {"root", "/", "12.3% CPU" + dot + memory + dot + "root"},
      {std::nullopt, std::nullopt, "12.3% CPU" + dot + memory},
      {std::nullopt, "relative", "12.3% CPU" + dot + memory + dot + "relative"},
  };
  for (const Case& c : cases) {
    // 12.34 shows as 12.3, so the expected texts also pin the rounding to one decimal.
    auto component = operatorComponent(1, 12.34f, 200 * kOperatorMB);
    component.user = c.user;
    component.cwd = c.cwd;
    EXPECT_EQ(processMetadata({1, component}), c.expected) << c.cwd.value_or("no cwd");
  }
}

// The defaults give both a start time and a path. Cases override one or both to find out which
// combinations still identify a process.
ProcessActionTargetIdentityModel operatorIdentity(std::uint32_t pid,
                                                  std::optional<std::uint64_t> start = 1'700'000'000'000,
                                                  std::optional<std::string> path = "/usr/bin/sleep") {
  ProcessActionTargetIdentityModel model;
  model.pid = pid;
  model.startTimeMillis = start;
  model.executablePath = std::move(path);
  return model;
}

// A preview that passes every check for the draft {10, terminate, "ID-1"}.
ProcessActionReportModel operatorExecutablePreview() {
  // The planned pids and the identities both hold just 10, and the id and action match the draft.
  // Outcomes and the executed flag keep their defaults, which must not block. A check added to the
  // guard needs its passing value here, or the "all checks pass" case fails.
  ProcessActionReportModel report;
  report.actionId = "ID-1";
  report.pid = 10;
  report.targetPids = {10};
  report.targetIdentities = std::vector{operatorIdentity(10)};
  report.dryRun = true;
  report.action = "terminate";
  report.command = "kill -TERM 10";
  return report;
}

TEST(OperatorPanelExecutionGuard, TheSixChecksInOrder) {
  const ProcessActionDraft draft{10, ProcessActionKind::terminate, "ID-1"};
  const std::string mismatch = "Execution blocked: this preview does not match the current action UUID.";
  const std::string notDryRun = "Execution blocked: expected a dry-run preview before executing.";
  const std::string noIdentities =
      "Execution blocked: preview did not include target identities. Refresh and preview again.";
  const std::string uncovered = "Execution blocked: target identities do not cover every planned PID.";
  // One of the two marks is enough. Start 1 with a blank path passes, and so does a path without a
  // start; start 0 counts as no start and a path of whitespace as no path, so the pair of them is
  // blocked.
  const std::string unstable =
      "Execution blocked: at least one target lacks a stable start time or executable path for PID-reuse protection.";
  const std::string invisible = "Execution blocked: preview says at least one target is not visible right now.";
  struct Case {
    const char* what;
    std::function<void(ProcessActionReportModel&)> change;
    std::optional<std::string> blocker;
  };
  // Apart from the case that breaks two checks at once, a row shows that a check exists but not
  // where it stands in the order. When the order matters to a change, add a row with two failures
  // and expect the text of the earlier one.
  const Case cases[] = {
      {"all checks pass", [](auto&) {}, std::nullopt},
      {"no action id", [](auto& r) { r.actionId.reset(); }, mismatch},
      {"another action id", [](auto& r) { r.actionId = "ID-2"; }, mismatch},
      {"an id that differs only in case", [](auto& r) { r.actionId = "id-1"; }, mismatch},
      {"no action id comes before no dry run",
       [](auto& r) {
         // Both the first and the second check would fail here. Getting the mismatch text proves
         // that the id is compared before the dry-run flag.
         r.actionId.reset();
         r.dryRun = false;
       },
       mismatch},
      {"no dry run, perfect identities", [](auto& r) { r.dryRun = false; }, notDryRun},
      {"a dry run that executed", [](auto& r) { r.executed = true; }, notDryRun},
      {"identities absent", [](auto& r) { r.targetIdentities.reset(); }, noIdentities},
      {"identities empty", [](auto& r) { r.targetIdentities->clear(); }, noIdentities},
      {"no target pids: the report's pid is planned", [](auto& r) { r.targetPids.clear(); }, std::nullopt},
      {"no target pids and another pid's identity",
       [](auto& r) {
         // With no planned pids the report's own pid, 10, stands in for them, and an identity for
         // 11 does not cover it.
         r.targetPids.clear();
         r.targetIdentities = std::vector{operatorIdentity(11)};
       },
       uncovered},
      {"identities 10, 11 for targets 10, 11, 11",
       [](auto& r) {
         // Coverage compares sets: 10, 11, 11 and 11, 10 both reduce to {10, 11}, so neither a
         // repeated pid nor the order of identities blocks.
         r.targetPids = {10, 11, 11};
         r.targetIdentities = std::vector{operatorIdentity(11), operatorIdentity(10)};
       },
       std::nullopt},
      {"identities 10, 11, 12 for targets 10, 11, 11",
       [](auto& r) {
         // The sets must be equal. All planned pids are covered here, but 12 has an identity
         // without being planned, and that surplus blocks too.
         r.targetPids = {10, 11, 11};
         r.targetIdentities = std::vector{operatorIdentity(10), operatorIdentity(11), operatorIdentity(12)};
       },
       uncovered},
      {"a planned pid without identity",
       [](auto& r) {
         // The identities still hold only 10 from the base preview, so 11 is planned without one.
         r.targetPids = {10, 11};
       },
       uncovered},
      {"start 0 and a blank path", [](auto& r) { r.targetIdentities = std::vector{operatorIdentity(10, 0, " \t\n")}; },
       unstable},
      {"start 1 and a blank path", [](auto& r) { r.targetIdentities = std::vector{operatorIdentity(10, 1, " ")}; },
       std::nullopt},
      {"no start and a path", [](auto& r) { r.targetIdentities = std::vector{operatorIdentity(10, std::nullopt)}; },
       std::nullopt},
      {"neither start nor path",
       [](auto& r) { r.targetIdentities = std::vector{operatorIdentity(10, std::nullopt, std::nullopt)}; }, unstable},
      {"one target not visible before",
       [](auto& r) {
         // The second outcome keeps its default visibleBefore. One target that was not visible is
         // enough to block, even next to one that was.
         r.targetOutcomes = std::vector<ProcessActionTargetOutcomeModel>(2);
         r.targetOutcomes->at(0).visibleBefore = true;
       },
       invisible},
      {"every target visible",
       [](auto& r) {
         r.targetOutcomes = std::vector<ProcessActionTargetOutcomeModel>(1);
         r.targetOutcomes->at(0).visibleBefore = true;
       },
       std::nullopt},
      {"no outcomes", [](auto& r) { r.targetOutcomes.reset(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because the changes edit the report in place and would otherwise
    // pile up from row to row.
    auto preview = operatorExecutablePreview();
    c.change(preview);
    EXPECT_EQ(processActionExecutionBlocker(preview, draft), c.blocker) << c.what;
  }
  // Called directly, an empty list passes, since no identity in it is unstable. In the guard an
  // empty list never gets that far: the missing-identities check stops it first.
  EXPECT_TRUE(targetIdentitiesHaveStableIdentity({})) << "no identities hold nothing back";
}

TEST(OperatorPanelTexts, TargetList) {
  struct Case {
    std::vector<std::uint32_t> pids;
    std::optional<std::uint32_t> fallback;
    const char* text;
  };
  // The fallback pid counts only when the list is empty: {4} with fallback 7 gives "PID 4". Eight
  // pids are written out and the rest become a count, so nine end in "+1 more". Unlike the guard's
  // set comparison, the text keeps repeats and the given order.
  const Case cases[] = {
      {{}, std::nullopt, "unknown PID"},
      {{}, 7, "PID 7"},
      {{4}, 7, "PID 4"},
      {{1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt, "PID 1, PID 2, PID 3, PID 4, PID 5, PID 6, PID 7, PID 8"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, "PID 1, PID 2, PID 3, PID 4, PID 5, PID 6, PID 7, PID 8, +1 more"},
      {{3, 3, 1}, std::nullopt, "PID 3, PID 3, PID 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(targetList(c.pids, c.fallback), c.text);
}

TEST(OperatorPanelTexts, SubmissionAndProgressLines) {
  // Zone and locale are fixed so that the expected time does not depend on the machine that runs
  // the test.
  const std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
  const auto enUS = makeMediumTimeFormatter(icu::Locale("en_US"), *utc);
  ASSERT_NE(enUS, nullptr);
  // 1,700,000,000 seconds leave 80,000 after whole days of 86,400, which is 22:13:20 in UTC and
  // therefore 10:13:20 in the twelve-hour form.
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
  const std::string time = formatClockTime(*enUS, at);
  // ICU writes a narrow no-break space before the day period.
  EXPECT_EQ(time, "10:13:20\xE2\x80\xAFPM");
  const std::string tail = "; waiting for Linux response and Halvern verification.";
  struct Case {
    ProcessActionKind kind;
    const char* id;
    std::string line;
  };
  // The line shows at most the last eight characters of the id: the long one ends in 89ABCDEF,
  // "AB12" is shown whole, and an empty id leaves a bare "#".
  const Case cases[] = {
      {ProcessActionKind::terminate, "01234567-89AB-CDEF-0123-456789ABCDEF",
       "Terminate #89ABCDEF sent at " + time + tail},
      {ProcessActionKind::lowerPriority, "AB12", "Lower priority #AB12 sent at " + time + tail},
      {ProcessActionKind::suspend, "", "Suspend # sent at " + time + tail},
  };
  for (const Case& c : cases) {
    const ProcessActionSubmission submission{42, c.kind, c.id, at};
    EXPECT_EQ(submissionStatusText(submission, time), c.line);
    // The overload without a time argument formats the clock itself. Its text is compared with the
    // same helper's result, not with a literal, because the zone and locale fixed above are not
    // passed to it.
    EXPECT_EQ(submissionStatusText(submission), submissionStatusText(submission, processActionClockText(at)))
        << "the panel's own formatter";
  }

  // Inside a sentence the action's name is in lower case; the submission line, which begins with
  // it, has "Lower priority".
  EXPECT_EQ(previewProgressText(ProcessActionKind::forceKillTree), "Previewing force kill tree targets\xE2\x80\xA6");
  EXPECT_EQ(previewProgressText(ProcessActionKind::lowerPriority), "Previewing lower priority targets\xE2\x80\xA6");
  using Shape = ReportPlaceState::Shape;
  // The two flags say whether a report is there and whether its analysis runs. A report wins over
  // a running analysis, a running one without a report shows progress, and with neither the place
  // is empty.
  EXPECT_EQ(reportPlaceState(ProcessReportPlace::inspection, 4242, false, true),
            (ReportPlaceState{Shape::progress, "Inspecting PID 4242\xE2\x80\xA6"}));
  EXPECT_EQ(reportPlaceState(ProcessReportPlace::openResources, 4242, false, true),
            (ReportPlaceState{Shape::progress, "Reading open files and sockets\xE2\x80\xA6"}));
  EXPECT_EQ(reportPlaceState(ProcessReportPlace::sample, 4242, false, true),
            (ReportPlaceState{Shape::progress, "Sampling PID 4242\xE2\x80\xA6"}));
  EXPECT_EQ(reportPlaceState(ProcessReportPlace::sample, 4242, true, true).shape, Shape::report)
      << "a report stays while its analysis runs again";
  EXPECT_EQ(reportPlaceState(ProcessReportPlace::sample, 4242, false, false).shape, Shape::nothing);
}

TEST(OperatorPanelTables, KindsGroupsAndContextMenu) {
  EXPECT_EQ(processActionDescription(ProcessActionKind::normalPriority),
            "Request normal scheduling priority for the selected process. Linux may require privileges.");
  EXPECT_EQ(processActionDescription(ProcessActionKind::forceKillTree),
            "Send SIGKILL to the selected process and known child processes. Unsaved work can be lost.");
  // Runs over the full list of kinds, so a kind added without a description fails here even if no
  // expected text is written for it.
  for (const auto kind : ProcessActionKind::allCases()) EXPECT_FALSE(processActionDescription(kind).empty());
  const auto groups = processActionGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "Signals");
  EXPECT_EQ(groups[1].name, "Scheduling and process trees");
  // Every kind in exactly one group.
  std::set<std::string_view> grouped;
  // Inserting a kind a second time returns false, which catches one listed twice, within a group
  // or across both.
  for (const auto& group : groups) {
    for (const auto kind : group.actions) EXPECT_TRUE(grouped.insert(kind.rawValue()).second) << kind.rawValue();
  }
  // Completes the loop above: a kind dropped from its group repeats nothing there, but leaves the
  // set short of 8.
  EXPECT_EQ(grouped.size(), 8u);

  const auto menu = processContextMenu(4242);
  std::vector<std::string> texts;
  for (const auto& item : menu) texts.push_back(item.text);
  // The empty text is the divider at index 3. The role and action checks below go by position, so
  // an entry added further up shifts them as well.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Inspect PID 4242", "Open files & sockets", "Run 3s sample", "",
                                      "Terminate PID 4242\xE2\x80\xA6", "Force kill PID 4242\xE2\x80\xA6", "Actions"}));
  EXPECT_EQ(menu[3].role, ProcessMenuRole::divider);
  EXPECT_EQ(menu[4].role, ProcessMenuRole::destructive);
  EXPECT_EQ(menu[4].action, ProcessActionKind::terminate);
  const auto& actions = menu.back().children;
  ASSERT_EQ(actions.size(), quickPreviewActions().size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const auto kind = quickPreviewActions()[i];
    EXPECT_EQ(actions[i].text, kind.label());
    EXPECT_EQ(actions[i].command, ProcessMenuCommand::preview);
    // Compares two truth values, so it fails both for a destructive kind without the role and for
    // a harmless one that has it.
    EXPECT_EQ(actions[i].role == ProcessMenuRole::destructive, kind.isDestructive()) << actions[i].text;
  }
}

}  // namespace
}  // namespace halvern_ui
