// The Timeline page's pure rules: the filter pass as a table over one small timeline, the
// severity raw values, the cache token, the category order, the window arithmetic and the
// event time texts under a fixed zone and locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/timelineview/timeline_filter.h"

namespace halvern_ui {
namespace {

using halvern_platform::testing::ScopedVariable;

// Every event gets the same timestamp, because the pass goes by position in the list and never
// looks at the time.
TimelineEvent timelineEvent(std::string id, TimelineSeverity severity, TimelineCategory category, std::string title,
                            std::string detail = {}, std::optional<std::string> entity = std::nullopt) {
  TimelineEvent event;
  event.id = std::move(id);
  event.timestamp_millis = 1'000;
  event.severity = severity;
  event.category = category;
  event.title = std::move(title);
  event.detail = std::move(detail);
  event.entity_id = std::move(entity);
  return event;
}

// Oldest first, as the engine records them.
TimelineEventList timelineFixture() {
  using S = TimelineSeverity;
  using C = TimelineCategory;
  // Chrome occurs in the entity id of a, the detail of b and the title of d, in differing
  // capitals, so a single query shows that all three fields are searched. Event e has no entity
  // id, which covers the absent case.
  return {timelineEvent("a", S::Info, C::Lifecycle, "Process started", "", "com.example.Chrome"),
          timelineEvent("b", S::Warning, C::Friction, "Friction rose", "Chrome helpers are busy"),
          timelineEvent("c", S::Critical, C::Thermal, "Thermal pressure critical"),
          timelineEvent("d", S::Warning, C::Lifecycle, "CHROME quit"),
          timelineEvent("e", S::Info, C::Host, "Swap grew", "", std::nullopt)};
}

// With ids of one letter the joined string shows selection and order at once: "dcb" means d, c and
// b passed, newest first.
std::string timelineIds(const TimelineEventList& events) {
  std::string out;
  for (const auto& event : events) out += event.id;
  return out;
}

// Each row runs over the same five events. Queries are written in lower case because the pass
// expects them so. Warning and above, for example, drops the Info events a and e and reads the
// rest backwards as "dcb"; adding the Lifecycle category leaves only "d".
TEST(TimelineFilterPass, SeverityCategoryAndQueryNewestFirst) {
  struct Case {
    const char* name;
    TimelineSeverityFilter severity;
    std::optional<TimelineCategory> category;
    QString query;
    const char* ids;
  };
  const std::vector<Case> cases = {
      {"everything, newest first", TimelineSeverityFilter::all, std::nullopt, "", "edcba"},
      {"warning and above", TimelineSeverityFilter::warningAndAbove, std::nullopt, "", "dcb"},
      {"critical only", TimelineSeverityFilter::critical, std::nullopt, "", "c"},
      {"a category", TimelineSeverityFilter::all, TimelineCategory::Lifecycle, "", "da"},
      {"category and severity", TimelineSeverityFilter::warningAndAbove, TimelineCategory::Lifecycle, "", "d"},
      {"title, capitals in the event", TimelineSeverityFilter::all, std::nullopt, "chrome", "dba"},
      {"detail only", TimelineSeverityFilter::all, std::nullopt, "helpers", "b"},
      {"a present entity id", TimelineSeverityFilter::all, std::nullopt, "com.example", "a"},
      {"no match", TimelineSeverityFilter::all, std::nullopt, "safari", ""},
      {"a pattern is plain text", TimelineSeverityFilter::all, std::nullopt, ".*", ""},
      {"a category absent from the timeline", TimelineSeverityFilter::all, TimelineCategory::Regression, "", ""},
  };
  const auto events = timelineFixture();
  for (const auto& c : cases) {
    EXPECT_EQ(timelineIds(buildFilteredTimelineEvents(events, c.severity, c.category, c.query)), c.ids) << c.name;
  }
  // An empty timeline has no first or last event to start from and must simply give an empty
  // result.
  EXPECT_TRUE(buildFilteredTimelineEvents({}, TimelineSeverityFilter::all, std::nullopt, "").empty());
}

// Each offered filter must survive the trip to its raw value and back, which also catches two
// filters sharing one raw value.
TEST(TimelineFilterPass, SeverityRawValuesAreExact) {
  for (const auto filter : timelineSeverityFilters()) {
    EXPECT_EQ(timelineSeverityFromRawValue(timelineSeverityRawValue(filter)), filter);
  }
  EXPECT_EQ(timelineSeverityRawValue(TimelineSeverityFilter::warningAndAbove), "warning+");
  EXPECT_EQ(timelineSeverityLabel(TimelineSeverityFilter::warningAndAbove), "Warning+");
  // Near misses: the label in place of the raw value, a missing plus, a trailing blank, empty text
  // and wrong capitals. None may fall back to a filter.
  for (const char* other : {"Warning+", "warning", "all ", "", "CRITICAL"}) {
    EXPECT_EQ(timelineSeverityFromRawValue(other), std::nullopt) << other;
  }
}

TEST(TimelineFilterToken, CountEndsFiltersAndTheUntrimmedLowerCasedSearch) {
  // Only the first and last of the 42 events get an id, since the token reads no others.
  TimelineEventList timeline(42);
  timeline.front().id = "a";
  timeline.back().id = "b";
  EXPECT_EQ(timelineFilterCacheToken(timeline, TimelineSeverityFilter::warningAndAbove, std::nullopt, "Chrome "),
            "42|a|b|warning+|all|chrome ");
  // With no events there are no end ids, but their separators stay, so the later fields keep their
  // places.
  EXPECT_EQ(timelineFilterCacheToken({}, TimelineSeverityFilter::all, std::nullopt, ""), "0|||all|all|");
  EXPECT_EQ(timelineFilterCacheToken({}, TimelineSeverityFilter::critical, TimelineCategory::Network, ""),
            "0|||critical|Network|");
  // Blanks only change the token; the pass is handed the trimmed query and keeps all.
  EXPECT_NE(timelineFilterCacheToken({}, TimelineSeverityFilter::all, std::nullopt, "  "),
            timelineFilterCacheToken({}, TimelineSeverityFilter::all, std::nullopt, ""));
}

// Lifecycle occurs twice in the fixture, in a and d, and must be listed once. The expected order
// is alphabetical, not that of first appearance, which would begin with Lifecycle.
TEST(TimelineFilterCategories, DistinctAndOrderedByLabel) {
  const auto events = timelineFixture();
  std::vector<std::string_view> labels;
  for (const auto category : sortedTimelineCategories(events)) labels.push_back(timelineCategoryLabel(category));
  EXPECT_EQ(labels, (std::vector<std::string_view>{"Friction", "Host", "Lifecycle", "Thermal"}));
  EXPECT_EQ(timelineCategoryFromLabel("Regression"), TimelineCategory::Regression);
  EXPECT_EQ(timelineCategoryFromLabel("regression"), std::nullopt);
}

TEST(TimelineWindow, InitialAndLoadOlderLimits) {
  EXPECT_EQ(timelineInitialLimit(true), 100);
  EXPECT_EQ(timelineInitialLimit(false), 200);
  EXPECT_EQ(timelineLoadOlderLimit(110, 100, true), 110);
  EXPECT_EQ(timelineLoadOlderLimit(450, 200, false), 400);
  EXPECT_EQ(timelineVisibleCount(110, 100), 100);
  // Fewer events than the limit: the count follows the events.
  EXPECT_EQ(timelineVisibleCount(50, 200), 50);
}

// Zone and locale are fixed for the whole test because the dated text depends on both.
TEST(TimelineEventTime, RelativeUnderADayThenTheLocalPattern) {
  const ScopedVariable zone("TZ", "UTC");
  const ScopedVariable all("LC_ALL", "en_US.UTF-8");
  // Friday 2023-11-17 15:07:00 UTC.
  constexpr std::uint64_t kEvent = 1'700'233'620'000;
  struct Case {
    std::int64_t ageMillis;
    const char* text;
  };
  // The ages sit on both sides of each boundary: 3,599,999 ms is still 59 whole minutes, and one
  // millisecond more is an hour. The negative age places the event an hour after now.
  const std::vector<Case> cases = {
      {0, "just now"},         {59'900, "just now"},   {60'000, "1m ago"},          {330'000, "5m ago"},
      {3'599'999, "59m ago"},  {3'600'000, "1h ago"},  {86'399'999, "23h ago"},    {-3'600'000, "just now"},
  };
  for (const auto& c : cases) {
    // The age is added in signed arithmetic and only the sum is cast back, so the negative age
    // moves now to before the event.
    EXPECT_EQ(formatEventTimestamp(kEvent, static_cast<std::uint64_t>(static_cast<std::int64_t>(kEvent) + c.ageMillis)),
              c.text)
        << c.ageMillis;
  }
  // Exactly 86,400 seconds is no longer below the day limit, so this is the first age to get the
  // weekday and time.
  const std::string dated = formatEventTimestamp(kEvent, kEvent + 86'400'000);
  // ICU may put a narrow no-break space before the day period.
  EXPECT_TRUE(dated == "Fri 3:07 PM" || dated == "Fri 3:07\u202FPM") << dated;
}

}  // namespace
}  // namespace halvern_ui
