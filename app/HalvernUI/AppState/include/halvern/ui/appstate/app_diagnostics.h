// halvern/ui/appstate/app_diagnostics.h
//
// What the application state writes its own diagnostics events to besides the engine's
// store, and where it reads its own session's log from: the journal sink (one entry per
// distinct event, under the category "diag." plus the subsystem's name) and the
// session-log analyzer that counts known kinds of system noise in the journal entries of
// its own process.
//
//   JournalLogSink sink;                     // silent when no journal listens
//   sink.write(journalEntryOf(event, "org.halvern.Halvern"));
//   diagnosticsMirrorSignature(event);       // the mirror's identity of an event
#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A Qt message as the journal gets it: MESSAGE, PRIORITY and QT_CATEGORY only.
struct QtJournalMessage {
  std::string message;
  int priority = 6;  // 7, 6, 4, 3, 2 from debug to fatal
  std::string category;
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
  void write(const QtJournalMessage& message);
};

// Reads the current process's own log entries of the last minutes.
class SessionLogAnalyzer {
 public:
  virtual ~SessionLogAnalyzer() = default;
  [[nodiscard]] virtual std::expected<SessionLogSummary, std::string> analyzeCurrentProcess(
      int lastMinutes) = 0;
};

// One entry of the process's own log. hasMessage is false for an entry that carries no
// text (the journal's entries without MESSAGE), which no pattern looks at.
struct SessionLogEntry {
  bool hasMessage = true;
  std::string subsystem;
  std::string category;
  std::string message;  // valid UTF-8
};

// Where the process's own log is read from. readEntries hands over, oldest first, every
// entry of the last windowMinutes minutes, or fails with the store's error; after a
// failure the entries handed over so far are to be dropped.
class LogSource {
 public:
  virtual ~LogSource() = default;
  [[nodiscard]] virtual std::expected<void, std::string> readEntries(
      int windowMinutes, const std::function<void(const SessionLogEntry&)>& onEntry) = 0;
};

// The systemd journal through sd-journal, filtered to one process of one boot. Without
// files, the local journal; without a pid, this process; without a boot, this boot.
// subsystem: HALVERN_LOG_SUBSYSTEM, else QT_CATEGORY, else SYSLOG_IDENTIFIER;
// category: HALVERN_LOG_CATEGORY, else empty.
class JournalLogSource final : public LogSource {
 public:
  explicit JournalLogSource(std::vector<std::string> files = {}, std::optional<pid_t> pid = std::nullopt,
                            std::optional<std::string> bootId = std::nullopt);
  std::expected<void, std::string> readEntries(
      int windowMinutes, const std::function<void(const SessionLogEntry&)>& onEntry) override;

 private:
  std::vector<std::string> files_;
  std::optional<pid_t> pid_;
  std::optional<std::string> bootId_;
};

// Counts the known noise patterns in the entries of a source; a failed read gives its
// error and no counts. A window below 1 minute reads 1.
[[nodiscard]] std::expected<SessionLogSummary, std::string> analyzeSessionLog(LogSource& source,
                                                                              int lastMinutes);

// Counts one entry into summary (the patterns' table).
void countSessionLogEntry(const SessionLogEntry& entry, SessionLogSummary& summary);

// The analyzer over a log source (the journal by default).
class SourcedSessionLogAnalyzer final : public SessionLogAnalyzer {
 public:
  explicit SourcedSessionLogAnalyzer(LogSource& source);
  explicit SourcedSessionLogAnalyzer(std::unique_ptr<LogSource> source);
  ~SourcedSessionLogAnalyzer() override;
  std::expected<SessionLogSummary, std::string> analyzeCurrentProcess(int lastMinutes) override;

 private:
  std::unique_ptr<LogSource> owned_;
  LogSource* source_;
};

// A Qt message as the journal gets it.
[[nodiscard]] QtJournalMessage qtMessageJournalEntry(int qtMessageType, const char* category,
                                                 const std::string& message);

// While stderr is no terminal and the journal's socket exists, Qt's messages go to the
// journal (so the session-log analysis sees them); otherwise Qt's own output stays.
void forwardQtMessagesToJournal();

// "engine", "adapter-vscode", ...: the journal category's name of a subsystem.
[[nodiscard]] std::string diagnosticsSubsystemCategory(DiagnosticsSubsystem subsystem);

// Time, type, message, entity, adapter, capability and the "k=v" fields joined by "|",
// all joined by U+001F. Id, level and subsystem are left out.
[[nodiscard]] std::string diagnosticsMirrorSignature(const DiagnosticsEvent& event);

// The entry of one event; a sensitive event's fields read "<private>".
[[nodiscard]] JournalEntry journalEntryOf(const DiagnosticsEvent& event,
                                          const std::string& applicationSubsystem);

}  // namespace halvern_ui
