/*
 * Picks, orders and labels the events the Timeline page shows, with functions that keep no state
 * of their own. The filter pass reads a timeline stored oldest first and returns the matching
 * events newest first; severity, category and search text must all agree. The cache token puts the
 * same inputs into one string, so a caller can tell whether an earlier pass still stands. The
 * limit functions then decide how much of the result is on view, and the label and raw value
 * functions translate between the enums and the texts used to pick them.
 */
#include "halvern/ui/timelineview/timeline_filter.h"

#include <algorithm>
#include <array>

#include "halvern/ui/datetexts/local_date_texts.h"

namespace halvern_ui {
namespace {

// Both the order in which the choices are offered and the list that raw values are looked up in. A
// filter left out here could neither be offered nor be parsed.
constexpr std::array kSeverityFilters{TimelineSeverityFilter::all, TimelineSeverityFilter::warningAndAbove,
                                      TimelineSeverityFilter::critical};
constexpr std::array kCategories{TimelineCategory::Lifecycle, TimelineCategory::Friction, TimelineCategory::Host,
                                 TimelineCategory::Thermal,   TimelineCategory::Anomaly,  TimelineCategory::Network,
                                 TimelineCategory::Regression};
// Bounds the memory set aside up front, not the result: for 10,000 events the pass reserves 256
// places and grows further only if more of them match.
constexpr std::size_t kReserveCap = 256;

QString lowered(const std::string& text) { return QString::fromStdString(text).toLower(); }

}  // namespace

std::span<const TimelineSeverityFilter> timelineSeverityFilters() { return kSeverityFilters; }

std::string_view timelineSeverityRawValue(TimelineSeverityFilter filter) {
  switch (filter) {
    case TimelineSeverityFilter::all: return "all";
    case TimelineSeverityFilter::warningAndAbove: return "warning+";
    case TimelineSeverityFilter::critical: return "critical";
  }
  return "all";
}

// The match is exact, capitals included: "warning+" gives warningAndAbove, while "Warning+", which
// is the label, gives nothing.
std::optional<TimelineSeverityFilter> timelineSeverityFromRawValue(std::string_view raw) {
  for (const auto filter : kSeverityFilters) {
    if (timelineSeverityRawValue(filter) == raw) return filter;
  }
  return std::nullopt;
}

std::string_view timelineSeverityLabel(TimelineSeverityFilter filter) {
  switch (filter) {
    case TimelineSeverityFilter::all: return "All";
    case TimelineSeverityFilter::warningAndAbove: return "Warning+";
    case TimelineSeverityFilter::critical: return "Critical";
  }
  return "All";
}

bool timelineSeverityPasses(TimelineSeverityFilter filter, TimelineSeverity severity) {
  switch (filter) {
    case TimelineSeverityFilter::all: return true;
    case TimelineSeverityFilter::warningAndAbove:
      return severity == TimelineSeverity::Warning || severity == TimelineSeverity::Critical;
    case TimelineSeverityFilter::critical: return severity == TimelineSeverity::Critical;
  }
  return true;
}

std::string_view timelineCategoryLabel(TimelineCategory category) {
  switch (category) {
    case TimelineCategory::Lifecycle: return "Lifecycle";
    case TimelineCategory::Friction: return "Friction";
    case TimelineCategory::Host: return "Host";
    case TimelineCategory::Thermal: return "Thermal";
    case TimelineCategory::Anomaly: return "Anomaly";
    case TimelineCategory::Network: return "Network";
    case TimelineCategory::Regression: return "Regression";
  }
  return "Lifecycle";
}

std::optional<TimelineCategory> timelineCategoryFromLabel(std::string_view label) {
  for (const auto category : kCategories) {
    if (timelineCategoryLabel(category) == label) return category;
  }
  return std::nullopt;
}

// The query has to arrive lower-cased and trimmed. Only the event's texts are lowered here, so a
// query of "Chrome" would match nothing, and blanks around it would have to occur in the text. An
// empty query lets everything through.
TimelineEventList buildFilteredTimelineEvents(const TimelineEventList& events, TimelineSeverityFilter severity,
                                              std::optional<TimelineCategory> category, const QString& query) {
  TimelineEventList out;
  out.reserve(std::min(events.size(), kReserveCap));
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const TimelineEvent& event = *it;
    if (!timelineSeverityPasses(severity, event.severity)) continue;
    if (category && event.category != *category) continue;
    if (!query.isEmpty()) {
      const bool hit = lowered(event.title).contains(query) || lowered(event.detail).contains(query) ||
                       (event.entity_id && lowered(*event.entity_id).contains(query));
      if (!hit) continue;
    }
    out.push_back(event);
  }
  return out;
}

// The timeline is represented by its size and the ids at its two ends, which avoids walking it. 42
// events from a to b with warning+, no category and the search "Chrome " give
// "42|a|b|warning+|all|chrome ".
QString timelineFilterCacheToken(const TimelineEventList& timeline, TimelineSeverityFilter severity,
                                 std::optional<TimelineCategory> category, const QString& searchText) {
  const auto text = [](std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
  };
  QString token = QString::number(timeline.size());
  token += u'|';
  if (!timeline.empty()) token += QString::fromStdString(timeline.front().id);
  token += u'|';
  if (!timeline.empty()) token += QString::fromStdString(timeline.back().id);
  token += u'|';
  token += text(timelineSeverityRawValue(severity));
  token += u'|';
  token += category ? text(timelineCategoryLabel(*category)) : QStringLiteral("all");
  token += u'|';
  token += searchText.toLower();
  return token;
}

std::vector<TimelineCategory> sortedTimelineCategories(const TimelineEventList& timeline) {
  std::vector<TimelineCategory> out;
  for (const auto& event : timeline) {
    // A linear search is enough, since out never holds more entries than there are distinct
    // categories.
    if (std::find(out.begin(), out.end(), event.category) == out.end()) out.push_back(event.category);
  }
  std::stable_sort(out.begin(), out.end(), [](TimelineCategory a, TimelineCategory b) {
    return timelineCategoryLabel(a) < timelineCategoryLabel(b);
  });
  return out;
}

// The window grows by one step but not past the events there are: outside safe mode 450 events and
// a limit of 200 give 400, and in safe mode 110 events and a limit of 100 give 110.
int timelineLoadOlderLimit(int filteredCount, int limit, bool safeMode) {
  return std::min(filteredCount, limit + timelineWindowStep(safeMode));
}

int timelineVisibleCount(int filteredCount, int limit) { return std::max(0, std::min(filteredCount, limit)); }

std::string formatEventTimestamp(std::uint64_t eventMillis, std::uint64_t nowMillis) {
  // Signed, so an event stamped after now reads as just now.
  const double seconds = (static_cast<double>(nowMillis) - static_cast<double>(eventMillis)) / 1000.0;
  if (seconds < 60) return "just now";
  // The cast drops the fraction, so 330 seconds, or 5.5 minutes, reads "5m ago".
  if (seconds < 3600) return std::to_string(static_cast<std::int64_t>(seconds / 60)) + "m ago";
  if (seconds < 86400) return std::to_string(static_cast<std::int64_t>(seconds / 3600)) + "h ago";
  return LocalDateTexts::pattern(eventMillis, "EEE h:mm a");
}

}  // namespace halvern_ui
