/*
 * Turns the diagnostics enums into raw strings, labels and thresholds and back, and turns one set
 * of filter inputs into an engine query and a reload key. Parsing walks the list of enum values
 * and compares with the same function that prints them, so the two directions cannot drift apart.
 * The query and the key read the same filter fields, and the key adds the visibility, the section
 * and the live flag.
 */
#include "halvern/ui/diagnostics/diagnostics_sections.h"

#include <QString>

namespace halvern_ui::diagnostics {

namespace {

// Rows are found by position, so their order must match the numeric values of DiagnosticsSection.
constexpr std::array<DiagnosticsSectionInfo, 5> kSectionInfo{{
    {"health", "Health", "heart.text.square", "Runtime health and operator recommendations."},
    {"mcp", "MCP", "point.3.connected.trianglepath.dotted", "Local server, helpers, clients, and transport pressure."},
    {"uiPayloads", "UI Payloads", "rectangle.stack", "History and Timeline decode/filter cost."},
    {"memory", "Memory", "memorychip", "Halvern self-memory and smaps attribution."},
    {"eventStream", "Event Stream", "list.bullet.rectangle", "Filtered diagnostics events and raw fields."},
}};

// Indexed by the subsystem's numeric value. A missing entry would still compile and leave an empty
// label at the end, so a new subsystem needs its text here at the same position.
constexpr std::array<std::string_view, kDiagnosticsSubsystemCount> kSubsystemLabels{
    "engine", "collector", "identity", "attribution", "friction", "history",
    "persistence", "telemetry", "gpu", "ffi", "ui", "adapter.chromium",
    "adapter.docker", "adapter.helper", "adapter.tarnel", "adapter.vscode"};

}  // namespace

const DiagnosticsSectionInfo& diagnosticsSectionInfo(DiagnosticsSection section) {
  // at() throws std::out_of_range for a value past the last row.
  return kSectionInfo.at(static_cast<std::size_t>(section));
}

std::optional<DiagnosticsSection> diagnosticsSectionFromRawValue(std::string_view raw) {
  for (const auto section : kDiagnosticsSections) {
    if (diagnosticsSectionInfo(section).rawValue == raw) return section;
  }
  return std::nullopt;
}

std::string_view levelFilterRawValue(DiagnosticsLevelFilter filter) {
  switch (filter) {
    case DiagnosticsLevelFilter::all: return "all";
    case DiagnosticsLevelFilter::warn: return "warn";
    case DiagnosticsLevelFilter::error: return "error";
  }
  // Reached only by a value outside the three cases above.
  return "all";
}

std::string levelFilterLabel(DiagnosticsLevelFilter filter) {
  std::string label(levelFilterRawValue(filter));
  // Shifts one ASCII letter, as in "warn" to "Warn", so raw values must be non-empty and start
  // with a to z.
  label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

std::optional<DiagnosticsLevelFilter> levelFilterFromRawValue(std::string_view raw) {
  for (const auto filter : kDiagnosticsLevelFilters) {
    if (levelFilterRawValue(filter) == raw) return filter;
  }
  return std::nullopt;
}

std::optional<DiagnosticsLevel> minimumLevel(DiagnosticsLevelFilter filter) {
  switch (filter) {
    case DiagnosticsLevelFilter::all: return std::nullopt;
    case DiagnosticsLevelFilter::warn: return DiagnosticsLevel::Warn;
    case DiagnosticsLevelFilter::error: return DiagnosticsLevel::Error;
  }
  return std::nullopt;
}

std::string_view subsystemLabel(DiagnosticsSubsystem subsystem) {
  const auto index = static_cast<std::size_t>(subsystem);
  // A number past the table reads as "engine" instead of indexing out of bounds.
  return index < kSubsystemLabels.size() ? kSubsystemLabels[index] : std::string_view("engine");
}

halvern_bindings::DiagnosticsQuery currentQuery(const DiagnosticsQueryInputs& inputs) {
  halvern_bindings::DiagnosticsQuery query;
  query.limit = kDiagnosticsQueryLimit;
  query.minimum_level = minimumLevel(inputs.levelFilter);
  query.subsystem = inputs.subsystemFilter;
  // The engine trims the text itself; only one of white space alone (Unicode's) is left out.
  if (!QString::fromStdString(inputs.debouncedSearchText).trimmed().isEmpty()) {
    query.search = inputs.debouncedSearchText;
  }
  query.include_persisted = inputs.includePersisted;
  return query;
}

// A shown live health section with search "gpu", level warn and no subsystem gives
// "true-health-true-false-gpu-warn-all". A new query input must be added here too, or changing it
// leaves the key the same.
std::string reloadKey(const DiagnosticsQueryInputs& inputs) {
  const auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
  std::string key = flag(inputs.isVisible);
  key += '-';
  key += diagnosticsSectionInfo(inputs.selectedSection).rawValue;
  key += '-' + flag(inputs.isLive) + '-' + flag(inputs.includePersisted) + '-';
  key += inputs.debouncedSearchText;
  key += '-';
  key += levelFilterRawValue(inputs.levelFilter);
  key += '-';
  key += inputs.subsystemFilter ? subsystemLabel(*inputs.subsystemFilter) : std::string_view("all");
  return key;
}

}  // namespace halvern_ui::diagnostics
