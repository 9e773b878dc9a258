// The advanced filter's model over the application state and the fake engine: Apply
// evaluates, a blank Apply clears, a failed evaluation says so, and Clear's rule.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/mainlistview/advanced_filter_model.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

// Drives the advanced filter model on top of a test rig's application state, with prepared engine
// answers looked up by call name. A test stores an answer under filterEntitiesJson, sets the text,
// calls apply, and then reads the model's properties, the recorded engine calls and the result
// kept in the state. The answer must be in place before apply, since the outcome is checked as
// soon as the call returns.
JsonQueryResult filterAnswer(std::vector<std::string> ids, std::uint32_t evaluated) {
  EntityFilterReportModel report;
  // The count is read before ids is moved from; in the other order it would come from a moved-from
  // vector.
  report.matchedCount = static_cast<std::uint32_t>(ids.size());
  report.matchedEntityIds = std::move(ids);
  report.evaluatedEntities = evaluated;
  return answerOf(report);
}

struct FilterRig {
  // Declared before filter, which is built from *rig.state and must be destroyed first.
  StateRig<> rig;
  AdvancedFilterModel filter{*rig.state};
};

TEST(AdvancedFilterModel, ApplyEvaluatesAndABlankApplyClears) {
  FilterRig f;
  EXPECT_FALSE(f.filter.active());
  EXPECT_EQ(f.filter.symbol(), "line.3.horizontal.decrease.circle");
  f.rig.engine->answers.reports["filterEntitiesJson"] = filterAnswer({}, 12);
  f.filter.setText(QStringLiteral("  cpu > 900\n"));
  f.filter.apply();
  EXPECT_EQ(std::get<std::string>(f.rig.engine->callsOf("filterEntitiesJson").at(0).arguments.at(0)), "cpu > 900");
  EXPECT_TRUE(f.filter.active()) << "active with an empty list";
  EXPECT_EQ(f.filter.summary(), "0 of 12 match");
  EXPECT_EQ(f.filter.symbol(), "line.3.horizontal.decrease.circle.fill");
  // An id set that is present but empty means a filter matching nothing, as opposed to no filter.
  EXPECT_EQ(*f.rig.state->advancedFilterEntityIds(), TextSet{});

  f.filter.setText(QStringLiteral(" \n\t "));
  f.filter.apply();
  EXPECT_FALSE(f.filter.active());
  EXPECT_TRUE(f.filter.summary().isEmpty());
  EXPECT_EQ(f.rig.engine->callsOf("filterEntitiesJson").size(), 1u) << "a blank expression reaches no engine";
}

TEST(AdvancedFilterModel, AnEvaluationWithoutAReportShowsTheFallback) {
  FilterRig f;
  f.rig.engine->answers.reports["filterEntitiesJson"] = {std::nullopt, std::nullopt};
  f.filter.setText(QStringLiteral("cpu >"));
  f.filter.apply();
  EXPECT_TRUE(f.filter.active());
  EXPECT_EQ(f.filter.errorText(), "Filter could not be evaluated.");
  EXPECT_TRUE(f.filter.summary().isEmpty());
}

TEST(AdvancedFilterModel, ClearIsEnabledByTextOrAnActiveFilterAndWritesOnlyWhatIsSet) {
  FilterRig f;
  QSignalSpy result(&f.filter, &AdvancedFilterModel::resultChanged);
  QSignalSpy canClear(&f.filter, &AdvancedFilterModel::canClearChanged);
  EXPECT_FALSE(f.filter.canClear());
  f.filter.clear();
  EXPECT_EQ(result.count(), 0) << "nothing was set";
  f.filter.setText(QStringLiteral("c"));
  EXPECT_TRUE(f.filter.canClear());
  EXPECT_EQ(canClear.count(), 1);
  f.filter.setText(QString());
  EXPECT_FALSE(f.filter.canClear());

  f.rig.engine->answers.reports["filterEntitiesJson"] = filterAnswer({"entity-0"}, 2);
  f.filter.setText(QStringLiteral("cpu >= 0"));
  f.filter.apply();
  // Emptying the field does not drop the applied filter; that takes clear or a blank apply.
  f.filter.setText(QString());
  EXPECT_TRUE(f.filter.canClear()) << "an active filter with an empty field";
  f.filter.setShowAdvancedFilter(true);
  f.filter.clear();
  EXPECT_FALSE(f.filter.active());
  // Clear has to reach the application state too, not just the model's own properties.
  EXPECT_FALSE(f.rig.state->advancedFilterSummary());
  EXPECT_FALSE(f.filter.canClear());
  EXPECT_TRUE(f.filter.showAdvancedFilter()) << "the popover stays open";
}

}  // namespace
}  // namespace halvern_ui::testing
