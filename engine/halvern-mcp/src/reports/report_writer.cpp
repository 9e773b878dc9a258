/*
 * Collects the places where a report number had to be repaired and turns them into one warning
 * event. Logs nest per thread: a new log becomes the innermost, notes go to that one alone, and
 * its destructor brings back the outer one. A note made with no live log is dropped.
 */
#include "halvern/mcp/reports/report_writer.h"

#include <algorithm>
#include <utility>

namespace halvern_mcp {

namespace {

thread_local ReportRepairLog* innermost_log = nullptr;

}  // namespace

// Logs must end in reverse order of creation on their own thread, because the destructor restores
// the saved pointer without checking.
ReportRepairLog::ReportRepairLog() : outer_(std::exchange(innermost_log, this)) {}

ReportRepairLog::~ReportRepairLog() { innermost_log = outer_; }

void note_report_repair(std::string_view record, std::string_view field) {
  ReportRepairLog* log = innermost_log;
  if (log == nullptr) return;
  std::string place;
  place.reserve(record.size() + 1 + field.size());
  place.append(record).append(".").append(field);
  // A list of a thousand NaN readings is one note, not a thousand.
  if (std::find(log->fields_.begin(), log->fields_.end(), place) == log->fields_.end()) {
    log->fields_.push_back(std::move(place));
  }
}

halvern_diagnostics::DiagnosticsEvent report_repair_event(const ReportRepairLog& log) {
  using halvern_diagnostics::DiagnosticsEvent;
  using halvern_diagnostics::DiagnosticsLevel;
  using halvern_diagnostics::DiagnosticsSubsystem;
  DiagnosticsEvent event;
  event.level = DiagnosticsLevel::Warn;
  event.subsystem = DiagnosticsSubsystem::Engine;
  event.event_type = "report-value-repaired";
  event.message = "A report held numbers JSON cannot carry (NaN or infinity); required ones were written as 0.";
  for (const auto& field : log.fields()) event.fields.push_back({"field", field});
  return event;
}

}  // namespace halvern_mcp
