// halvern/mcp/tools/tool_args.h
//
// The argument record of every MCP tool that takes arguments, as the client may send it:
// an object of named fields or an array of the fields in declaration order. The kinds
// say what an absent field becomes: required fails, none_if_absent gives none (and ends
// a short array with an error), defaulted gives the default shown (also for a short
// array). Handlers apply their own clamps after decoding; the values here are raw.
//
//   auto args = decode_tool_args<tools::snapshot::tool_host_alerts::Args>(arguments);
//   if (!args) return std::unexpected(args.error());   // -32602
//
// halvern_query_diagnostics reads a DiagnosticsQuery (decode_diagnostics_query).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/model/record.h"

// clang-format off
namespace halvern_mcp::tools::snapshot {

namespace tool_current_snapshot {
// Both fields are optional, so {} decodes to two nones and the handler can tell "not sent" from 0.
// The array form needs both places: [41] ends with an error, because entity_limit is
// none_if_absent rather than defaulted.
struct Args {
  std::optional<std::uint64_t> last_sequence;
  std::optional<std::uint64_t> entity_limit;
};
HALVERN_RECORD(Args,
               none_if_absent("last_sequence", &Self::last_sequence),
               none_if_absent("entity_limit", &Self::entity_limit));
}  // namespace tool_current_snapshot

namespace tool_host_summary {
struct Args {
  // The 8 stands here and in the record below: this one is what an Args{} built in code gets, the
  // other what decoding gives for an absent key. Change both together or the two ways of making
  // the record disagree.
  std::uint64_t top_entities = 8;
};
// [12] and {"top_entities":12} give the same record, and [] gives 8. Schema bounds are checked for
// the object form alone, so an oversized number in an array gets through decoding and is left to
// the handler's clamp.
HALVERN_RECORD(Args, defaulted("top_entities", &Self::top_entities, std::uint64_t{8}));
}  // namespace tool_host_summary

namespace tool_entity_details {
struct Args {
  std::string entity_id;
};
// There is no default to fall back on: {} and [] both end in the -32602 error before the engine is
// read.
HALVERN_RECORD(Args, required("entity_id", &Self::entity_id));
}  // namespace tool_entity_details

namespace tool_top_findings {
struct Args {
  std::uint64_t limit = 10;
};
HALVERN_RECORD(Args, defaulted("limit", &Self::limit, std::uint64_t{10}));
}  // namespace tool_top_findings

namespace tool_host_alerts {
struct Args {
  // The investigation bundle has its own constant for this, kBundleAlertEntities, also 5; changing
  // the default here does not change the bundle.
  std::uint64_t top_entities = 5;
};
HALVERN_RECORD(Args, defaulted("top_entities", &Self::top_entities, std::uint64_t{5}));
}  // namespace tool_host_alerts

namespace tool_entity_group_tree {
// build() in this namespace compares ids byte for byte, so an id that differs in case alone finds
// no entity and gives none.
struct Args {
  std::string entity_id;
};
HALVERN_RECORD(Args, required("entity_id", &Self::entity_id));
}  // namespace tool_entity_group_tree

namespace tool_recent_changes {
struct Args {
  // The answer repeats this number in minutes, as requested; the conversion to milliseconds (30
  // becomes 1,800,000) must not be written back into it.
  std::uint64_t window_minutes = 30;
  std::uint64_t limit = 25;
};
// The order is part of the array form: [10] asks for a 10 minute window with the default limit of
// 25, not for 10 changes.
HALVERN_RECORD(Args,
               defaulted("window_minutes", &Self::window_minutes, std::uint64_t{30}),
               defaulted("limit", &Self::limit, std::uint64_t{25}));
}  // namespace tool_recent_changes

}  // namespace halvern_mcp::tools::snapshot

namespace halvern_mcp::tools::runtime {

namespace tool_watch_self {
// These are the raw values; bounded() in this namespace brings them into range before a builder
// sees them. [0, 100, true, 0] decodes as it stands and then becomes 1 second, 250 ms and one
// region.
struct Args {
  std::uint64_t duration_seconds = 30;
  std::uint64_t interval_millis = 1000;
  bool include_memory_breakdown = true;
  std::uint64_t top_regions = 10;
};
// The defaults make 30 intervals of one second. The widest run bounded() lets through is 300 s at
// 250 ms, which is 1200 intervals.
HALVERN_RECORD(Args,
               defaulted("duration_seconds", &Self::duration_seconds, std::uint64_t{30}),
               defaulted("interval_millis", &Self::interval_millis, std::uint64_t{1000}),
               defaulted("include_memory_breakdown", &Self::include_memory_breakdown, true),
               defaulted("top_regions", &Self::top_regions, std::uint64_t{10}));
}  // namespace tool_watch_self

namespace tool_runtime_burst_explanation {
// bounded() holds the window to 1..120 minutes and the events to 1..256, so [500, 0] ends as 120
// minutes and 1 event.
struct Args {
  std::uint64_t window_minutes = 10;
  std::uint64_t event_limit = 64;
};
HALVERN_RECORD(Args,
               defaulted("window_minutes", &Self::window_minutes, std::uint64_t{10}),
               defaulted("event_limit", &Self::event_limit, std::uint64_t{64}));
}  // namespace tool_runtime_burst_explanation

namespace tool_ai_runtime_report {
struct Args {
  std::uint64_t history_window_hours = 72;
  // Held at 500 by bounded(), with 0 read as 1, since the page is read under the engine's lock.
  // The count can run out long before the hours do: 120 snapshots taken 10 s apart cover 20
  // minutes of the 72 hours.
  std::uint32_t history_limit = 120;
};
HALVERN_RECORD(Args,
               defaulted("history_window_hours", &Self::history_window_hours, std::uint64_t{72}),
               defaulted("history_limit", &Self::history_limit, std::uint32_t{120}));
}  // namespace tool_ai_runtime_report

namespace tool_session_health {
struct Args {
  std::uint64_t history_window_hours = 72;
};
HALVERN_RECORD(Args, defaulted("history_window_hours", &Self::history_window_hours, std::uint64_t{72}));
}  // namespace tool_session_health

}  // namespace halvern_mcp::tools::runtime

namespace halvern_mcp::tools::history {

namespace tool_diff_snapshots {
// The zeros are starting values for the struct, not defaults for a client: leaving out either time
// fails. Decoding does not compare the two, so a before_millis later than after_millis still
// reaches the handler.
struct Args {
  std::uint64_t before_millis = 0;
  std::uint64_t after_millis = 0;
  std::vector<std::string> entity_ids;
  std::uint64_t limit = 10;
};
// [1000, 2000] is a complete call: the missing places give an empty entity_ids and a limit of 10.
HALVERN_RECORD(Args,
               required("before_millis", &Self::before_millis),
               required("after_millis", &Self::after_millis),
               defaulted("entity_ids", &Self::entity_ids),
               defaulted("limit", &Self::limit, std::uint64_t{10}));
}  // namespace tool_diff_snapshots

namespace tool_reboot_report {
struct Args {
  std::optional<std::uint64_t> start_millis;
  std::optional<std::uint64_t> end_millis;
};
// With no value given, defaulted leaves an optional empty. Unlike none_if_absent it also accepts a
// short array, so [] gives two nones and [1000] gives a start without an end.
HALVERN_RECORD(Args,
               defaulted("start_millis", &Self::start_millis),
               defaulted("end_millis", &Self::end_millis));
}  // namespace tool_reboot_report

namespace tool_history_summary {
struct Args {
  std::uint64_t start_millis = 0;
  std::uint64_t end_millis = 0;
};
HALVERN_RECORD(Args,
               required("start_millis", &Self::start_millis),
               required("end_millis", &Self::end_millis));
}  // namespace tool_history_summary

namespace tool_history_page {
struct Args {
  std::uint64_t start_millis = 0;
  std::uint64_t end_millis = 0;
  // Takes next_before_millis_exclusive from the previous answer, and is left out for the first
  // page. If the oldest snapshot of a page was captured at 5000, the next call sends 4999.
  std::optional<std::uint64_t> before_millis_exclusive;
  // Kept optional so that page_limit() can tell absent from 0: absent becomes 120, 0 becomes 1 and
  // 900 becomes 500.
  std::optional<std::uint32_t> limit;
};
// An array must fill all four places. [0, 9000] fails at before_millis_exclusive although both
// required times are there; the object form may simply omit the last two keys.
HALVERN_RECORD(Args,
               required("start_millis", &Self::start_millis),
               required("end_millis", &Self::end_millis),
               none_if_absent("before_millis_exclusive", &Self::before_millis_exclusive),
               none_if_absent("limit", &Self::limit));
}  // namespace tool_history_page

namespace tool_history_store_health {
struct Args {
  std::uint64_t window_hours = 72;
};
HALVERN_RECORD(Args, defaulted("window_hours", &Self::window_hours, std::uint64_t{72}));
}  // namespace tool_history_store_health

namespace tool_history_data_quality {
// The defaults do not cover each other: 72 hours hold 25,920 intervals of 10,000 ms, while 4096
// snapshots at that interval span a little over 11 hours.
struct Args {
  std::uint64_t window_hours = 72;
  std::uint64_t expected_interval_millis = 10000;
  std::uint64_t max_snapshots = 4096;
};
HALVERN_RECORD(Args,
               defaulted("window_hours", &Self::window_hours, std::uint64_t{72}),
               defaulted("expected_interval_millis", &Self::expected_interval_millis, std::uint64_t{10000}),
               defaulted("max_snapshots", &Self::max_snapshots, std::uint64_t{4096}));
}  // namespace tool_history_data_quality

}  // namespace halvern_mcp::tools::history

namespace halvern_mcp::tools::process {

namespace tool_entity_process_tree {
// This tool reads the snapshot itself and has no process_tool_request() overload; its name given
// to run_process_tool() is answered as an unknown tool.
struct Args {
  std::string entity_id;
};
HALVERN_RECORD(Args, required("entity_id", &Self::entity_id));
}  // namespace tool_entity_process_tree

namespace tool_memory_breakdown {
struct Args {
  std::string entity_id;
  std::uint64_t top_regions = 10;
};
HALVERN_RECORD(Args,
               required("entity_id", &Self::entity_id),
               defaulted("top_regions", &Self::top_regions, std::uint64_t{10}));
}  // namespace tool_memory_breakdown

namespace tool_profile_entity {
struct Args {
  std::string entity_id;
  std::uint64_t duration_seconds = 3;
  std::uint64_t top_stacks = 5;
};
HALVERN_RECORD(Args,
               required("entity_id", &Self::entity_id),
               defaulted("duration_seconds", &Self::duration_seconds, std::uint64_t{3}),
               defaulted("top_stacks", &Self::top_stacks, std::uint64_t{5}));
}  // namespace tool_profile_entity

namespace tool_wakeup_attribution {
// The same fields as the profile tool's record, but it must stay a separate type:
// process_tool_request() is overloaded on the Args type, and that choice decides which request is
// built.
struct Args {
  std::string entity_id;
  std::uint64_t duration_seconds = 3;
  std::uint64_t top_stacks = 5;
};
HALVERN_RECORD(Args,
               required("entity_id", &Self::entity_id),
               defaulted("duration_seconds", &Self::duration_seconds, std::uint64_t{3}),
               defaulted("top_stacks", &Self::top_stacks, std::uint64_t{5}));
}  // namespace tool_wakeup_attribution

namespace tool_process_inspect {
struct Args {
  // 0 is a starting value, never what a client gets by leaving the pid out; that fails to decode.
  std::uint32_t pid = 0;
};
HALVERN_RECORD(Args, required("pid", &Self::pid));
}  // namespace tool_process_inspect

namespace tool_process_open_resources {
struct Args {
  std::uint32_t pid = 0;
  std::uint64_t limit = 80;
};
HALVERN_RECORD(Args,
               required("pid", &Self::pid),
               defaulted("limit", &Self::limit, std::uint64_t{80}));
}  // namespace tool_process_open_resources

namespace tool_process_sample {
struct Args {
  std::uint32_t pid = 0;
  std::uint64_t duration_seconds = 3;
  std::uint64_t top_stacks = 5;
};
HALVERN_RECORD(Args,
               required("pid", &Self::pid),
               defaulted("duration_seconds", &Self::duration_seconds, std::uint64_t{3}),
               defaulted("top_stacks", &Self::top_stacks, std::uint64_t{5}));
}  // namespace tool_process_sample

namespace tool_process_action {
struct Args {
  std::uint32_t pid = 0;
  // Plain text at this stage: decoding requires the key but does not check that it names a known
  // action.
  std::string action;
  // True unless the caller says otherwise, so a call with just pid and action asks for a dry run.
  // A default of false would turn every call that omits the key into a real action.
  bool dry_run = true;
  std::optional<std::string> reason;
  std::optional<std::string> action_id;
  // Nice values out of range are refused rather than clamped, here and in restore_nice_value; a
  // target asking for 20 is above the maximum of 19.
  std::vector<ProcessActionTargetIdentity> expected_targets;
  // Signed, because nice values go below zero; none means no value was sent, which 0 could not
  // express, being a valid nice value itself.
  std::optional<std::int32_t> restore_nice_value;
  // Decoded so that the report can mention it, but it grants nothing: the runner is told that an
  // approval from an MCP caller may not be honoured.
  bool privileged_helper_approved = false;
};
HALVERN_RECORD(Args,
               required("pid", &Self::pid),
               required("action", &Self::action),
               defaulted("dry_run", &Self::dry_run, true),
               defaulted("reason", &Self::reason),
               defaulted("action_id", &Self::action_id),
               defaulted("expected_targets", &Self::expected_targets),
               defaulted("restore_nice_value", &Self::restore_nice_value),
               defaulted("privileged_helper_approved", &Self::privileged_helper_approved, false));
}  // namespace tool_process_action

namespace tool_process_action_history {
struct Args {
  std::uint64_t window_minutes = 60;
  std::uint64_t limit = 25;
};
HALVERN_RECORD(Args,
               defaulted("window_minutes", &Self::window_minutes, std::uint64_t{60}),
               defaulted("limit", &Self::limit, std::uint64_t{25}));
}  // namespace tool_process_action_history

}  // namespace halvern_mcp::tools::process

namespace halvern_mcp::tools::investigation {

namespace tool_investigation_bundle {
// investigation_window() turns the first three fields into one window. With a capture time of
// 10,000,000 and nothing sent, the end is 10,000,000 and the start 8,200,000. A window_minutes of
// 0 counts as 1, and a reversed start and end are swapped.
struct Args {
  std::uint64_t window_minutes = 30;
  std::optional<std::uint64_t> start_millis;
  std::optional<std::uint64_t> end_millis;
  std::vector<std::string> entity_ids;
  std::uint64_t findings_limit = 10;
  std::uint64_t entity_limit = 5;
  std::uint64_t diagnostics_limit = 128;
  bool include_process_trees = true;
};
HALVERN_RECORD(Args,
               defaulted("window_minutes", &Self::window_minutes, std::uint64_t{30}),
               defaulted("start_millis", &Self::start_millis),
               defaulted("end_millis", &Self::end_millis),
               defaulted("entity_ids", &Self::entity_ids),
               defaulted("findings_limit", &Self::findings_limit, std::uint64_t{10}),
               defaulted("entity_limit", &Self::entity_limit, std::uint64_t{5}),
               defaulted("diagnostics_limit", &Self::diagnostics_limit, std::uint64_t{128}),
               defaulted("include_process_trees", &Self::include_process_trees, true));
}  // namespace tool_investigation_bundle

}  // namespace halvern_mcp::tools::investigation

namespace halvern_mcp::tools::diagnostics {

namespace tool_explain_anomalies {
struct Args {
  std::vector<std::string> entity_ids;
  std::uint64_t limit = 10;
  std::uint64_t window_minutes = 30;
};
// The list comes first by position, so an array call that wants only a limit must still send an
// empty list: [[], 5].
HALVERN_RECORD(Args,
               defaulted("entity_ids", &Self::entity_ids),
               defaulted("limit", &Self::limit, std::uint64_t{10}),
               defaulted("window_minutes", &Self::window_minutes, std::uint64_t{30}));
}  // namespace tool_explain_anomalies

namespace tool_recommendations {
struct Args {
  // Sets how many items come back, not how far back they look; that history is fixed at 72 hours
  // by kRecommendationsHistoryMillis.
  std::uint64_t limit = 10;
};
HALVERN_RECORD(Args, defaulted("limit", &Self::limit, std::uint64_t{10}));
}  // namespace tool_recommendations

// Every field may be absent or null; a short array fails at the first missing one.
namespace tool_diagnostics_summary {
// The defaults are absent here because the handler applies them: 25 groups, 5000 events and the
// log file merged, from the constants in diagnostics.h. Changing those constants is enough; this
// record holds no second copy.
struct Args {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> query_limit;
  std::optional<std::uint64_t> since_millis;
  std::optional<bool> include_persisted;
  std::optional<halvern_diagnostics::DiagnosticsLevel> minimum_level;
  std::optional<halvern_diagnostics::DiagnosticsSubsystem> subsystem;
  std::optional<std::string> search;
};
HALVERN_RECORD(Args,
               none_if_absent("limit", &Self::limit),
               none_if_absent("query_limit", &Self::query_limit),
               none_if_absent("since_millis", &Self::since_millis),
               none_if_absent("include_persisted", &Self::include_persisted),
               none_if_absent("minimum_level", &Self::minimum_level),
               none_if_absent("subsystem", &Self::subsystem),
               none_if_absent("search", &Self::search));
}  // namespace tool_diagnostics_summary

}  // namespace halvern_mcp::tools::diagnostics

namespace halvern_mcp::tools::exports {

namespace tool_support_bundle_manifest {
struct Args {
  // Empty when not sent. The answer's own privacy_tier is not optional, so the handler has to
  // settle on a tier before it fills the response.
  std::optional<ExportPrivacyTier> privacy_tier;
  std::uint64_t diagnostics_limit = 1500;
  std::uint64_t history_window_hours = 72;
};
HALVERN_RECORD(Args,
               defaulted("privacy_tier", &Self::privacy_tier),
               defaulted("diagnostics_limit", &Self::diagnostics_limit, std::uint64_t{1500}),
               defaulted("history_window_hours", &Self::history_window_hours, std::uint64_t{72}));
}  // namespace tool_support_bundle_manifest

namespace tool_export_query {
struct Args {
  std::optional<ExportPrivacyTier> privacy_tier;
  std::vector<std::string> entity_ids;
  std::optional<std::uint64_t> start_millis;
  std::optional<std::uint64_t> end_millis;
  // With the flags left out, an export asks for the snapshot alone; history, diagnostics, session
  // health and the AI runtime report must each be requested.
  bool include_history = false;
  bool include_snapshot = true;
  bool include_diagnostics = false;
  bool include_session_health = false;
  bool include_ai_runtime_report = false;
  std::uint64_t diagnostics_limit = 1500;
  // The tool advertises at most kExportHistoryLimitMax, 500, because the page is read under the
  // engine's lock. A larger number in an array call passes decoding unchanged.
  std::uint32_t history_limit = 120;
};
// Every field is defaulted, so {} and [] are both valid. New fields belong at the end: one put in
// between would shift the meaning of the later places for callers that send arrays.
HALVERN_RECORD(Args,
               defaulted("privacy_tier", &Self::privacy_tier),
               defaulted("entity_ids", &Self::entity_ids),
               defaulted("start_millis", &Self::start_millis),
               defaulted("end_millis", &Self::end_millis),
               defaulted("include_history", &Self::include_history, false),
               defaulted("include_snapshot", &Self::include_snapshot, true),
               defaulted("include_diagnostics", &Self::include_diagnostics, false),
               defaulted("include_session_health", &Self::include_session_health, false),
               defaulted("include_ai_runtime_report", &Self::include_ai_runtime_report, false),
               defaulted("diagnostics_limit", &Self::diagnostics_limit, std::uint64_t{1500}),
               defaulted("history_limit", &Self::history_limit, std::uint32_t{120}));
}  // namespace tool_export_query

}  // namespace halvern_mcp::tools::exports
// clang-format on
