// halvern/ui/operatorpanel/operator_panel_sections.h
//
// What the operator panel's read-only sections show, as plain values: the entity's
// network connections and executable reputation, the inspection of one pid with its
// metadata blocks, the filtered open files and sockets, the resource-holder lookup and
// a sample's header. Everything here is outside data shown as text; nothing is started.
//
//   auto section = connectionRows(entity.network_connections);   // 12 rows, "+N more"
//   auto content = inspectionContent(report);                    // labels as this machine names them
//   auto lookup = holderLookupRequest(u8":443", true);           // port 443
//   localPort("TCP 127.0.0.1:8080->10.0.0.2:443 (ESTABLISHED)"); // 8080
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/operatorpanel/process_operator_panel.h"
#include "halvern/ui/reports/process_inspection_reports.h"

namespace halvern_ui {

// How many rows the sections show at most.
inline constexpr std::size_t kConnectionRowLimit = 12;
inline constexpr std::size_t kOpenResourceRowLimit = 40;
inline constexpr std::size_t kHolderRowLimit = 12;
inline constexpr std::size_t kSampleStackLimit = 4;

// A colour by role; the view maps it to its token.
enum class SectionTone : std::uint8_t { secondary, warning, error, ready, orange };

struct SectionMetric {
  std::string title;
  std::string value;
  friend bool operator==(const SectionMetric&, const SectionMetric&) = default;
};

struct SectionStatusLine {
  std::string symbol;
  SectionTone tone = SectionTone::secondary;
  std::string text;
  friend bool operator==(const SectionStatusLine&, const SectionStatusLine&) = default;
};

// Network connections.
struct ConnectionRow {
  std::string protocol;  // "—" when the connection names none
  std::string endpoint;  // remote, else local
  std::string state;
};
struct ConnectionsSection {
  std::string detail;  // the count of all connections
  std::vector<ConnectionRow> rows;
  std::optional<std::string> more;  // "+N more" past the first 12
};
[[nodiscard]] ConnectionsSection connectionRows(const std::vector<halvern_bindings::NetworkConnection>& connections);

// Reputation.
struct ReputationSection {
  std::string verdict;  // "clean", "suspicious", "malicious", "unknown"
  std::vector<SectionMetric> cells;
  std::optional<SectionStatusLine> status;
  std::optional<std::string> link;  // only the reputation service's own https page
};
[[nodiscard]] ReputationSection reputationSection(const halvern_bindings::BinaryReputation& reputation);
// Malicious and suspicious together, in 64 bits so two large counts cannot wrap.
[[nodiscard]] std::uint64_t flaggedCount(const halvern_bindings::BinaryReputation& reputation);
// An https URL on virustotal.com or www.virustotal.com, the form the engine writes.
[[nodiscard]] bool isReputationLink(std::string_view url);

// Inspection content.
struct SectionBlock {
  std::string title;
  std::string detail;
  std::vector<SectionMetric> cells;
  std::vector<SectionMetric> extraMetrics;  // one per line under the grid
  std::vector<SectionStatusLine> lines;
  std::optional<std::string> monospace;
};
struct EnvironmentSection {
  enum class Mode : std::uint8_t { nothing, group, note };
  Mode mode = Mode::nothing;
  std::string detail;  // the group's header detail
  std::vector<ProcessEnvVarModel> variables;
  std::optional<SectionStatusLine> note;
};
struct LibraryRow {
  std::string symbol;
  SectionTone tone = SectionTone::secondary;
  std::string name;
  std::string path;
  bool injected = false;
};
struct LibrarySection {
  std::string detail;
  std::vector<LibraryRow> rows;
};
struct InspectionContent {
  std::string detail;  // "alive" or "not visible"
  std::vector<SectionMetric> cells;
  std::optional<std::string> commandLine;
  std::optional<SectionBlock> bundle;
  std::optional<SectionBlock> signature;
  std::optional<std::vector<std::string>> capabilities;
  std::optional<SectionBlock> startup;
  EnvironmentSection environment;
  std::optional<LibrarySection> libraries;
  std::vector<SectionStatusLine> safetyNotes;
};
[[nodiscard]] std::vector<SectionMetric> inspectionCells(const ProcessInspectionReportModel& report);
[[nodiscard]] std::optional<SectionBlock> bundleBlock(const ProcessInspectionReportModel& report);
[[nodiscard]] std::optional<SectionBlock> signatureBlock(const ProcessInspectionReportModel& report);
[[nodiscard]] std::optional<SectionBlock> startupBlock(const ProcessInspectionReportModel& report);
// The unit kinds the engine sends, named as systemd names them; any other as sent.
[[nodiscard]] std::string startupKindLabel(std::string_view kind);
[[nodiscard]] EnvironmentSection environmentSection(const ProcessInspectionReportModel& report);
[[nodiscard]] std::optional<LibrarySection> libraryGroup(const ProcessInspectionReportModel& report);
[[nodiscard]] InspectionContent inspectionContent(const ProcessInspectionReportModel& report);

// Open files and sockets.
// The filter text with spaces of every kind and tabs cut at both ends (line ends kept),
// lower-cased without locale rules.
[[nodiscard]] std::string openResourceNeedle(std::string_view filter);
[[nodiscard]] std::vector<ProcessOpenResourceModel> filteredOpenResources(const ProcessOpenResourcesReportModel& report,
                                                                        std::string_view filter,
                                                                        OpenResourceTypeFilter type);
// "<files> files · <sockets> sockets · <returned>/<count> shown", from the report alone.
[[nodiscard]] std::string openResourcesHeader(const ProcessOpenResourcesReportModel& report);
// The hover help of a row's pivot button.
[[nodiscard]] std::string pivotHelp(const ProcessOpenResourceModel& resource);

// Resource holders.
// A port text: one leading ":" dropped, then ASCII digits with an optional "+" ("-" only
// for zero), at most 4294967295. No range check against real ports.
[[nodiscard]] std::optional<std::uint32_t> parseHolderPort(std::string_view text);
struct HolderLookup {
  bool isPort = true;
  std::uint32_t port = 0;
  std::string path;  // for a file, as typed less the blanks at both ends
};
// The lookup a query forms, or none for a query that starts nothing.
[[nodiscard]] std::optional<HolderLookup> holderLookupRequest(std::string_view query, bool isPort);
// Why a port text starts no lookup, and where in the text as typed (characters, from 1):
// "Not a port number: “/” at column 4" for 443/tcp. None for a text that forms a
// lookup, for a path and for an empty text or a lone ":", which start nothing unsaid.
struct HolderQueryError {
  std::string message;
  std::size_t column = 1;
  friend bool operator==(const HolderQueryError&, const HolderQueryError&) = default;
};
[[nodiscard]] std::optional<HolderQueryError> holderQueryError(std::string_view query, bool isPort);
struct PivotDecision {
  bool isPort = true;
  std::string query;  // what the field shows
  std::optional<HolderLookup> lookup;
};
[[nodiscard]] PivotDecision pivotDecision(const ProcessOpenResourceModel& resource);
// The local port of a socket's endpoint text.
[[nodiscard]] std::optional<std::uint32_t> localPort(std::string_view text);
// "1 holder of 443", "3 holders of /tmp/x".
[[nodiscard]] std::string holderSummary(const ResourceHoldersReportModel& report);

// "<seconds>s · <threads> sampled stacks".
[[nodiscard]] std::string sampleHeader(const ProcessSampleReportModel& report);

}  // namespace halvern_ui
