// halvern/ui/tarnel/tarnel_view_texts.h
//
// What the Tarnel tab draws, as finished texts and colour tokens: the runtime summary's
// strip word and six cards, one session row, and the selected session's panel (header,
// totals, metadata lines, attributed processes and the root of its linked tree). Pure
// functions of the derived data; the view only lays them out.
//
//   auto summary = tarnel::runtimeSummary(*derived.tarnelEntity, derived, history);
//   auto row = tarnel::sessionRow(derived.sessionSummaries[0]);          // badges, pills, notice
//   auto panel = tarnel::detailPanel(session, processes, linkedEntitiesFor(session, snapshot));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/tarnel/tarnel_derived.h"

namespace halvern_ui::tarnel {

// One metric card: its texts, its sparkline's samples (oldest first) and its tone.
struct MetricCardTexts {
  std::string id;  // the title: stable across snapshots
  std::string title;
  std::string value;
  std::string subtitle;
  std::vector<double> samples;
  ColourToken tone = ColourToken::blue;
  friend bool operator==(const MetricCardTexts&, const MetricCardTexts&) = default;
};

// A badge or pill: its text in its colour.
struct TintedText {
  std::string text;
  ColourToken tone = ColourToken::secondary;
  friend bool operator==(const TintedText&, const TintedText&) = default;
};

struct RuntimeSummaryTexts {
  std::optional<std::string> healthWord;  // the strip's trailing text; none without the capability
  std::vector<MetricCardTexts> cards;  // CPU, Resident, Wakeups, Disk, Sessions, Build
  friend bool operator==(const RuntimeSummaryTexts&, const RuntimeSummaryTexts&) = default;
};

// "Configured", "Live", "Cached" or "Degraded".
[[nodiscard]] std::string healthWord(halvern_bindings::CapabilityHealth health);
// Per persisted snapshot of the newest 24, oldest first: how many of its entities are
// linked to a Tarnel session.
[[nodiscard]] std::vector<double> linkedEntityCounts(std::span<const SystemSnapshot> history);
// The Sessions card's samples are linkedEntityCounts of the history, passed in because they
// change only with it.
[[nodiscard]] RuntimeSummaryTexts runtimeSummary(const EntitySnapshot& tarnel, const TarnelDerived& derived,
                                                 std::vector<double> sessionsSamples);

struct SessionRowTexts {
  std::string id;
  std::string title;
  std::optional<std::string> provider;  // capitalised; none when empty
  std::optional<TintedText> statusBadge;
  bool approvalNeeded = false;
  std::optional<std::string> sessionBadge;  // the short session id
  std::optional<std::string> workspace;     // home-relative
  std::vector<TintedText> pills;
  std::optional<std::string> detail;        // none when empty
  bool showAttributionNotice = false;
  friend bool operator==(const SessionRowTexts&, const SessionRowTexts&) = default;
};

// The status with "-" as spaces, capitalised, in its status colour; none when empty.
[[nodiscard]] std::optional<TintedText> statusBadge(std::string_view status);
[[nodiscard]] SessionRowTexts sessionRow(const SessionSummary& session);

struct DetailLine {
  std::string label;
  std::string value;
  friend bool operator==(const DetailLine&, const DetailLine&) = default;
};

struct ProcessRowTexts {
  std::string id;
  std::string title;
  std::optional<std::string> pidText;  // "pid 42"
  std::string ownerName;
  std::vector<TintedText> pills;
  std::optional<std::string> cwd;     // home-relative; none when empty
  std::optional<std::string> detail;  // none when empty
  friend bool operator==(const ProcessRowTexts&, const ProcessRowTexts&) = default;
};

struct DetailPanelTexts {
  std::string title;
  std::optional<std::string> provider;  // "· Claude"
  std::optional<TintedText> statusBadge;
  std::vector<MetricCardTexts> totals;  // CPU, Resident, Wakeups, Disk
  std::vector<DetailLine> lines;
  std::vector<ProcessRowTexts> processes;
  // Into the linked entities: the first with the highest friction; none without any.
  std::optional<std::size_t> rootIndex;
  friend bool operator==(const DetailPanelTexts&, const DetailPanelTexts&) = default;
};

[[nodiscard]] std::vector<DetailLine> detailLines(const SessionSummary& session);
[[nodiscard]] ProcessRowTexts processRow(const SessionProcessSummary& process);
// linked: linkedEntitiesFor(session, snapshot), the tree's seeds.
[[nodiscard]] DetailPanelTexts detailPanel(const SessionSummary& session,
                                           std::span<const SessionProcessSummary> processes,
                                           std::span<const EntitySnapshot* const> linked);

}  // namespace halvern_ui::tarnel
