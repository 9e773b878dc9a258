// halvern/ui/persistencescanner/persistence_scanner_cards.h
//
// What the scanner's summary strip, controls, rows and an expanded row's cards show, as
// data: pure functions of the report, an item, its runtime matches, the view state and
// the application state's few values they read. The QML only lays these out.
//
//   auto cards = summaryCards(report, content);           // six, in the strip's order
//   auto header = rowHeader(item, matches, changed);
//   auto detail = expandedCards(item, matches, inspections, loading);
//   clipboard << diagnosticText(item, matches);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/persistencescanner/persistence_scanner_logic.h"
#include "halvern/ui/reports/process_inspection_reports.h"

namespace halvern_ui::persistence {

// Exactly "deep"; any other mode is a fast scan.
[[nodiscard]] bool isDeepScan(std::string_view scanMode);

struct PersistenceSummaryCard {
  std::string title;
  std::string value;
  std::string detail;
  ColourToken tone = ColourToken::secondary;
  friend bool operator==(const PersistenceSummaryCard&, const PersistenceSummaryCard&) = default;
};

// The six cards over every item of the report (the content's strip counts).
[[nodiscard]] std::vector<PersistenceSummaryCard> summaryCards(const PersistenceScanReportModel& report,
                                                               const PersistenceScannerContent& content);

struct PersistenceFilterSegment {
  PersistenceFilter filter;
  std::string_view label;
};
// One per filter, in declaration order.
[[nodiscard]] const std::vector<PersistenceFilterSegment>& filterSegments();

struct PersistenceControlsState {
  bool scanButtonsEnabled = true;
  bool showsSpinner = false;
  // Empty before the first completed scan.
  std::string scannedText;
  bool showsFilterPicker = false;
  int searchFieldMaxWidth = 520;
  std::string footnote;
  friend bool operator==(const PersistenceControlsState&, const PersistenceControlsState&) = default;
};

// completedAtMillis: the last completed scan, milliseconds since the epoch.
[[nodiscard]] PersistenceControlsState controlsState(std::string_view scanMode, PersistenceSection section,
                                                     bool loading, std::optional<std::int64_t> completedAtMillis);

struct PersistenceChip {
  std::string text;
  ColourToken colour = ColourToken::secondary;
  friend bool operator==(const PersistenceChip&, const PersistenceChip&) = default;
};

// "Danger", "Warning", "Review", else "Expected".
[[nodiscard]] std::string_view riskLabel(std::string_view riskLevel);

struct PersistenceRowColumn {
  std::string title;
  std::string value;
  friend bool operator==(const PersistenceRowColumn&, const PersistenceRowColumn&) = default;
};

struct PersistenceRowHeader {
  std::vector<PersistenceChip> chips;  // risk, then active, then changed
  std::string title;
  std::string targetLine;
  std::vector<PersistenceRowColumn> columns;  // Source, Owner, Runtime, Target
  ColourToken riskTone = ColourToken::secondary;
  friend bool operator==(const PersistenceRowHeader&, const PersistenceRowHeader&) = default;
};

[[nodiscard]] PersistenceRowHeader rowHeader(const PersistenceItemModel& item, const PersistenceMatches& matches,
                                             bool changed);

// The button actions of the cards.
enum class PersistenceCardAction : std::uint8_t {
  revealSource,
  inspectProcess,
  deepAudit,
  loadDetails,
  revealTarget,
  openSource,
  copyDiagnostic,
  focusInMonitor,
};
[[nodiscard]] std::string_view rawValue(PersistenceCardAction action);
[[nodiscard]] std::optional<PersistenceCardAction> cardActionFromRawValue(std::string_view raw);

// One entry of a card's stack: a labelled value, a note, or a button.
struct PersistenceCardEntry {
  enum class Kind : std::uint8_t { line, note, button } kind = Kind::line;
  std::string label;  // the line's label, the note's text or the button's title
  std::string value;  // lines only
  bool monospaced = false;
  PersistenceCardAction action = PersistenceCardAction::copyDiagnostic;  // buttons only
  bool enabled = true;                                                    // buttons only
  friend bool operator==(const PersistenceCardEntry&, const PersistenceCardEntry&) = default;
};

struct PersistenceDetailCard {
  std::string title;
  std::string symbol;
  std::vector<PersistenceCardEntry> entries;
  friend bool operator==(const PersistenceDetailCard&, const PersistenceDetailCard&) = default;
};

using PersistenceInspections = std::map<std::uint32_t, ProcessInspectionReportModel>;

// Only a path that starts at the root reaches the file manager or a handler; a cron
// entry's source or its command line does not.
[[nodiscard]] bool isRevealablePath(std::string_view path);
// program, else path.
[[nodiscard]] const std::string& revealTargetPath(const PersistenceItemModel& item);

// Identity, Persistence Source, Runtime Impact, Package verification, Children, Actions. loading
// disables the card's deep audit as it does the controls' scan buttons.
[[nodiscard]] std::vector<PersistenceDetailCard> expandedCards(const PersistenceItemModel& item,
                                                               const PersistenceMatches& matches,
                                                               const PersistenceInspections& inspections,
                                                               bool loading = false);

// Twelve lines joined by "\n", none after the last; only the report's fields.
[[nodiscard]] std::string diagnosticText(const PersistenceItemModel& item, const PersistenceMatches& matches);

}  // namespace halvern_ui::persistence
