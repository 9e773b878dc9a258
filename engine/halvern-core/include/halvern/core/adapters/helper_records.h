// halvern/core/adapters/helper_records.h
//
// The privileged helper's two output documents as fixed records, the texts a helper
// run ends with, and what entity enrichment takes out of them.
//
//   auto snapshot = read_helper_run(run, kPrivilegedHelperRun, read_privileged_helper_snapshot);
//   if (!snapshot) record_error(snapshot.error());   // "helper exited with status exit status: 3"
//
// Both documents are read strictly from the helper's standard output: objects only, keys
// matched exactly, unknown members skipped, and a repeated key, a missing required
// member, a wrong type or range (12.0 is not an integer), text that is not UTF-8, or
// anything but white space after the document fails the whole document. Optional
// members read null as absent. The records are plain values: a copy is independent.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/entity_annotations.h"
#include "halvern/model/record.h"
#include "halvern/platform/command_runner.h"

namespace halvern_core::adapters {

// One process that holds sockets, from "sample" "--json".
struct PrivilegedProcessSample {
  std::uint32_t pid = 0;
  std::string process_name;
  std::optional<std::string> executable_name;  // file name of the executable
  // "TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)", "UDP [::1]:5353"; as
  // parse_connection_string reads them.
  std::vector<std::string> connections;
  friend bool operator==(const PrivilegedProcessSample&, const PrivilegedProcessSample&) = default;
};
HALVERN_RECORD(PrivilegedProcessSample,
               required("pid", &Self::pid),
               required("process_name", &Self::process_name),
               none_if_absent("executable_name", &Self::executable_name),
               required("connections", &Self::connections));

struct PrivilegedHelperSnapshot {
  std::vector<PrivilegedProcessSample> processes;
  friend bool operator==(const PrivilegedHelperSnapshot&, const PrivilegedHelperSnapshot&) = default;
};
HALVERN_RECORD(PrivilegedHelperSnapshot, required("processes", &Self::processes));

// Readiness of the process-event stream. On Linux the helper's source is the kernel's
// process-events connector: supported = the connector exists, helper_entitled = the
// helper holds CAP_NET_ADMIN, can_stream_events = subscribed, eslogger_path = the
// source ("cn_proc").
struct EndpointSecurityStatusSnapshot {
  bool supported = false;
  bool helper_entitled = false;
  bool running_as_root = false;
  bool can_stream_events = false;
  std::optional<std::string> eslogger_path;
  std::string detail;
  std::optional<std::string> last_error;
  friend bool operator==(const EndpointSecurityStatusSnapshot&,
                         const EndpointSecurityStatusSnapshot&) = default;
};
HALVERN_RECORD(EndpointSecurityStatusSnapshot,
               required("supported", &Self::supported),
               required("helper_entitled", &Self::helper_entitled),
               required("running_as_root", &Self::running_as_root),
               required("can_stream_events", &Self::can_stream_events),
               none_if_absent("eslogger_path", &Self::eslogger_path),
               required("detail", &Self::detail),
               none_if_absent("last_error", &Self::last_error));

// "exec", "fork" or "exit" as the helper names it; process_path from /proc/<pid>/exe.
struct EndpointSecurityLifecycleEvent {
  std::string event_type;
  std::uint64_t timestamp_millis = 0;
  std::optional<std::string> process_path;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint32_t> parent_pid;
  std::optional<std::uint32_t> child_pid;  // the new process of a fork
  std::optional<std::int32_t> exit_code;
  std::optional<std::int32_t> signal;      // the signal that ended the process
  friend bool operator==(const EndpointSecurityLifecycleEvent&,
                         const EndpointSecurityLifecycleEvent&) = default;
};
HALVERN_RECORD(EndpointSecurityLifecycleEvent,
               required("event_type", &Self::event_type),
               required("timestamp_millis", &Self::timestamp_millis),
               none_if_absent("process_path", &Self::process_path),
               none_if_absent("pid", &Self::pid),
               none_if_absent("parent_pid", &Self::parent_pid),
               none_if_absent("child_pid", &Self::child_pid),
               none_if_absent("exit_code", &Self::exit_code),
               none_if_absent("signal", &Self::signal));

struct EndpointSecuritySample {
  EndpointSecurityStatusSnapshot status;
  std::vector<EndpointSecurityLifecycleEvent> events;
  friend bool operator==(const EndpointSecuritySample&, const EndpointSecuritySample&) = default;
};
HALVERN_RECORD(EndpointSecuritySample,
               required("status", &Self::status),
               required("events", &Self::events));

// The readers; errors are the JSON reader's texts with their position.
[[nodiscard]] std::expected<PrivilegedHelperSnapshot, std::string> read_privileged_helper_snapshot(
    std::string_view output);
[[nodiscard]] std::expected<EndpointSecuritySample, std::string> read_endpoint_security_sample(
    std::string_view output);

// ---- Helper runs --------------------------------------------------------------------

// The prefixes of a run's four outcomes, one set per document.
struct HelperRunWording {
  std::string_view execution_failed;  // could not start, refused, or timed out
  std::string_view exited;            // followed by ExitStatus::text()
  std::string_view invalid_json;      // followed by the reader's message
};
inline constexpr HelperRunWording kPrivilegedHelperRun{
    "helper execution failed: ", "helper exited with status ", "invalid privileged helper json: "};
inline constexpr HelperRunWording kEndpointSecurityRun{"process-event helper execution failed: ",
                                                       "process-event helper exited with status ",
                                                       "invalid process-event helper json: "};

// How far a helper run got: the runner's result, or the refusal of the trust check.
using HelperRun = std::expected<halvern_platform::CommandOutput, std::string>;

// The run's outcome, taken in order: it did not run (the text after the prefix is the
// system's description, "refused: <reason>" or "timed out after 5000 ms"); it ended
// other than with exit code 0 ("exit status: 1", "signal: 9 (SIGKILL)"; standard error
// is not read); its output is not the document (empty output included, and output cut
// at the limit); otherwise the document.
template <class Document>
[[nodiscard]] std::expected<Document, std::string> read_helper_run(
    const HelperRun& run, const HelperRunWording& wording,
    std::expected<Document, std::string> (*read)(std::string_view)) {
  if (!run) return std::unexpected(std::string(wording.execution_failed) + run.error());
  if (!run->status.success()) {
    return std::unexpected(std::string(wording.exited) + run->status.text());
  }
  if (run->stdout_truncated) {
    return std::unexpected(std::string(wording.invalid_json) + "output exceeds the size limit");
  }
  auto document = read(run->stdout_text);
  if (!document) return std::unexpected(std::string(wording.invalid_json) + document.error());
  return document;
}

// ---- What enrichment takes out of the records ---------------------------------------

// One connection per text, in order.
[[nodiscard]] std::vector<halvern_model::NetworkConnection> sample_connections(
    const PrivilegedProcessSample& sample);

// The events whose pid, parent_pid or child_pid is one of pids, in event order.
[[nodiscard]] std::vector<EndpointSecurityLifecycleEvent> events_for_processes(
    const std::vector<EndpointSecurityLifecycleEvent>& events, const std::set<std::uint32_t>& pids);

// The present exit codes, and separately the present signals, as decimal texts in
// event order ("-1").
[[nodiscard]] std::vector<std::string> event_exit_codes(
    const std::vector<EndpointSecurityLifecycleEvent>& events);
[[nodiscard]] std::vector<std::string> event_signals(
    const std::vector<EndpointSecurityLifecycleEvent>& events);

// "Process-event helper recent exit status: codes [1, 2], signals [9]."; none when the
// events carry neither exit codes nor signals.
[[nodiscard]] std::optional<std::string> recent_exit_status_text(
    const std::vector<EndpointSecurityLifecycleEvent>& events);

struct LifecycleSummary {
  std::uint64_t exec_count = 0;  // event_type "exec" in any ASCII case
  std::uint64_t fork_count = 0;
  std::uint64_t exit_count = 0;
  std::optional<std::uint64_t> latest_timestamp_millis;  // none without events
  std::optional<std::string> process_path;               // of the first event that has one
  friend bool operator==(const LifecycleSummary&, const LifecycleSummary&) = default;
};
[[nodiscard]] LifecycleSummary summarize_lifecycle(
    const std::vector<EndpointSecurityLifecycleEvent>& events);

}  // namespace halvern_core::adapters
