// The advanced filter's evaluation and the startup-item scans with their change sets,
// over the fake engine.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using FilterScanRig = HeldStateRig;

// ---- The advanced filter --------------------------------------------------------------

std::string filterDocument(const std::vector<std::string>& ids, std::uint32_t matched, std::uint32_t evaluated,
                           std::optional<std::string> error = std::nullopt) {
  // The expression and the pids are fixed. The counts are given apart from the ids, so a case can
  // claim two matches while naming one distinct id.
  EntityFilterReportModel report;
  report.expression = "cpu > 5";
  report.matchedEntityIds = ids;
  report.matchedPids = {1, 2};
  report.matchedCount = matched;
  report.evaluatedEntities = evaluated;
  report.error = std::move(error);
  return documentOf(report);
}

// Each row feeds one engine answer to a fresh state. A readable report without an error gives the
// ids, and its summary comes from the report's counts: ids a, a with counts 2 and 5 give the set
// {a} and "2 of 5 match". An error inside the report, or a message of the "Invalid filter
// expression:" kind, leaves the ids as they were, absent here, while the other failures give an
// empty set. An absent or empty message, or a report that lacks matched_pids, shows the fallback
// text.
TEST(AdvancedFilter, AReportGivesTheIdsItsErrorAndTheSummary) {
  struct Case {
    const char* what;
    JsonQueryResult answer;
    OptionalTextSet ids;
    OptionalText error;
    OptionalText summary;
  };
  const Case cases[] = {
      {"three of forty", {filterDocument({"a", "b", "c"}, 3, 40), std::nullopt}, TextSet{"a", "b", "c"},
       std::nullopt, "3 of 40 match"},
      {"duplicate ids", {filterDocument({"a", "a"}, 2, 5), std::nullopt}, TextSet{"a"}, std::nullopt,
       "2 of 5 match"},
      {"no matches", {filterDocument({}, 0, 12), std::nullopt}, TextSet{}, std::nullopt, "0 of 12 match"},
      {"evaluation error inside", {filterDocument({"b"}, 1, 9, "regex timed out"), std::nullopt}, std::nullopt,
       "regex timed out", std::nullopt},
      {"engine cannot read it", errorAnswer("Invalid filter expression: unexpected ')' at column 7"), std::nullopt,
       "Invalid filter expression: unexpected ')' at column 7", std::nullopt},
      {"engine rejects", errorAnswer("unexpected token ')'"), TextSet{}, "unexpected token ')'", std::nullopt},
      {"nothing", {std::nullopt, std::nullopt}, TextSet{}, std::string(kEntityFilterFallback), std::nullopt},
      {"empty message", errorAnswer(""), TextSet{}, std::string(kEntityFilterFallback), std::nullopt},
      {"no matched_pids",
       {R"({"expression":"x","matched_entity_ids":["a"],"matched_count":1,"evaluated_entities":3})", std::nullopt},
       TextSet{}, std::string(kEntityFilterFallback), std::nullopt},
  };
  for (const Case& c : cases) {
    // A new rig for each row: matches left by an earlier row would otherwise show through in the
    // rows that keep the ids.
    FilterScanRig rig;
    rig.engine().answers.reports["filterEntitiesJson"] = c.answer;
    rig.state().applyAdvancedFilter("cpu > 5");
    EXPECT_EQ(rig.held.pending(), 0u) << "answered before it returns";
    EXPECT_EQ(rig.state().advancedFilterEntityIds(), c.ids) << c.what;
    EXPECT_EQ(rig.state().advancedFilterError(), c.error) << c.what;
    EXPECT_EQ(rig.state().advancedFilterSummary(), c.summary) << c.what;
  }
}

// An expression the engine cannot read or evaluate shows its message and leaves the
// matches of the last one it could; the next good one replaces both.
TEST(AdvancedFilter, AnExpressionThatFailsKeepsTheLastGoodMatches) {
  FilterScanRig rig;
  rig.engine().answers.reports["filterEntitiesJson"] = {filterDocument({"a", "b"}, 2, 5), std::nullopt};
  rig.state().applyAdvancedFilter("cpu > 5");
  const struct {
    const char* what;
    JsonQueryResult answer;
    const char* error;
  } failures[] = {
      {"unclosed quote", errorAnswer("Invalid filter expression: unterminated text literal at column 15"),
       "Invalid filter expression: unterminated text literal at column 15"},
      {"unknown field", {filterDocument({}, 0, 1, "Filter evaluation failed: unknown variable 'gpu' at column 1"), std::nullopt},
       "Filter evaluation failed: unknown variable 'gpu' at column 1"},
  };
  // Both kinds of failure run on the same state: a message in place of a report, then a report
  // carrying an error. The second one's own counts, 0 of 1, must not reach the summary.
  for (const auto& f : failures) {
    rig.engine().answers.reports["filterEntitiesJson"] = f.answer;
    rig.state().applyAdvancedFilter("x");
    EXPECT_EQ(rig.state().advancedFilterEntityIds(), (TextSet{"a", "b"})) << f.what;
    EXPECT_EQ(rig.state().advancedFilterSummary(), "2 of 5 match") << f.what;
    EXPECT_EQ(rig.state().advancedFilterError(), f.error) << f.what;
  }
  rig.engine().answers.reports["filterEntitiesJson"] = {filterDocument({"c"}, 1, 5), std::nullopt};
  rig.state().applyAdvancedFilter("cpu > 50");
  // Success replaces the ids as a whole instead of adding to them, and drops the error the loop
  // left behind.
  EXPECT_EQ(rig.state().advancedFilterEntityIds(), TextSet{"c"});
  EXPECT_FALSE(rig.state().advancedFilterError());
  EXPECT_EQ(rig.state().advancedFilterSummary(), "1 of 5 match");
}

TEST(AdvancedFilter, TheTextIsTrimmedAndABlankOneClearsWithoutAnEngineCall) {
  FilterScanRig rig;
  rig.engine().answers.reports["filterEntitiesJson"] = {filterDocument({"a"}, 1, 2), std::nullopt};
  // Records which properties signal and in what order: ids, then error, then summary, with a
  // property whose value did not change staying silent.
  std::vector<std::string> order;
  QObject::connect(&rig.state(), &AppState::advancedFilterEntityIdsChanged, [&] { order.push_back("ids"); });
  QObject::connect(&rig.state(), &AppState::advancedFilterErrorChanged, [&] { order.push_back("error"); });
  QObject::connect(&rig.state(), &AppState::advancedFilterSummaryChanged, [&] { order.push_back("summary"); });
  rig.state().applyAdvancedFilter("  \tname ~ \"sleep\"\n ");
  EXPECT_EQ(rig.engine().callsOf("filterEntitiesJson").at(0).arguments,
            std::vector<FakeMonitorEngine::Argument>{std::string("name ~ \"sleep\"")});
  EXPECT_EQ(order, (std::vector<std::string>{"ids", "summary"})) << "the error stayed absent";

  // This message has no "Invalid filter expression:" prefix, so the ids go from {a} to the empty
  // set instead of staying; the error appears and the summary goes, and all three signal.
  rig.engine().answers.reports["filterEntitiesJson"] = errorAnswer("bad");
  order.clear();
  rig.state().applyAdvancedFilter("(");
  EXPECT_EQ(order, (std::vector<std::string>{"ids", "error", "summary"}));

  rig.engine().clearCalls();
  rig.state().applyAdvancedFilter(" \n\t ");
  EXPECT_TRUE(rig.engine().callsOf("filterEntitiesJson").empty());
  EXPECT_FALSE(rig.state().advancedFilterEntityIds());
  EXPECT_FALSE(rig.state().advancedFilterError());
  EXPECT_FALSE(rig.state().advancedFilterSummary());

  // The engine still answers with the bad message, so there is an error and an empty id set to
  // clear. Clearing makes the ids absent, which is not the same as the empty set of a filter
  // without matches.
  rig.state().applyAdvancedFilter("x");
  rig.state().clearAdvancedFilter();
  EXPECT_FALSE(rig.state().advancedFilterEntityIds());
  EXPECT_FALSE(rig.state().advancedFilterError());
}

// ---- Persistence scans -----------------------------------------------------------------

PersistenceItemModel item(std::string path, std::optional<std::string> program = "/usr/bin/tool") {
  // A full item: all ten fingerprint values are present, and the numbers differ from one another,
  // so two values in swapped places would show. Mechanism, owner and risk level are set too but
  // are no part of the fingerprint.
  PersistenceItemModel out;
  out.kind = "user-launch-agent";
  out.mechanism = "systemd";
  out.owner = "user";
  out.path = std::move(path);
  out.program = std::move(program);
  out.disabled = false;
  out.sourceModifiedAtMillis = 100;
  out.sourceSizeBytes = 2048;
  out.programExists = true;
  out.programModifiedAtMillis = 50;
  out.programSizeBytes = 4096;
  ProcessSignatureInfoModel signature;
  signature.classification = "apple";
  out.signature = signature;
  out.riskLevel = "expected";
  return out;
}

// Ten values make nine separators: an absent one leaves an empty place, so the bare item ends in
// eight bars and later values cannot slide into an earlier place.
TEST(PersistenceChangeSet, TheFingerprintJoinsTheTenValues) {
  EXPECT_EQ(AppState::persistenceItemFingerprint(item("/a.service")),
            "user-launch-agent|/a.service|/usr/bin/tool|false|100|2048|true|50|4096|apple");
  PersistenceItemModel bare;
  bare.kind = "cron";
  bare.path = "/etc/crontab";
  EXPECT_EQ(AppState::persistenceItemFingerprint(bare), "cron|/etc/crontab||||||||");
}

// An item counts as changed when its id is not in the earlier scan or its fingerprint differs from
// the one there. The id depends on the program but not on sizes, times or the classification.
TEST(PersistenceChangeSet, OnlyNewOrChangedItemsAreMarked) {
  const auto changed = [](const std::vector<PersistenceItemModel>& before,
                          const std::vector<PersistenceItemModel>& after) {
    return AppState::changedPersistenceItemIds(before, after);
  };
  const std::vector base{item("/a.service"), item("/b.service")};
  const std::string a = base[0].id();
  const std::string b = base[1].id();
  EXPECT_EQ(changed({}, base), (TextSet{a, b})) << "the first scan marks every item";
  EXPECT_EQ(changed(base, base), TextSet{});

  // Risk level, notes and run-at-load are outside the fingerprint, so changing all three marks
  // nothing.
  auto riskOnly = base;
  riskOnly[0].riskLevel = "danger";
  riskOnly[0].notes = {"new note"};
  riskOnly[0].runAtLoad = true;
  EXPECT_EQ(changed(base, riskOnly), TextSet{});

  auto classification = base;
  classification[0].signature->classification = "unsigned";
  EXPECT_EQ(changed(base, classification), TextSet{a});
  auto size = base;
  size[1].programSizeBytes = 1;
  EXPECT_EQ(changed(base, size), TextSet{b});
  auto modified = base;
  modified[1].sourceModifiedAtMillis = 101;
  EXPECT_EQ(changed(base, modified), TextSet{b});

  auto program = base;
  program[0].program = "/usr/bin/other";
  EXPECT_EQ(changed(base, program), TextSet{program[0].id()}) << "a new id";
  EXPECT_NE(program[0].id(), a);

  // Two items under one id: marked when either differs from the earlier fingerprint.
  auto duplicate = base;
  // The list now holds a twice, once unchanged and once with another size; a is marked, and once
  // only.
  duplicate.push_back(base[0]);
  duplicate.back().sourceSizeBytes = 1;
  EXPECT_EQ(changed(base, duplicate), TextSet{a});
  // In before, the later one counts.
  auto before = base;
  before.push_back(base[1]);
  before.back().disabled = true;
  // The earlier b ends up disabled, so the enabled b of base differs; if the first of the two
  // counted, nothing would be marked.
  EXPECT_EQ(changed(before, base), TextSet{b});

  EXPECT_EQ(changed(base, {base[0]}), TextSet{}) << "a vanished item leaves no trace";
}

PersistenceScanReportModel scanOf(std::vector<PersistenceItemModel> items, std::string mode = "fast") {
  PersistenceScanReportModel report;
  report.scanMode = std::move(mode);
  report.items = std::move(items);
  return report;
}

TEST(PersistenceScan, AGoodScanMarksItsChangesAndAFailedOneKeepsIt) {
  FilterScanRig rig;
  rig.engine().queue("persistenceScanJson", answerOf(scanOf({item("/a.service")})));
  rig.state().runPersistenceScan(false);
  EXPECT_TRUE(rig.state().persistenceScanIsLoading());
  rig.held.runAll();
  EXPECT_FALSE(rig.state().persistenceScanIsLoading());
  ASSERT_TRUE(rig.state().persistenceScanReport());
  EXPECT_EQ(rig.state().persistenceChangedItemIds(), TextSet{item("/a.service").id()});
  // Taken before the clock moves on: each failure below comes 10 s later, so a completion time it
  // overwrote would differ.
  const Date completed = dateOf(rig.rig.clock);
  EXPECT_EQ(rig.state().persistenceScanCompletedAt(), completed);

  // A message, an empty message, an unreadable document and no answer at all. value_or fills in
  // the fallback only where the message is absent, so an empty message stays empty here, unlike in
  // the filter.
  for (const JsonQueryResult& failure : {errorAnswer("systemctl failed"), errorAnswer(""),
                                         JsonQueryResult{kUndecodableDocument, std::nullopt},
                                         JsonQueryResult{std::nullopt, std::nullopt}}) {
    rig.rig.clock.advance(10s);
    rig.engine().queue("persistenceScanJson", failure);
    rig.state().runPersistenceScan(false);
    EXPECT_FALSE(rig.state().persistenceScanError()) << "cleared at the start";
    rig.held.runAll();
    EXPECT_EQ(rig.state().persistenceScanError(),
              failure.error_message.value_or(std::string(kPersistenceScanFallback)));
    EXPECT_TRUE(rig.state().persistenceScanReport()) << "the good report stays";
    EXPECT_EQ(rig.state().persistenceChangedItemIds(), TextSet{item("/a.service").id()});
    EXPECT_EQ(rig.state().persistenceScanCompletedAt(), completed);
    EXPECT_FALSE(rig.state().persistenceScanIsLoading());
  }

  // The same items again: nothing marked.
  rig.engine().queue("persistenceScanJson", answerOf(scanOf({item("/a.service")}), "partial"));
  // The items are compared with the last good report, which the four failures left in place; the
  // mode change from fast to partial marks nothing.
  rig.state().runPersistenceScan(false);
  rig.held.runAll();
  EXPECT_EQ(rig.state().persistenceChangedItemIds(), TextSet{});
  EXPECT_FALSE(rig.state().persistenceScanError()) << "a decoded report beside a message is taken";
}

TEST(PersistenceScan, ANewScanDropsTheRunningOnesResult) {
  FilterScanRig rig;
  rig.engine().queue("persistenceScanJson", answerOf(scanOf({item("/first.service")})));
  rig.engine().answers.reports["persistenceDeepScanJson"] = {documentOf(scanOf({item("/deep.service")}, "deep")),
                                                             std::nullopt};
  rig.state().runPersistenceScan(false);
  rig.held.run();  // the first scan's engine call has been made
  // The first result is in hand but not yet delivered when the deep scan starts, and it must be
  // dropped on delivery. The true argument picks the other engine method.
  rig.state().runPersistenceScan(true);
  rig.held.runAll();
  EXPECT_EQ(rig.engine().callsOf("persistenceScanJson").size(), 1u);
  EXPECT_EQ(rig.engine().callsOf("persistenceDeepScanJson").size(), 1u);
  ASSERT_TRUE(rig.state().persistenceScanReport());
  EXPECT_EQ(rig.state().persistenceScanReport()->scanMode, "deep");
  EXPECT_EQ(rig.state().persistenceChangedItemIds(), TextSet{item("/deep.service").id()})
      << "against no previous report: the first result was dropped";
}

}  // namespace
}  // namespace halvern_ui::testing
