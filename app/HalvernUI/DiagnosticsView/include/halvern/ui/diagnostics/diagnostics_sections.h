// halvern/ui/diagnostics/diagnostics_sections.h
//
// The diagnostics window's frame as values: its five sections (raw value, title, symbol,
// subtitle), the severity filter, the subsystem labels, the query every event load sends
// and the key whose change restarts the live reload.
//
//   diagnosticsSectionInfo(DiagnosticsSection::memory).title;        // "Memory"
//   subsystemLabel(DiagnosticsSubsystem::AdapterVsCode);              // "adapter.vscode"
//   currentQuery({.debouncedSearchText = "  cpu "}).search;           // "  cpu "
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/bindings/records.h"

namespace halvern_ui::diagnostics {

using DiagnosticsLevel = halvern_bindings::DiagnosticsLevel;
using DiagnosticsSubsystem = halvern_bindings::DiagnosticsSubsystem;

// In switcher order.
enum class DiagnosticsSection : std::uint8_t { health, mcp, uiPayloads, memory, eventStream };
inline constexpr std::array<DiagnosticsSection, 5> kDiagnosticsSections{
    DiagnosticsSection::health, DiagnosticsSection::mcp, DiagnosticsSection::uiPayloads,
    DiagnosticsSection::memory, DiagnosticsSection::eventStream};

struct DiagnosticsSectionInfo {
  std::string_view rawValue;
  std::string_view title;
  std::string_view symbol;
  std::string_view subtitle;
};
[[nodiscard]] const DiagnosticsSectionInfo& diagnosticsSectionInfo(DiagnosticsSection section);
[[nodiscard]] std::optional<DiagnosticsSection> diagnosticsSectionFromRawValue(std::string_view raw);

enum class DiagnosticsLevelFilter : std::uint8_t { all, warn, error };
inline constexpr std::array<DiagnosticsLevelFilter, 3> kDiagnosticsLevelFilters{
    DiagnosticsLevelFilter::all, DiagnosticsLevelFilter::warn, DiagnosticsLevelFilter::error};
// "all", "warn", "error".
[[nodiscard]] std::string_view levelFilterRawValue(DiagnosticsLevelFilter filter);
// "All", "Warn", "Error".
[[nodiscard]] std::string levelFilterLabel(DiagnosticsLevelFilter filter);
[[nodiscard]] std::optional<DiagnosticsLevelFilter> levelFilterFromRawValue(std::string_view raw);
[[nodiscard]] std::optional<DiagnosticsLevel> minimumLevel(DiagnosticsLevelFilter filter);

// "engine" … "adapter.vscode".
[[nodiscard]] std::string_view subsystemLabel(DiagnosticsSubsystem subsystem);
inline constexpr std::size_t kDiagnosticsSubsystemCount = 16;

// What the query and the reload key are made from.
struct DiagnosticsQueryInputs {
  bool isVisible = false;
  DiagnosticsSection selectedSection = DiagnosticsSection::health;
  bool isLive = true;
  bool includePersisted = true;
  std::string debouncedSearchText;
  DiagnosticsLevelFilter levelFilter = DiagnosticsLevelFilter::all;
  std::optional<DiagnosticsSubsystem> subsystemFilter;
};

inline constexpr std::uint32_t kDiagnosticsQueryLimit = 500;
inline constexpr std::uint32_t kDiagnosticsExportLimit = 1000;
inline constexpr std::uint32_t kSupportBundleDiagnosticsLimit = 1500;

// Limit 500; the search only when it is more than white space, and then as typed.
[[nodiscard]] halvern_bindings::DiagnosticsQuery currentQuery(const DiagnosticsQueryInputs& inputs);
// visible-section-live-persisted-search-level-subsystem, joined by "-".
[[nodiscard]] std::string reloadKey(const DiagnosticsQueryInputs& inputs);

}  // namespace halvern_ui::diagnostics
