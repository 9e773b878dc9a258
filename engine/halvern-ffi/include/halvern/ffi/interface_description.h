/* halvern/ffi/interface_description.h
 *
 * The one description of the engine interface: the engine object's methods with their
 * parameters in declared order and their results. The C header's prototypes, the
 * library's exports, the checksums and the exported description items are all
 * expanded from this table, and so are the application's bindings; changing a row
 * changes every one of them together.
 *
 *   #define ROW(name, result, count, params, doc) ...
 *   HALVERN_FFI_METHODS(ROW)
 *   HALVERN_FFI_EACH(PARAM, count, params)   // PARAM(name, type) for every parameter
 *
 * Types are tokens: u8 u32 u64 f32 boolean string, optional_<T>, sequence_of_<T>, a
 * record or enumeration name, and void for no result. Plain C99 so the C header can
 * include it.
 */
#ifndef HALVERN_FFI_INTERFACE_DESCRIPTION_H
#define HALVERN_FFI_INTERFACE_DESCRIPTION_H

/* Callers compare this constant, fixed when they are built, with what
   halvern_ffi_contract_version() returns from the loaded library, before they create an engine
   object. It covers the calling protocol as a whole: how handles, buffers and the status are
   passed. A changed method row shows up in that method's checksum instead, so the two checks
   complement each other. The u suffix keeps the comparison with the uint32_t result unsigned on
   both sides. */
#define HALVERN_FFI_CONTRACT_VERSION 29u

/* Applies F to each (name, type) pair of a counted parameter list. */
#define HALVERN_FFI_UNWRAP(...) __VA_ARGS__
/* The count picks the helper by token pasting, so it must arrive as a bare digit from 0 to 4, not
   an expression such as 1+1. The parameter list comes as one parenthesised argument, and UNWRAP
   strips the outer parentheses: ((fan_id, u8), (rpm, f32)) becomes (fan_id, u8), (rpm, f32). Count
   and list must agree. Two pairs under count 1 stop the preprocessor with an argument count error,
   but one pair under count 0 is accepted and vanishes from the signature. F must not use
   HALVERN_FFI_EACH itself, because a macro is not expanded again inside its own expansion. */
#define HALVERN_FFI_EACH(F, count, params) \
  HALVERN_FFI_EACH_I(HALVERN_FFI_EACH_##count, (F, HALVERN_FFI_UNWRAP params))
/* This extra step exists because macro arguments are split at commas before they are expanded.
   Called directly, HALVERN_FFI_EACH_2(F, HALVERN_FFI_UNWRAP params) would count as two arguments
   instead of three. Here args is fully expanded first, while its own parentheses still shield the
   commas, and only then does placing macro next to args form a call, such as HALVERN_FFI_EACH_2
   (F, (fan_id, u8), (rpm, f32)), whose arguments are split correctly. */
#define HALVERN_FFI_EACH_I(macro, args) macro args
/* For a method without parameters, the list () unwraps to nothing and the call becomes
   HALVERN_FFI_EACH_0(F, ), which still passes an empty second argument. The unused parameter is
   there to take it. The expansion is empty, so the C prototype of latest_sequence has just the
   handle and the status. */
#define HALVERN_FFI_EACH_0(F, unused)
/* Each argument keeps its own parentheses, so writing F in front of it is enough to make a call.
   With HALVERN_FFI_C_PARAM as F, (fan_id, u8) turns into HALVERN_FFI_C_PARAM (fan_id, u8) and then
   into uint8_t fan_id, with the trailing comma that separates it from the status parameter. */
#define HALVERN_FFI_EACH_1(F, a) F a
/* Nothing is put between the calls, so F has to bring whatever separator its use needs. The order
   is the declared one, which fixes the argument order of the exported function: set_fan_min_rpm
   gets uint8_t fan_id, float rpm, and then the status. */
#define HALVERN_FFI_EACH_2(F, a, b) F a F b
/* For configure_telemetry this gives EngineBuffer endpoint, int8_t enabled, uint32_t
   export_interval_secs, in the C header. The optional string travels as a buffer, while the
   scalars are passed by value. */
#define HALVERN_FFI_EACH_3(F, a, b, c) F a F b F c
/* Four is the longest list the table can use, as in diff_snapshots_json and load_history_page. A
   method with five parameters needs a HALVERN_FFI_EACH_5 of the same shape first. Without it the
   pasted name matches no macro, stays in the output as plain text, and the prototype does not
   compile. */
#define HALVERN_FFI_EACH_4(F, a, b, c, d) F a F b F c F d

/* clang-format off */
#define HALVERN_FFI_METHODS(M) \
  M(clear_diagnostics, string, 0, (), \
    "Empties the diagnostics events and the log file; empty text on success, else the error text.") \
  M(clear_frontmost_app_state, void, 0, (), \
    "Forgets the frontmost application, so later snapshots carry none.") \
  M(clear_history, string, 0, (), \
    "Deletes every stored snapshot; empty text on success and without a store, else the store's error text.") \
  M(configure_tarnel_endpoint, void, 1, ((socket_path, optional_string)), \
    "Sets or clears the Tarnel terminal's socket path and refreshes that capability.") \
  M(configure_chromium_endpoint, void, 1, ((endpoint, optional_string)), \
    "Sets or clears the Chromium DevTools endpoint and refreshes that capability.") \
  M(configure_docker_socket_path, void, 1, ((socket_path, string)), \
    "Sets the Docker socket path and refreshes that capability.") \
  M(configure_privileged_helper, void, 2, ((helper_path, optional_string), (enabled, boolean)), \
    "Sets or clears the privileged helper's path and whether it may be used.") \
  M(configure_runtime_collection, void, 1, ((settings, RuntimeCollectionSettingsInput)), \
    "Stores the collection cadence; the engine raises the intervals to their floors.") \
  M(configure_telemetry, void, 3, ((endpoint, optional_string), (enabled, boolean), (export_interval_secs, u32)), \
    "Configures the metrics export: endpoint, whether it runs, and its interval.") \
  M(diagnostics_overview, DiagnosticsOverview, 0, (), \
    "The diagnostics store's counters, ring size and log-file state.") \
  M(diff_snapshots_json, JsonQueryResult, 4, ((before_millis, u64), (after_millis, u64), (entity_ids, sequence_of_string), (limit, u32)), \
    "The difference between the stored snapshots at two times for the given entities.") \
  M(entity_process_tree_json, JsonQueryResult, 1, ((entity_id, string)), \
    "The process tree of one entity of the latest snapshot.") \
  M(explain_anomalies_json, JsonQueryResult, 3, ((entity_ids, sequence_of_string), (limit, u32), (window_minutes, u32)), \
    "Anomaly explanations of the given entities over the window.") \
  M(export_diagnostics_json, string, 1, ((limit, u32)), \
    "The newest diagnostics events, at most limit, as JSON text.") \
  M(export_diagnostics_query_json, string, 1, ((query, DiagnosticsQuery)), \
    "The diagnostics events the query selects, as JSON text.") \
  M(export_snapshot_json, string, 0, (), \
    "The latest snapshot as indented JSON text.") \
  M(filter_entities_json, JsonQueryResult, 1, ((expression, string)), \
    "The entities of the latest snapshot that the filter expression matches.") \
  M(history_range_summary, optional_HistoryRangeSummary, 2, ((start_millis, u64), (end_millis, u64)), \
    "The history store's summary of the range; absent without a store or on failure.") \
  M(history_range_summary_result, HistoryRangeSummaryResult, 2, ((start_millis, u64), (end_millis, u64)), \
    "The history store's summary of the range, or the reason there is none.") \
  M(latest_diagnostics, sequence_of_DiagnosticsEvent, 1, ((limit, u32)), \
    "The newest diagnostics events, at most limit.") \
  M(latest_runtime_lag_metrics, RuntimeLagMetrics, 0, (), \
    "The engine's latest timings, queue depths, own usage, MCP figures and interface figures.") \
  M(latest_sequence, u64, 0, (), \
    "The sequence of the latest published snapshot, 0 before the first.") \
  M(latest_snapshot, SystemSnapshot, 0, (), \
    "The latest published snapshot.") \
  M(latest_snapshot_if_newer, optional_SystemSnapshot, 1, ((last_sequence, u64)), \
    "The latest snapshot when its sequence is greater than last_sequence.") \
  M(load_history_page, sequence_of_SystemSnapshot, 4, ((start_millis, u64), (end_millis, u64), (before_millis_exclusive, optional_u64), (limit, u32)), \
    "Stored snapshots of the range, newest first, older than the bound, at most limit.") \
  M(load_history_page_result, HistoryPageLoadResult, 4, ((start_millis, u64), (end_millis, u64), (before_millis_exclusive, optional_u64), (limit, u32)), \
    "The same page, or no snapshots and the reason.") \
  M(load_history_range, sequence_of_SystemSnapshot, 2, ((start_millis, u64), (end_millis, u64)), \
    "Every stored snapshot of the range.") \
  M(maintain_history_store, optional_HistoryMaintenanceReport, 1, ((aggressive, boolean)), \
    "Runs store maintenance now, with VACUUM when aggressive.") \
  M(memory_breakdown_json, JsonQueryResult, 2, ((entity_id, string), (top_regions, u32)), \
    "The memory regions of an entity's processes, the largest top_regions of them.") \
  M(persistence_deep_scan_json, JsonQueryResult, 0, (), \
    "The startup and persistence scan with a package check per executable.") \
  M(persistence_scan_json, JsonQueryResult, 0, (), \
    "The startup and persistence scan with cheap file metadata.") \
  M(process_action_history_json, JsonQueryResult, 2, ((window_minutes, u32), (limit, u32)), \
    "Recent process actions from the diagnostics events.") \
  M(process_action_json, JsonQueryResult, 4, ((pid, u32), (action, string), (dry_run, boolean), (reason, optional_string)), \
    "Previews or performs one guarded process action.") \
  M(process_inspect_json, JsonQueryResult, 1, ((pid, u32)), \
    "The inspection report of one process.") \
  M(process_open_resources_json, JsonQueryResult, 2, ((pid, u32), (limit, u32)), \
    "Open files and sockets of one process, at most limit.") \
  M(process_sample_json, JsonQueryResult, 3, ((pid, u32), (duration_seconds, u32), (top_stacks, u32)), \
    "A bounded sample of one process.") \
  M(profile_entity_json, JsonQueryResult, 3, ((entity_id, string), (duration_seconds, u32), (top_stacks, u32)), \
    "Samples an entity's processes and summarises hot threads and stacks.") \
  M(query_diagnostics, sequence_of_DiagnosticsEvent, 1, ((query, DiagnosticsQuery)), \
    "The diagnostics events the query selects.") \
  M(record_diagnostics_event, void, 1, ((event, DiagnosticsEvent)), \
    "Records the application's diagnostics event.") \
  M(reset_fan_auto, string, 1, ((fan_id, u8)), \
    "Returns the fan to automatic control; empty text or the error text.") \
  M(resource_holders_by_file_json, JsonQueryResult, 1, ((path, string)), \
    "Every process that holds the file open.") \
  M(resource_holders_by_port_json, JsonQueryResult, 1, ((port, u32)), \
    "Every process that holds the TCP or UDP port.") \
  M(self_memory_attribution_json, JsonQueryResult, 1, ((top_regions, u32)), \
    "Memory attribution of the process that hosts the engine.") \
  M(set_binary_reputation_config, void, 2, ((enabled, boolean), (api_key, string)), \
    "Consent to reputation lookups and the lookup key, kept for the session only.") \
  M(set_capability_state, void, 3, ((kind, CapabilityKind), (state, CapabilityState), (detail_override, optional_string)), \
    "The application's finding about a permission.") \
  M(set_fan_min_rpm, string, 2, ((fan_id, u8), (rpm, f32)), \
    "Pins the fan to a manual minimum speed; empty text or the error text.") \
  M(start_local_mcp_server, string, 1, ((socket_path, optional_string)), \
    "Starts the local MCP server on the given or default path; empty text or the error text.") \
  M(stop_agent_session, string, 2, ((session_id, string), (force, boolean)), \
    "Asks the Tarnel terminal to stop one agent session; empty text or the error text.") \
  M(stop_local_mcp_server, void, 0, (), \
    "Stops the local MCP server, if one runs, and removes its socket file.") \
  M(update_frontmost_app_state, void, 1, ((state, FrontmostAppState)), \
    "Replaces the frontmost application the snapshots carry.") \
  M(update_ui_lag_metrics, void, 1, ((metrics, UiLagMetrics)), \
    "Stores the application's responsiveness figures.") \
  M(verify_telemetry_export, string, 0, (), \
    "One verification export to the metrics endpoint; empty text or the error text.") \
  M(wakeup_attribution_json, JsonQueryResult, 3, ((entity_id, string), (duration_seconds, u32), (top_stacks, u32)), \
    "Samples an entity and attributes its wakeups to threads.")
/* clang-format on */

#define HALVERN_FFI_CONSTRUCTOR_DOC "Creates the engine object and starts its engine."

#endif /* HALVERN_FFI_INTERFACE_DESCRIPTION_H */
