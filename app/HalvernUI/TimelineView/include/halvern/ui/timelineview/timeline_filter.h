// halvern/ui/timelineview/timeline_filter.h
//
// The Timeline page's pure rules: the severity filter and the category labels, the filter
// pass over a snapshot's timeline (newest first), the cache token that keys a pass, the
// categories the menu offers, the visible window's limits and the events' time texts.
//
//   auto events = buildFilteredTimelineEvents(snapshot.timeline, TimelineSeverityFilter::warningAndAbove,
//                                             std::nullopt, QStringLiteral("chrome"));
//   formatEventTimestamp(event.timestamp_millis, nowMillis);     // "5m ago"
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/capability.h"

namespace halvern_ui {

using TimelineEvent = halvern_model::TimelineEvent;
using TimelineCategory = halvern_model::TimelineCategory;
using TimelineSeverity = halvern_model::TimelineSeverity;
using TimelineEventList = std::vector<TimelineEvent>;

// The minimum severity shown; the cases in picker order.
enum class TimelineSeverityFilter { all, warningAndAbove, critical };

[[nodiscard]] std::span<const TimelineSeverityFilter> timelineSeverityFilters();
// "all", "warning+", "critical".
[[nodiscard]] std::string_view timelineSeverityRawValue(TimelineSeverityFilter filter);
// Exact: any other text is none.
[[nodiscard]] std::optional<TimelineSeverityFilter> timelineSeverityFromRawValue(std::string_view raw);
// "All", "Warning+", "Critical".
[[nodiscard]] std::string_view timelineSeverityLabel(TimelineSeverityFilter filter);
[[nodiscard]] bool timelineSeverityPasses(TimelineSeverityFilter filter, TimelineSeverity severity);

// "Lifecycle", "Friction", ...
[[nodiscard]] std::string_view timelineCategoryLabel(TimelineCategory category);
// The category whose label is label exactly.
[[nodiscard]] std::optional<TimelineCategory> timelineCategoryFromLabel(std::string_view label);

// The events that pass, newest (last) first. query is already trimmed and lower-cased;
// a plain substring of the lower-cased title, detail or present entity id.
[[nodiscard]] TimelineEventList buildFilteredTimelineEvents(const TimelineEventList& events,
                                                            TimelineSeverityFilter severity,
                                                            std::optional<TimelineCategory> category,
                                                            const QString& query);

// "count|first id|last id|severity|category or all|search lower-cased (not trimmed)".
[[nodiscard]] QString timelineFilterCacheToken(const TimelineEventList& timeline, TimelineSeverityFilter severity,
                                               std::optional<TimelineCategory> category,
                                               const QString& searchText);

// The timeline's distinct categories, by label.
[[nodiscard]] std::vector<TimelineCategory> sortedTimelineCategories(const TimelineEventList& timeline);

// The visible window: its first (and reset) size and one press of "Load older".
[[nodiscard]] constexpr int timelineWindowStep(bool safeMode) { return safeMode ? 100 : 200; }
[[nodiscard]] constexpr int timelineInitialLimit(bool safeMode) { return timelineWindowStep(safeMode); }
[[nodiscard]] int timelineLoadOlderLimit(int filteredCount, int limit, bool safeMode);
[[nodiscard]] int timelineVisibleCount(int filteredCount, int limit);

// "just now" under a minute (and for a time after now), "5m ago", "3h ago", then the
// local "EEE h:mm a".
[[nodiscard]] std::string formatEventTimestamp(std::uint64_t eventMillis, std::uint64_t nowMillis);

}  // namespace halvern_ui
