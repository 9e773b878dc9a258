// The diagnostics window's shared texts and its frame as values: durations and ages at
// their unit edges, the freshness lines, health-word colours, severities, file-style
// bytes, the section and filter tables, the query and the reload key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "halvern/ui/diagnostics/diagnostics_formatters.h"
#include "halvern/ui/diagnostics/diagnostics_sections.h"

namespace halvern_ui::diagnostics {
namespace {

using halvern_bindings::DiagnosticsLevel;
using halvern_bindings::DiagnosticsSubsystem;

// The present that the tests hand to each label, so an age is an exact difference and no real
// clock is read.
constexpr std::uint64_t kNow = 1'700'000'000'000;

TEST(DiagnosticsFormatters, DurationLabelAtItsUnitEdges) {
  // Values sit just below and exactly on each edge, because units are cut and not rounded: 59,999
  // ms is still "59s". From one hour on two units show, and hours do not roll over into days: 25 h
  // plus 61,000 ms is 25 h 1 min 1 s, which reads "25h 1m" with the second dropped.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0s"},          {59'999, "59s"},         {60'000, "1m"},
      {3'599'999, "59m"}, {3'600'000, "1h 0m"},    {5'400'000, "1h 30m"},
      {25 * 3'600'000ull + 61'000, "25h 1m"},
  };
  for (const auto& [millis, text] : cases) EXPECT_EQ(durationLabel(millis), text) << millis;
}

TEST(DiagnosticsFormatters, RelativeTimeLabelAtItsUnitEdges) {
  // The first number is the age, now minus time, so a negative one is a time in the future. That
  // reads "just now", while an age of exactly 0 reads "0s ago". Unlike durationLabel this label
  // keeps one unit only: 3,600,000 ms is "1h ago", without minutes, and days begin at 86,400,000.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-2000, "just now"},     {0, "0s ago"},           {59'999, "59s ago"},  {60'000, "1m ago"},
      {3'599'999, "59m ago"},  {3'600'000, "1h ago"},   {86'399'999, "23h ago"}, {86'400'000, "1d ago"},
  };
  for (const auto& [ago, text] : cases) {
    // The subtraction is done signed because an age may be negative: for -2000 the time becomes
    // kNow + 2000. The result is positive for each row, so the cast back to unsigned keeps its
    // value.
    EXPECT_EQ(relativeTimeLabel(static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) - ago), kNow), text) << ago;
  }
  // A time of 0 means that none was recorded. It must not be read as an age counted from the
  // epoch.
  EXPECT_EQ(relativeTimeLabel(0, kNow), "n/a") << "no time";
}

TEST(DiagnosticsFormatters, FreshnessBeforeAndAfterALoad) {
  // Without a date each label gives a sentence of its own and not an age; the view model joins the
  // two into its load status.
  EXPECT_EQ(diagnosticsFreshnessLabel(std::nullopt, kNow), "Diagnostics not loaded yet");
  EXPECT_EQ(sessionLogFreshnessLabel(std::nullopt, kNow), "Journal not analyzed yet");
  // A date with a fraction of a millisecond is cut to whole milliseconds.
  const Date fiveSecondsAgo{std::chrono::milliseconds(kNow - 5000) + std::chrono::microseconds(700)};
  // The true age is 4999.3 ms, which would be cut to "4s ago". With the date first cut to whole
  // milliseconds the age is exactly 5000 ms, so the label says 5s.
  EXPECT_EQ(diagnosticsFreshnessLabel(fiveSecondsAgo, kNow), "Diagnostics updated 5s ago");
  EXPECT_EQ(sessionLogFreshnessLabel(fiveSecondsAgo, kNow), "Journal analyzed 5s ago over last 6m");
  // A journal that cannot be read now, whether or not an analysis succeeded before.
  EXPECT_EQ(sessionLogFreshnessLabel(fiveSecondsAgo, kNow, true), "Journal unavailable");
  // The flag for an unreadable journal outranks the missing date, which would otherwise give
  // "Journal not analyzed yet".
  EXPECT_EQ(sessionLogFreshnessLabel(std::nullopt, kNow, true), "Journal unavailable");
  // A date before the epoch is held at 0, since a negative count turned into an unsigned number
  // would wrap to a huge one.
  EXPECT_EQ(dateMillis(Date{std::chrono::milliseconds(-5)}), 0u);
}

TEST(DiagnosticsFormatters, HealthWordsAndSeverities) {
  // Words must match exactly, in case and in spacing: "quiet" and "Quiet " get no colour. An empty
  // optional means that the word carries no status, which is also the answer for the plain
  // settings words "Enabled" and "Disabled".
  const std::pair<const char*, std::optional<Status>> words[] = {
      {"Clean", Status::success},   {"Live", Status::success},      {"Watch", Status::warning},
      {"Down", Status::warning},    {"Unknown", Status::warning},   {"Investigate", Status::error},
      {"Hot", Status::error},       {"Unavailable", Status::warning}, {"Disabled", std::nullopt},
      {"Enabled", std::nullopt},    {"Verified", Status::success},
      {"quiet", std::nullopt},
      {"Quiet ", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& [word, colour] : words) EXPECT_EQ(healthColor(word), colour) << word;

  EXPECT_EQ(severityLabel(OperatorSeverity::info), "Stable");
  EXPECT_EQ(severityLabel(OperatorSeverity::warning), "Watch");
  EXPECT_EQ(severityLabel(OperatorSeverity::critical), "Critical");
  // Info reads in the ready colour, not the success colour.
  EXPECT_EQ(severityStatus(OperatorSeverity::info), Status::ready);
  EXPECT_EQ(severityStatus(OperatorSeverity::warning), Status::warning);
  EXPECT_EQ(severityStatus(OperatorSeverity::critical), Status::error);
}

TEST(DiagnosticsFormatters, BytesInTheFileStyle) {
  // Units step by 1000, so 999 stays in bytes and 1000 is "1 KB". At most two decimals show, and
  // trailing zeros are dropped. GB is the largest unit, so the greatest signed value,
  // 9,223,372,036,854,775,807, reads "9223372036.85 GB". The last row lies beyond the signed range
  // and would come out negative if the count passed through a signed integer.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1'500'000, "1.5 MB"},
      {0, "0 bytes"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1'000'000'000, "1 GB"},
      // The whole unsigned range.
      {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "9223372036.85 GB"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073.71 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(diagnosticsByteText(bytes), text) << bytes;
}

TEST(DiagnosticsSections, TablesOfSectionsFiltersAndSubsystems) {
  std::vector<std::string> raw;
  // Each section goes to its raw value and back, so two sections that shared a raw value would
  // fail here.
  for (const auto section : kDiagnosticsSections) {
    raw.emplace_back(diagnosticsSectionInfo(section).rawValue);
    EXPECT_EQ(diagnosticsSectionFromRawValue(raw.back()), section);
  }
  // This pins both the spelling and the order of the table. The same strings are passed to
  // setSelectedSection and appear in the reload key, so renaming one affects more than this list.
  EXPECT_EQ(raw, (std::vector<std::string>{"health", "mcp", "uiPayloads", "memory", "eventStream"}));
  EXPECT_EQ(diagnosticsSectionInfo(DiagnosticsSection::memory).subtitle,
            "Halvern self-memory and smaps attribution.");
  EXPECT_EQ(diagnosticsSectionInfo(DiagnosticsSection::uiPayloads).title, "UI Payloads");
  // The lookup is case-sensitive, and an unknown text gives an empty result, not a default
  // section.
  EXPECT_FALSE(diagnosticsSectionFromRawValue("Health"));

  EXPECT_EQ(levelFilterLabel(DiagnosticsLevelFilter::all), "All");
  EXPECT_EQ(levelFilterLabel(DiagnosticsLevelFilter::error), "Error");
  // The filter is a lower bound, not an exact level: "all" sends no bound, and Warn lets Error
  // through as well.
  EXPECT_EQ(minimumLevel(DiagnosticsLevelFilter::all), std::nullopt);
  EXPECT_EQ(minimumLevel(DiagnosticsLevelFilter::warn), DiagnosticsLevel::Warn);
  EXPECT_EQ(minimumLevel(DiagnosticsLevelFilter::error), DiagnosticsLevel::Error);

  // Adapter labels carry a dotted prefix. The same label ends the reload key when a subsystem is
  // chosen.
  EXPECT_EQ(subsystemLabel(DiagnosticsSubsystem::AdapterVsCode), "adapter.vscode");
  EXPECT_EQ(subsystemLabel(DiagnosticsSubsystem::AdapterChromium), "adapter.chromium");
  EXPECT_EQ(subsystemLabel(DiagnosticsSubsystem::Gpu), "gpu");
}

TEST(DiagnosticsSections, TheQueryEveryLoadSends) {
  DiagnosticsQueryInputs inputs;
  auto query = currentQuery(inputs);
  EXPECT_EQ(query.limit, 500u);
  EXPECT_FALSE(query.minimum_level);
  EXPECT_FALSE(query.subsystem);
  EXPECT_FALSE(query.search);
  // Event loads leave this field unset. The view model tests rely on that to tell them from the
  // health section's second query.
  EXPECT_FALSE(query.since_millis);
  EXPECT_TRUE(query.include_persisted);

  // Blank texts send no search, whatever their white space; others go as typed.
  for (const char* blank : {"   ", "\t\n ", "\xC2\xA0\xE2\x80\x83", "\xE2\x80\xA8"}) {
    // Some of these blanks are multi-byte UTF-8 text, so a check for ASCII white space alone would
    // send them as a search.
    inputs.debouncedSearchText = blank;
    EXPECT_FALSE(currentQuery(inputs).search) << blank;
  }
  inputs.debouncedSearchText = "  cpu ";
  inputs.levelFilter = DiagnosticsLevelFilter::warn;
  inputs.subsystemFilter = DiagnosticsSubsystem::History;
  inputs.includePersisted = false;
  query = currentQuery(inputs);
  // White space is looked at only to decide whether the text is blank; the padding itself reaches
  // the engine.
  EXPECT_EQ(query.search, "  cpu ");
  EXPECT_EQ(query.minimum_level, DiagnosticsLevel::Warn);
  EXPECT_EQ(query.subsystem, DiagnosticsSubsystem::History);
  EXPECT_FALSE(query.include_persisted);
}

TEST(DiagnosticsSections, TheReloadKey) {
  DiagnosticsQueryInputs inputs;
  // The fields are, in order: visible, section, live, persisted, search, level, subsystem. The
  // empty search leaves two dashes side by side, and no chosen subsystem is written as "all".
  EXPECT_EQ(reloadKey(inputs), "false-health-true-true--all-all");
  inputs.isVisible = true;
  inputs.selectedSection = DiagnosticsSection::eventStream;
  inputs.isLive = false;
  inputs.debouncedSearchText = " a-b";
  inputs.levelFilter = DiagnosticsLevelFilter::error;
  inputs.subsystemFilter = DiagnosticsSubsystem::AdapterTarnel;
  // The search text goes in as typed, with its leading space and its own dash. The fourth field is
  // still "true" because includePersisted was left at its default.
  EXPECT_EQ(reloadKey(inputs), "true-eventStream-false-true- a-b-error-adapter.tarnel");
}

}  // namespace
}  // namespace halvern_ui::diagnostics
