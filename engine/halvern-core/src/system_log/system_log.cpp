// Classification of system-log entries into markers, and the one-shot ingest that
// records the new ones.
#include "halvern/core/system_log/system_log.h"

#include <algorithm>
#include <span>
#include <utility>

#include "halvern/model/json_reader.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/text.h"
#include "halvern/time/time.h"

namespace halvern_core::system_log {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;

// Routine messages that name a marker's phrase without being one.
constexpr std::array<std::string_view, 4> kRoutinePhrases{
    "polling for the states of screen", "reachability status",
    "current thermal pressure level=0", "current thermal pressure level = 0"};

// One kind of marker and the phrases (lowercase) that make an entry one. The first
// phrases of each kind are those other systems log; the rest are Linux's: the kernel,
// systemd-sleep, the service manager and power-profiles-daemon.
struct MarkerRule {
  // Matched as plain substrings of the lowercased message, so a phrase with a capital letter would
  // never match.
  std::span<const std::string_view> phrases;
  // last_persisted_system_marker_millis looks earlier markers up by the types in
  // kSystemMarkerEventTypes; a type absent from that list would not move the resume point.
  std::string_view event_type;
  std::string_view message;
  // classify_system_marker compares this text with "panic" and "thermal" to choose the level, so
  // renaming either here must be matched there.
  std::string_view category;
};

constexpr std::array<std::string_view, 6> kPanicPhrases{
    "panic(cpu", "userspace watchdog timeout",
    "kernel panic - not syncing", "soft lockup", "hard lockup", "watchdog timeout"};
constexpr std::array<std::string_view, 6> kWakePhrases{
    "wake reason", "wake from", "darkwake",
    "returned from sleep state", "pm: suspend exit", "waking up from system sleep state"};
constexpr std::array<std::string_view, 4> kSleepPhrases{
    "entering sleep state", "previous sleep cause",
    "pm: suspend entry", "pm: hibernation entry"};
constexpr std::array<std::string_view, 4> kThermalPhrases{
    "thermal pressure",
    "temperature above threshold", "critical temperature reached", "speed normal"};
// These have no level test of their own, so both entering and leaving the mode give an Info
// marker.
constexpr std::array<std::string_view, 2> kPowerPhrases{"low power mode", "power-saver"};

// Matched at the start of the message instead of anywhere in it, since the text after the colon is
// kept as the cause.
constexpr std::string_view kShutdownPrefix = "previous shutdown cause:";

// The order decides: the first rule with a matching phrase wins. A message holding both "wake
// from" and "low power mode" becomes a wake marker, because the wake rule comes earlier.
const std::array<MarkerRule, 5> kRules{{
    {kPanicPhrases, "system-panic-marker",
     "Observed a panic or watchdog marker in the recent system log.", "panic"},
    {kWakePhrases, "system-wake-marker", "Observed a recent system wake marker.", "wake"},
    {kSleepPhrases, "system-sleep-marker", "Observed a recent system sleep marker.", "sleep"},
    {kThermalPhrases, "system-thermal-marker", "Observed a recent thermal pressure marker.",
     "thermal"},
    {kPowerPhrases, "system-power-marker", "Observed a recent power-state marker.", "power"},
}};

bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// Changes A to Z alone and leaves other bytes as they are, so the result has the same length and
// offsets as the input and does not depend on the locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Digits only, exactly width of them.
std::optional<int> fixed_digits(std::string_view text, std::size_t at, std::size_t width) {
  // A text that ends early gives nullopt here, which lets the caller ask for fixed positions
  // without measuring the text first.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, since it indexes the table; parse_log_timestamp_millis tests the month
  // before it calls this.
  return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the civil date (negative before it).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so January and February belong to the year before and a leap day
  // falls at the end of its year.
  y -= m <= 2;
  // Rounds down for negative years too: January of year 0 gives y = -1, and (-1 - 399) / 400 is
  // era -1, which keeps yoe in 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and
  // doe 135080; 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::expected<std::vector<UnifiedLogEntry>, std::string> read_unified_log_entries(
    std::string_view json) {
  return halvern_model::from_json_text<std::vector<UnifiedLogEntry>>(
      json, halvern_model::RecordForms::ObjectsOnly);
}

// Accepts one fixed layout, such as "2024-01-01 00:30:00.5+0100", and gives UTC milliseconds since
// 1970. A missing fraction or offset, or text after the offset, gives nullopt.
std::optional<std::uint64_t> parse_log_timestamp_millis(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  const auto year = fixed_digits(text, 0, 4);
  const auto month = fixed_digits(text, 5, 2);
  const auto day = fixed_digits(text, 8, 2);
  const auto hour = fixed_digits(text, 11, 2);
  const auto minute = fixed_digits(text, 14, 2);
  const auto second = fixed_digits(text, 17, 2);
  // Has to come before the separator tests: a parsed second proves that the text has at least 19
  // characters, so the indexes below are in range.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  // The month is tested before days_in_month is called with it; the short-circuit keeps a month of
  // 0 or 13 from reaching the table.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) ||
      *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  // .F+HHMM
  std::size_t at = 19;
  if (at >= text.size() || text[at] != '.') return std::nullopt;
  ++at;
  const std::size_t fraction_start = at;
  std::int64_t millis_part = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Digits after the third are consumed but dropped, so ".123456" gives 123 and a long fraction
    // cannot overflow the value.
    if (at - fraction_start < 3) millis_part = millis_part * 10 + (text[at] - '0');
    ++at;
  }
  const std::size_t fraction_digits = at - fraction_start;
  if (fraction_digits == 0) return std::nullopt;
  // Scales a short fraction up to milliseconds: ".5" is read as 5 and becomes 500.
  for (std::size_t i = fraction_digits; i < 3; ++i) millis_part *= 10;
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
  const int sign = text[at] == '+' ? 1 : -1;
  const auto offset_hours = fixed_digits(text, at + 1, 2);
  const auto offset_minutes = fixed_digits(text, at + 3, 2);
  if (!offset_hours || !offset_minutes || *offset_minutes > 59 || at + 5 != text.size()) {
    return std::nullopt;
  }

  const std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month),
                                            static_cast<unsigned>(*day));
  const std::int64_t local_seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second;
  const std::int64_t offset_seconds = sign * (*offset_hours * 3600 + *offset_minutes * 60);
  // An offset east of UTC is subtracted: 00:30 at +0100 is 23:30 UTC on the day before.
  const std::int64_t millis = (local_seconds - offset_seconds) * 1000 + millis_part;
  // The result is unsigned, so a moment before 1970 in UTC is refused instead of wrapping to a
  // huge value.
  if (millis < 0) return std::nullopt;
  return static_cast<std::uint64_t>(millis);
}

// Expects lowercased text. Any sign of a normal state gives Info; other thermal messages, such as
// "critical temperature reached", give Warn.
DiagnosticsLevel thermal_marker_level(std::string_view lowercased_message) {
  constexpr std::array<std::string_view, 4> kNormal{"level=0", "level = 0", "nominal",
                                                    "speed normal"};
  return contains_any(lowercased_message, kNormal) ? DiagnosticsLevel::Info
                                                   : DiagnosticsLevel::Warn;
}

// Takes the entry by value so that the message can be moved into the marker's detail at the end.
// An entry without a message or a readable timestamp gives no marker.
std::optional<SystemMarker> classify_system_marker(UnifiedLogEntry entry) {
  if (!entry.timestamp || !entry.event_message) return std::nullopt;
  const auto millis = parse_log_timestamp_millis(*entry.timestamp);
  if (!millis) return std::nullopt;
  const std::string lowered = lower_ascii(*entry.event_message);
  // Comes before the rules because these messages contain their phrases: "current thermal pressure
  // level=0" would otherwise match "thermal pressure".
  if (contains_any(lowered, kRoutinePhrases)) return std::nullopt;

  SystemMarker marker;
  marker.timestamp_millis = *millis;
  marker.level = DiagnosticsLevel::Info;
  std::string_view leading = lowered;
  while (!leading.empty() && halvern_platform::is_space(leading.front())) leading.remove_prefix(1);
  if (leading.starts_with(kShutdownPrefix)) {
    const std::string& logged = *entry.event_message;
    // Searches the original text so that the cause keeps its case. The prefix has its colon at its
    // end, so the first colon found is that one: "Previous shutdown cause: 5" gives "5".
    const auto colon = logged.find(':');
    const std::string_view cause =
        halvern_platform::trim(std::string_view(logged).substr(colon + 1));
    marker.event_type = "system-previous-shutdown-cause";
    marker.message = "Observed a previous shutdown cause marker in the recent system log.";
    marker.category = "shutdown";
    // An empty cause is recorded as "unknown", so the key still has a value after its colon.
    marker.marker_key =
        "previous-shutdown-cause:" + std::string(cause.empty() ? "unknown" : cause);
  } else {
    const auto rule = std::find_if(kRules.begin(), kRules.end(), [&](const MarkerRule& r) {
      return contains_any(lowered, r.phrases);
    });
    if (rule == kRules.end()) return std::nullopt;
    marker.event_type = rule->event_type;
    marker.message = rule->message;
    marker.category = rule->category;
    if (rule->category == "panic") marker.level = DiagnosticsLevel::Warn;
    if (rule->category == "thermal") marker.level = thermal_marker_level(lowered);
  }
  // Moved last, since the shutdown branch reads the message through a view into it.
  marker.detail = std::move(*entry.event_message);
  return marker;
}

std::optional<std::uint64_t> last_persisted_system_marker_millis(
    const halvern_diagnostics::DiagnosticsStore& store) {
  std::optional<std::uint64_t> newest;
  for (const auto& event : store.events_of_types(kSystemMarkerEventTypes)) {
    if (!newest || event.timestamp_millis > *newest) newest = event.timestamp_millis;
  }
  return newest;
}

// Resumes at the newest stored marker. With none stored, it starts one window before now, and the
// saturating subtraction stops at 0 when the clock reads less than the window.
std::uint64_t system_log_since_millis(const halvern_diagnostics::DiagnosticsStore& store) {
  if (auto newest = last_persisted_system_marker_millis(store)) return *newest;
  return halvern_platform::saturating_sub(halvern_time::now_millis(), kSystemLogWindowMillis);
}

// Reads, filters, sorts and then emits, so that nothing is stored while the source is still being
// read. A caller ends the run by clearing running or changing generation.
IngestOutcome ingest_recent_system_markers(const halvern_diagnostics::DiagnosticsStore& store,
                                           const std::atomic<bool>& running,
                                           const std::atomic<std::uint64_t>& generation,
                                           std::uint64_t expected_generation,
                                           std::uint64_t since_millis, SystemLogSource& source,
                                           const IngestLimits& limits) {
  IngestOutcome outcome;
  const auto still_current = [&] {
    return running.load(std::memory_order_acquire) &&
           generation.load(std::memory_order_acquire) == expected_generation;
  };
  if (!still_current()) {
    outcome.stopped = true;
    return outcome;
  }

  // Never reaches back further than one window, even when the newest stored marker is older than
  // that.
  const std::uint64_t start = std::max(
      since_millis, halvern_platform::saturating_sub(halvern_time::now_millis(),
                                                     kSystemLogWindowMillis));
  const halvern_platform::Clock& clock =
      limits.clock ? *limits.clock : halvern_platform::system_clock();
  // The deadline is measured on the monotonic clock, so a change of the wall clock neither
  // shortens nor extends the read.
  const auto started = clock.monotonic();
  std::vector<SystemMarker> markers;
  std::optional<std::uint64_t> last_entry_millis;
  auto read = source.read_entries(start, [&](UnifiedLogEntry entry) {
    if (!still_current()) {
      outcome.stopped = true;
      return false;
    }
    outcome.entries_read = halvern_platform::saturating_increment(outcome.entries_read);
    if (entry.timestamp) last_entry_millis = parse_log_timestamp_millis(*entry.timestamp);
    // Strictly newer than since_millis: that is the time of the newest stored marker when the
    // store supplied it, and an equal time would record that marker again.
    if (auto marker = classify_system_marker(std::move(entry));
        marker && marker->timestamp_millis > since_millis) {
      markers.push_back(std::move(*marker));
    }
    // Tested after the entry has been handled, so the entry that reaches a limit still counts and
    // its marker is still collected.
    if (outcome.entries_read >= limits.max_entries ||
        clock.monotonic() - started >= limits.deadline) {
      outcome.cut_short = true;
      return false;
    }
    return true;
  });
  // A source error does not end the ingest: markers gathered before it are still recorded, and the
  // error travels in the outcome.
  if (!read) outcome.source_error = std::move(read.error());
  if (outcome.stopped) return outcome;

  // Ascending order matters beyond tidiness: if the emitting below is stopped halfway, what is
  // left is not older than the newest stored marker. Stable sorting keeps read order within a
  // millisecond.
  std::stable_sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) {
    return a.timestamp_millis < b.timestamp_millis;
  });
  // unique compares neighbours, so it depends on the sort above. The same message at another time
  // is a separate marker and stays.
  markers.erase(std::unique(markers.begin(), markers.end(),
                            [](const SystemMarker& a, const SystemMarker& b) {
                              return a.timestamp_millis == b.timestamp_millis &&
                                     a.event_type == b.event_type && a.detail == b.detail;
                            }),
                markers.end());
  // A read that ended early (cut short or failed) may have left entries of its last
  // millisecond unread; the markers of that millisecond wait for the next start, which
  // continues after the newest marker recorded here and so reads them all.
  if ((outcome.cut_short || outcome.source_error) && last_entry_millis) {
    // If the last entry read was at 5000, a marker at 4999 is recorded now and one at 5000 is held
    // back.
    std::erase_if(markers, [&](const SystemMarker& m) {
      return m.timestamp_millis >= *last_entry_millis;
    });
  }

  for (auto& marker : markers) {
    // Asked again before each emit, because the engine may stop or move to a new generation
    // meanwhile. Markers already emitted stay stored and counted in markers_recorded.
    if (!still_current()) {
      outcome.stopped = true;
      return outcome;
    }
    auto builder = DiagnosticsEvent::builder(marker.level, DiagnosticsSubsystem::Engine,
                                             marker.event_type, marker.message)
                       .timestamp_millis(marker.timestamp_millis)
                       .field("category", marker.category)
                       .field("detail", marker.detail);
    // The key is set for shutdown causes alone; other markers are stored without this field.
    if (marker.marker_key) builder.field("marker_key", *marker.marker_key);
    store.emit(std::move(builder).build());
    ++outcome.markers_recorded;
  }
  return outcome;
}

}  // namespace halvern_core::system_log
