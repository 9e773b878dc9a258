// halvern/ui/appstate/app_diagnostics.h
//
// What the application state writes its own diagnostics events to besides the engine's
// store, and where it reads its own session's log from: the journal sink (one entry per
// distinct event, under the category "diag." plus the subsystem's name) and the
// session-log analyzer that counts known kinds of system noise.
//
//   JournalLogSink sink;                     // silent when no journal listens
//   sink.write(journalEntryOf(event, "org.halvern.Halvern"));
//   diagnosticsMirrorSignature(event);       // the mirror's identity of an event
#pragma once

#include <expected>
#include <string>

#include "halvern/bindings/records.h"
#include "halvern/ui/appstate/app_state_records.h"

namespace halvern_ui {

using DiagnosticsEvent = halvern_bindings::DiagnosticsEvent;
using DiagnosticsField = halvern_bindings::DiagnosticsField;
using DiagnosticsLevel = halvern_bindings::DiagnosticsLevel;
using DiagnosticsSubsystem = halvern_bindings::DiagnosticsSubsystem;

// One journal entry, as the sink hands it over.
struct JournalEntry {
  std::string message;    // type, message and "k=v" fields, joined by single spaces
  int priority = 6;       // syslog: 3 for warn and error, 6 for info, 7 for trace and debug
  std::string subsystem;  // the application's id
  std::string category;   // "diag." plus the subsystem's name
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const JournalEntry& entry) = 0;
};

// The system journal over its native protocol. Without a journal socket nothing happens.
class JournalLogSink final : public LogSink {
 public:
  void write(const JournalEntry& entry) override;
};

// Reads the current process's own log entries of the last minutes.
class SessionLogAnalyzer {
 public:
  virtual ~SessionLogAnalyzer() = default;
  [[nodiscard]] virtual std::expected<SessionLogSummary, std::string> analyzeCurrentProcess(
      int lastMinutes) = 0;
};

// Finds nothing: the window with every count 0.
class QuietSessionLogAnalyzer final : public SessionLogAnalyzer {
 public:
  std::expected<SessionLogSummary, std::string> analyzeCurrentProcess(int lastMinutes) override;
};

// "engine", "adapter-vscode", ...: the journal category's name of a subsystem.
[[nodiscard]] std::string diagnosticsSubsystemCategory(DiagnosticsSubsystem subsystem);

// Time, type, message, entity, adapter, capability and the "k=v" fields joined by "|",
// all joined by U+001F. Id, level and subsystem are left out.
[[nodiscard]] std::string diagnosticsMirrorSignature(const DiagnosticsEvent& event);

// The entry of one event; a sensitive event's fields read "<private>".
[[nodiscard]] JournalEntry journalEntryOf(const DiagnosticsEvent& event,
                                          const std::string& applicationSubsystem);

}  // namespace halvern_ui
