/*
 * Turns diagnostics events and Qt's own messages into entries of the systemd journal.
 * journalEntryOf and qtMessageJournalEntry only convert: they settle text, priority and category.
 * The two write overloads turn the result into FIELD=value items, which sendItems passes on in one
 * call. forwardQtMessagesToJournal joins the Qt half together through a process-wide message
 * handler. diagnosticsMirrorSignature stands apart: it reduces an event to one string and sends
 * nothing.
 */
#include "halvern/ui/appstate/app_diagnostics.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <QtGlobal>
#include <QString>

#include <array>
#include <filesystem>

namespace halvern_ui {
namespace {

// Keeps neighbouring parts of a signature from running together: without it, "ab" then "c" and "a"
// then "bc" would read the same.
constexpr char kMirrorSeparator = '\x1F';

// Fields keep the event's order and nothing is escaped: pid=7 and name=sh joined by '|' give
// "pid=7|name=sh", and an event without fields gives an empty text.
std::string joinedFields(const DiagnosticsEvent& event, char separator) {
  std::string out;
  for (std::size_t i = 0; i < event.fields.size(); ++i) {
    if (i > 0) out += separator;
    out += event.fields[i].key;
    out += '=';
    out += event.fields[i].value;
  }
  return out;
}

}  // namespace

std::string diagnosticsSubsystemCategory(DiagnosticsSubsystem subsystem) {
  switch (subsystem) {
    case DiagnosticsSubsystem::Engine: return "engine";
    case DiagnosticsSubsystem::Collector: return "collector";
    case DiagnosticsSubsystem::Identity: return "identity";
    case DiagnosticsSubsystem::Attribution: return "attribution";
    case DiagnosticsSubsystem::Friction: return "friction";
    case DiagnosticsSubsystem::History: return "history";
    case DiagnosticsSubsystem::Persistence: return "persistence";
    case DiagnosticsSubsystem::Telemetry: return "telemetry";
    case DiagnosticsSubsystem::Gpu: return "gpu";
    case DiagnosticsSubsystem::Ffi: return "ffi";
    case DiagnosticsSubsystem::Ui: return "ui";
    case DiagnosticsSubsystem::AdapterChromium: return "adapter-chromium";
    case DiagnosticsSubsystem::AdapterDocker: return "adapter-docker";
    case DiagnosticsSubsystem::AdapterHelper: return "adapter-helper";
    case DiagnosticsSubsystem::AdapterTarnel: return "adapter-tarnel";
    case DiagnosticsSubsystem::AdapterVsCode: return "adapter-vscode";
  }
  return "engine";
}

std::string diagnosticsMirrorSignature(const DiagnosticsEvent& event) {
  std::string out = std::to_string(event.timestamp_millis);
  for (const std::string* part : {&event.event_type, &event.message}) {
    out += kMirrorSeparator;
    out += *part;
  }
  // An absent value still adds its separator, so later parts keep their place; absent and empty
  // read the same. Level and subsystem are not part of the signature, so events that differ only
  // there share one.
  for (const auto* part : {&event.entity_id, &event.adapter, &event.capability}) {
    out += kMirrorSeparator;
    if (*part) out += **part;
  }
  out += kMirrorSeparator;
  out += joinedFields(event, '|');
  return out;
}

// Redaction covers the fields alone: event_type and message are written as they stand, so a
// private value belongs in a field.
JournalEntry journalEntryOf(const DiagnosticsEvent& event, const std::string& applicationSubsystem) {
  JournalEntry entry;
  // The journal keeps entries in clear, readable by administrators: a sensitive event's
  // fields never reach it.
  entry.message = event.event_type + ' ' + event.message + ' ' +
                  (event.sensitive ? std::string("<private>") : joinedFields(event, ' '));
  // Syslog priorities: the lower the number, the more severe the entry.
  switch (event.level) {
    case DiagnosticsLevel::Warn:
    case DiagnosticsLevel::Error: entry.priority = 3; break;
    case DiagnosticsLevel::Info: entry.priority = 6; break;
    case DiagnosticsLevel::Trace:
    case DiagnosticsLevel::Debug: entry.priority = 7; break;
  }
  entry.subsystem = applicationSubsystem;
  entry.category = "diag." + diagnosticsSubsystemCategory(event.subsystem);
  return entry;
}

namespace {

// Whole "FIELD=value" items, so no text is ever read as a format.
template <std::size_t N>
void sendItems(std::array<std::string, N>& items) {
  // The vectors only point into the strings of items, which must stay alive and unchanged until
  // the send returns. Lengths are explicit ("PRIORITY=6" is 10 bytes), so a line break inside a
  // value does not end it.
  std::array<iovec, N> vectors{};
  for (std::size_t i = 0; i < N; ++i) {
    vectors[i].iov_base = items[i].data();
    vectors[i].iov_len = items[i].size();
  }
  // No journal socket: the call fails, and the entry is dropped.
  (void)sd_journal_sendv(vectors.data(), static_cast<int>(N));
}

}  // namespace

void JournalLogSink::write(const JournalEntry& entry) {
  std::array<std::string, 4> items = {
      "MESSAGE=" + entry.message, "PRIORITY=" + std::to_string(entry.priority),
      "HALVERN_LOG_SUBSYSTEM=" + entry.subsystem, "HALVERN_LOG_CATEGORY=" + entry.category};
  sendItems(items);
}

void JournalLogSink::write(const QtJournalMessage& message) {
  std::array<std::string, 3> items = {"MESSAGE=" + message.message, "PRIORITY=" + std::to_string(message.priority),
                                      "QT_CATEGORY=" + message.category};
  sendItems(items);
}

QtJournalMessage qtMessageJournalEntry(int qtMessageType, const char* category, const std::string& message) {
  QtJournalMessage entry;
  entry.message = message;
  switch (static_cast<QtMsgType>(qtMessageType)) {
    case QtDebugMsg: entry.priority = 7; break;
    case QtInfoMsg: entry.priority = 6; break;
    case QtWarningMsg: entry.priority = 4; break;
    case QtCriticalMsg: entry.priority = 3; break;
    case QtFatalMsg: entry.priority = 2; break;
  }
  // Qt may pass a null category, from which a std::string must not be built.
  entry.category = category != nullptr ? category : "default";
  return entry;
}

// Does nothing when stderr is a terminal or the journal's socket is absent, so Qt's current
// handler stays. A failed exists check lands in ec and counts as absent instead of throwing.
void forwardQtMessagesToJournal() {
  std::error_code ec;
  if (isatty(STDERR_FILENO) != 0 || !std::filesystem::exists("/run/systemd/journal/socket", ec)) return;
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Qt aborts on its own after a fatal message returns from here.
    static JournalLogSink sink;
    sink.write(qtMessageJournalEntry(type, context.category, text.toStdString()));
  });
}

}  // namespace halvern_ui
