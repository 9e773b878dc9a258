/*
 * Holds the table of MCP tools and the code driven by it. tool_descriptors ties a tool's name,
 * description and argument schemas to the HalvernMcpServer method that does the work. definition()
 * turns an entry into the JSON listed for clients, dispatch_tool finds an entry by name and runs
 * its handler, and argument_bounds_refusal checks arguments against the same schemas. A limit
 * changed in the table therefore changes both what clients are told and what the bounds check
 * refuses. The property builders return plain values, which can be chained through described and
 * as_required.
 */
#include "halvern/mcp/tools/catalogue.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

#include "halvern/mcp/reports/process/process_action/planning.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/server/tool_result.h"

namespace halvern_mcp::tools {

using halvern_model::Json;

namespace {

Json type_schema(const char* type) {
  Json schema = Json::object();
  schema["type"] = type;
  return schema;
}

// Properties start out optional; as_required is the way to change that.
ToolProperty property(std::string_view name, Json schema) { return ToolProperty{name, std::move(schema), false}; }

// The two negative minimums of the catalogue; every other number is unsigned. The range
// is the one the action checks.
ToolProperty nice_value_property(std::string_view name) {
  Json schema = type_schema("integer");
  // Stored as a signed 64-bit number, so a negative minimum keeps its sign and against_bounds
  // takes its signed branches.
  schema["minimum"] = std::int64_t{reports::process::process_action::kLowestNiceValue};
  schema["maximum"] = std::int64_t{reports::process::process_action::kHighestNiceValue};
  return property(name, std::move(schema));
}

// Describes an array of process identities, as used to tie an execution to its preview. Within an
// item only pid is required; the other fields may be left out, but unknown ones are declared as
// not allowed.
ToolProperty expected_targets_property() {
  Json identity_properties = Json::object();
  // Only the schema is taken from these builders, so the name passed to them is dropped and the
  // key on the left counts. The minimum of 2 leaves out 0 and 1, the latter being the PID of init
  // on Linux.
  identity_properties["pid"] = uint("pid", 2).schema;
  identity_properties["start_time_millis"] = uint("start_time_millis", 0).schema;
  identity_properties["executable_path"] = type_schema("string");
  identity_properties["display_name"] = type_schema("string");
  identity_properties["nice_value"] = nice_value_property("nice_value").schema;

  Json items = type_schema("object");
  items["additionalProperties"] = false;
  items["required"] = Json::array({"pid"});
  items["properties"] = std::move(identity_properties);

  Json schema = type_schema("array");
  schema["description"] =
      "Required for dry_run=false. Copy target_identities from the matching dry-run preview. Execution is "
      "refused if the planned targets changed or if a PID no longer matches the previewed start time or "
      "executable path.";
  // refusal_within reads this number too, so a list of 257 targets is refused by the bounds check
  // with a message that names the maximum.
  schema["maxItems"] = 256;
  schema["items"] = std::move(items);
  return property("expected_targets", std::move(schema));
}

// Shared by the tools that take a tier, so they offer the same three spellings.
ToolProperty privacy_tier_property() { return string_enum("privacy_tier", {"redacted", "operator-mode", "full"}); }

// Handler and description are in a different order here than in ToolDescriptor. The handler
// converts from a member function pointer, which lets an entry simply write &S::method whether or
// not that method takes arguments.
ToolDescriptor tool(std::string_view name, ToolHandler handler, std::string_view description,
                    std::vector<ToolProperty> properties = {}) {
  return ToolDescriptor{name, description, std::move(properties), handler};
}

using S = HalvernMcpServer;

// Whether the integer value lies below (-1), inside (0) or above (1) the bounds of schema.
int against_bounds(const Json& value, const Json& schema) {
  // Gives the order of value and one bound as -1, 0 or 1. Each mix of signed and unsigned has its
  // own branch, because a Json integer may be stored either way and reading it as the wrong type
  // would change large or negative numbers.
  const auto compare = [&](const Json& bound) {
    // Both sides are 64-bit integers, either of them signed.
    if (value.is_number_unsigned() && bound.is_number_unsigned()) {
      return value.get<std::uint64_t>() < bound.get<std::uint64_t>() ? -1 : value == bound ? 0 : 1;
    }
    if (value.is_number_unsigned()) {
      return std::cmp_less(value.get<std::uint64_t>(), bound.get<std::int64_t>()) ? -1
             : std::cmp_equal(value.get<std::uint64_t>(), bound.get<std::int64_t>()) ? 0 : 1;
    }
    const auto v = value.get<std::int64_t>();
    if (bound.is_number_unsigned()) {
      // A plain < would first convert the signed side to unsigned. With -5 and a minimum of 0 it
      // would compare 18446744073709551611 with 0 and let the value through; cmp_less sees -5 as
      // smaller, so the result is -1.
      return std::cmp_less(v, bound.get<std::uint64_t>()) ? -1 : std::cmp_equal(v, bound.get<std::uint64_t>()) ? 0 : 1;
    }
    const auto b = bound.get<std::int64_t>();
    return v < b ? -1 : v == b ? 0 : 1;
  };
  // A bound that the schema does not have leaves that side open. Both bounds are inclusive: a
  // value equal to the minimum or maximum gives 0 and is accepted.
  if (const auto minimum = schema.find("minimum"); minimum != schema.end() && compare(*minimum) < 0) return -1;
  if (const auto maximum = schema.find("maximum"); maximum != schema.end() && compare(*maximum) > 0) return 1;
  return 0;
}

// The first value under the properties of an object that its schema bounds refuse.
std::optional<std::string> refusal_within(const Json& properties, const Json& object, const std::string& prefix) {
  // Walks the declared properties, not the given arguments, so unknown keys are not noticed here.
  // Absent ones are skipped, whether or not they are required.
  for (const auto& [key, schema] : properties.items()) {
    const auto found = object.find(key);
    if (found == object.end()) continue;
    const Json& value = *found;
    const std::string name = prefix + key;
    // Only integers are compared. A fraction, string or boolean in an integer's place is passed
    // over, because this check is about bounds and not about types.
    if (value.is_number_integer()) {
      switch (against_bounds(value, schema)) {
        // The const lookup of minimum needs the key to exist, which holds because -1 is returned
        // only after a minimum was found; the same goes for 1 and maximum. With a minimum of 1,
        // the argument limit = 0 reads: limit 0 is below the minimum 1.
        case -1: return fmt::format("{} {} is below the minimum {}", name, value.dump(), schema["minimum"].dump());
        case 1: return fmt::format("{} {} is above the maximum {}", name, value.dump(), schema["maximum"].dump());
        default: break;
      }
    } else if (value.is_array()) {
      // The length is tested before the elements, so an overlong list is refused without walking
      // it. 101 entity ids give: entity_ids holds 101 items, more than the maximum 100.
      if (const auto most = schema.find("maxItems"); most != schema.end() && value.size() > most->get<std::size_t>()) {
        return fmt::format("{} holds {} items, more than the maximum {}", name, value.size(), most->dump());
      }
      const auto items = schema.find("items");
      // Elements without properties of their own, such as the strings of entity_ids, have nothing
      // further to check, so the walk goes on to the next argument.
      if (items == schema.end() || !items->contains("properties")) continue;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_object()) continue;
        // Recurses with the element's position in the prefix, so the message leads to the exact
        // field. A first target with pid 1 gives: expected_targets[0].pid 1 is below the minimum
        // 2.
        if (auto refused = refusal_within((*items)["properties"], value[i], fmt::format("{}[{}].", name, i))) {
          return refused;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> argument_bounds_refusal(const ToolDescriptor& tool, const Json& arguments) {
  // Arguments that are not an object hold nothing to compare. An empty result means that no bound
  // was broken, not that the arguments are complete or of the right type.
  if (!arguments.is_object()) return std::nullopt;
  // Collects the schemas under their names, in the form that nested items already have, so one
  // walk serves both levels.
  Json properties = Json::object();
  for (const auto& p : tool.properties) properties[std::string(p.name)] = p.schema;
  return refusal_within(properties, arguments, "");
}

// Works on a copy and returns it, so a shared builder's result can be given a description for one
// tool without changing it for others. A description already present is replaced.
ToolProperty ToolProperty::described(std::string_view description) const {
  ToolProperty out = *this;
  out.schema["description"] = std::string(description);
  return out;
}

// Sets a flag beside the schema and not inside it, since JSON Schema lists required names on the
// enclosing object; definition() gathers them there.
ToolProperty ToolProperty::as_required() const {
  ToolProperty out = *this;
  out.required = true;
  return out;
}

ToolCallOutcome ToolHandler::run(const HalvernMcpServer& server, const Json& arguments) const {
  // get_if yields a pointer to the stored member pointer, hence the two stars: one belongs to the
  // .* operator, the other follows the pointer.
  if (const auto* with = std::get_if<WithArguments>(&operation_)) return (server.**with)(arguments);
  // A handler of this kind has no parameter for arguments, so whatever the client sent is dropped
  // without an error.
  return (server.*std::get<WithoutArguments>(operation_))();
}

// Builds the entry for one tool as MCP clients expect it, with an object schema whose properties
// come from the descriptor.
Json ToolDescriptor::definition() const {
  Json properties_object = Json::object();
  Json required = Json::array();
  for (const auto& p : properties) {
    properties_object[std::string(p.name)] = p.schema;
    if (p.required) required.push_back(std::string(p.name));
  }
  Json input_schema = Json::object();
  input_schema["type"] = "object";
  input_schema["properties"] = std::move(properties_object);
  // A tool without mandatory arguments gets no required key at all, rather than an empty list.
  if (!required.empty()) input_schema["required"] = std::move(required);
  // Tells clients that other names are not accepted. This is a statement in the schema;
  // refusal_within does not look for extra keys.
  input_schema["additionalProperties"] = false;

  Json out = Json::object();
  out["name"] = std::string(name);
  out["description"] = std::string(description);
  out["inputSchema"] = std::move(input_schema);
  return out;
}

// The minimum is always written, the other two only when given. For interval_millis with 250,
// 60000 and 1000 the schema holds minimum 250, maximum 60000 and default 1000. The default is
// information for the client: dispatch_tool passes the arguments on unchanged and fills nothing
// in.
ToolProperty uint(std::string_view name, std::uint64_t minimum, std::optional<std::uint64_t> maximum,
                  std::optional<std::uint64_t> default_value) {
  Json schema = type_schema("integer");
  schema["minimum"] = minimum;
  if (maximum) schema["maximum"] = *maximum;
  if (default_value) schema["default"] = *default_value;
  return property(name, std::move(schema));
}

ToolProperty string(std::string_view name) { return property(name, type_schema("string")); }

ToolProperty boolean(std::string_view name, std::optional<bool> default_value) {
  Json schema = type_schema("boolean");
  // Tests whether a default was given, not whether it is true, so a default of false would be
  // written as well.
  if (default_value) schema["default"] = *default_value;
  return property(name, std::move(schema));
}

// The list of values goes into the schema for clients; the bounds check does not compare strings
// against it.
ToolProperty string_enum(std::string_view name, std::initializer_list<std::string_view> values) {
  Json names = Json::array();
  for (const auto value : values) names.push_back(std::string(value));
  Json schema = type_schema("string");
  schema["enum"] = std::move(names);
  return property(name, std::move(schema));
}

// Always declares the property entity_ids, despite the general name, with at most 100 strings. A
// second use within one tool would collide with the first.
ToolProperty string_array() {
  Json schema = type_schema("array");
  schema["items"] = type_schema("string");
  schema["maxItems"] = 100;
  return property("entity_ids", std::move(schema));
}

std::vector<ToolProperty> diagnostics_properties(bool with_query_limit) {
  std::vector<ToolProperty> out;
  // The meaning of limit depends on the flag. With query_limit beside it, limit stops at 100 and
  // query_limit takes the range up to 5000; on its own, limit takes that range itself.
  if (with_query_limit) {
    out.push_back(uint("limit", 1, 100));
    out.push_back(uint("query_limit", 1, 5000));
  } else {
    out.push_back(uint("limit", 1, 5000));
  }
  out.push_back(string_enum("minimum_level", {"trace", "debug", "info", "warn", "error"}));
  out.push_back(string_enum("subsystem", {"engine", "collector", "identity", "attribution", "friction", "history",
                                          "persistence", "telemetry", "gpu", "ffi", "ui", "adapter-chromium",
                                          "adapter-docker", "adapter-helper", "adapter-tarnel", "adapter-vs-code"}));
  out.push_back(string("search"));
  out.push_back(uint("since_millis", 0));
  out.push_back(boolean("include_persisted"));
  return out;
}

// clang-format off
std::vector<ToolDescriptor> tool_descriptors() {
  // Built anew on each call, with nothing cached between calls. The order of the entries is the
  // order in which clients see the tools, and names must be unique because dispatch_tool stops at
  // the first match.
  std::vector<ToolDescriptor> t;
  t.reserve(36);
  t.push_back(tool("halvern_current_snapshot", &S::tool_current_snapshot,
      "Return the latest live Halvern snapshot. Optionally skip output unless the sequence advanced.",
      {uint("last_sequence", 0), uint("entity_limit", 1)}));
  t.push_back(tool("halvern_host_summary", &S::tool_host_summary,
      "Return a concise host summary plus the top friction entities.",
      {uint("top_entities", 1, 50)}));
  t.push_back(tool("halvern_entity_details", &S::tool_entity_details,
      "Return the full entity snapshot for one entity_id.",
      {string("entity_id").as_required()}));
  // No properties are given, so the schema has an empty properties object. Its handler can be of
  // the kind without arguments.
  t.push_back(tool("halvern_runtime_lag", &S::tool_runtime_lag,
      "Return the latest self-observability and runtime lag metrics for Halvern itself."));
  // The defaults are part of the schema here, so a client can see that leaving them out asks for
  // 30 seconds at intervals of 1000 milliseconds.
  t.push_back(tool("halvern_watch_self", &S::tool_watch_self,
      "Run a bounded live watch of Halvern's own runtime overhead, memory peak, MCP pressure, UI latency, and "
      "optional self smaps attribution.",
      {uint("duration_seconds", 1, 300, 30), uint("interval_millis", 250, 60000, 1000),
       boolean("include_memory_breakdown", true), uint("top_regions", 1, 50)}));
  t.push_back(tool("halvern_runtime_burst_explanation", &S::tool_runtime_burst_explanation,
      "Explain current Halvern observer overhead by correlating runtime lag, self CPU/wakeups, UI render latency, "
      "MCP request pressure, history work, and recent adapter diagnostics.",
      {uint("window_minutes", 1, 120, 10), uint("event_limit", 1, 256, 64)}));
  t.push_back(tool("halvern_diff_snapshots", &S::tool_diff_snapshots,
      "Compare two persisted time points and return host plus per-entity deltas for friction, CPU, memory, "
      "wakeups, and process count, including boot-boundary metadata when the snapshots span a reboot.",
      {uint("before_millis", 0).as_required(), uint("after_millis", 0).as_required(), string_array(),
       uint("limit", 1, 100)}));
  t.push_back(tool("halvern_reboot_report", &S::tool_reboot_report,
      "Summarize detected boot-session boundaries, pre-reboot pressure, and correlated sleep/wake/panic markers "
      "for a time range.",
      {uint("start_millis", 0), uint("end_millis", 0)}));
  t.push_back(tool("halvern_explain_anomalies", &S::tool_explain_anomalies,
      "Explain current anomalous entities by highlighting the dominant changed metrics and recent supporting "
      "events.",
      {string_array(), uint("limit", 1, 100), uint("window_minutes", 1, 1440)}));
  t.push_back(tool("halvern_entity_process_tree", &S::tool_entity_process_tree,
      "Return a per-process tree for one entity with subtree burden, grouping scope, and expansion reasons.",
      {string("entity_id").as_required()}));
  t.push_back(tool("halvern_top_findings", &S::tool_top_findings,
      "Return the highest-signal current findings across host load, diagnostics, history health, and top "
      "friction groups.",
      {uint("limit", 1, 50)}));
  t.push_back(tool("halvern_host_alerts", &S::tool_host_alerts,
      "Return current host alerts such as memory pressure and wakeup storms with impacted entity IDs.",
      {uint("top_entities", 1, 20)}));
  t.push_back(tool("halvern_investigation_bundle", &S::tool_investigation_bundle,
      "Return a focused crash/freeze investigation bundle with current pressure, recent changes, diagnostics, "
      "history diff, and optional process trees.",
      {uint("window_minutes", 1, 1440), uint("start_millis", 0), uint("end_millis", 0), string_array(),
       uint("findings_limit", 1, 100), uint("entity_limit", 1, 25), uint("diagnostics_limit", 1, 5000),
       boolean("include_process_trees")}));
  t.push_back(tool("halvern_entity_group_tree", &S::tool_entity_group_tree,
      "Return a grouped entity family view for one entity_id using runtime/session/repo relationships.",
      {string("entity_id").as_required()}));
  t.push_back(tool("halvern_ai_runtime_report", &S::tool_ai_runtime_report,
      "Return grouped AI runtime insights including burden leaders, approval queue, delegated sessions, recent "
      "changes, and recent persisted history trends.",
      {uint("history_window_hours", 1, 168), uint("history_limit", 1, 500)}));
  t.push_back(tool("halvern_recent_changes", &S::tool_recent_changes,
      "Return a concise feed of recent timeline changes and entity change summaries.",
      {uint("window_minutes", 1, 1440), uint("limit", 1, 200)}));
  t.push_back(tool("halvern_capability_status", &S::tool_capability_status,
      "Return operator-grade capability state, health, and next-action labels for permissions and adapters."));
  // Both ends of the range are required here, unlike in halvern_reboot_report, where either may be
  // left out.
  t.push_back(tool("halvern_history_summary", &S::tool_history_summary,
      "Return persisted history coverage and store size information for a time range.",
      {uint("start_millis", 0).as_required(), uint("end_millis", 0).as_required()}));
  t.push_back(tool("halvern_history_page", &S::tool_history_page,
      "Return a bounded page of persisted snapshots for a time range, newest first.",
      {uint("start_millis", 0).as_required(), uint("end_millis", 0).as_required(),
       uint("before_millis_exclusive", 0), uint("limit", 1, 500)}));
  t.push_back(tool("halvern_history_store_health", &S::tool_history_store_health,
      "Return persisted history store health, thresholds, and recent history-related diagnostics.",
      {uint("window_hours", 1, 720)}));
  t.push_back(tool("halvern_history_data_quality", &S::tool_history_data_quality,
      "Analyze persisted snapshot ordering and coverage for gaps, duplicate timestamps, sequence regressions, "
      "and boot boundaries.",
      {uint("window_hours", 1, 720), uint("expected_interval_millis", 1, 3600000),
       uint("max_snapshots", 1, 20000)}));
  t.push_back(tool("halvern_memory_breakdown", &S::tool_memory_breakdown,
      "Ask the running Halvern app to collect an smaps-style memory region breakdown for one entity.",
      {string("entity_id").as_required(), uint("top_regions", 1, 50)}));
  t.push_back(tool("halvern_profile_entity", &S::tool_profile_entity,
      "Ask the running Halvern app to run a short sampled profile for one entity and summarize hot threads, "
      "queues, and stacks.",
      {string("entity_id").as_required(), uint("duration_seconds", 1, 15), uint("top_stacks", 1, 20)}));
  t.push_back(tool("halvern_wakeup_attribution", &S::tool_wakeup_attribution,
      "Ask the running Halvern app to sample one entity and return heuristic wakeup attribution by thread, "
      "queue, and dominant sampled cause.",
      {string("entity_id").as_required(), uint("duration_seconds", 1, 15), uint("top_stacks", 1, 20)}));
  t.push_back(tool("halvern_process_inspect", &S::tool_process_inspect,
      "Inspect one running process by PID with current attribution, ps state, children, and safety notes.",
      {uint("pid", 2).as_required()}));
  t.push_back(tool("halvern_process_open_resources", &S::tool_process_open_resources,
      "List open files and sockets for one process using lsof with a bounded result limit.",
      {uint("pid", 2).as_required(), uint("limit", 1, 500)}));
  t.push_back(tool("halvern_process_sample", &S::tool_process_sample,
      "Run a short bounded sample for one process and summarize the hottest sampled threads.",
      {uint("pid", 2).as_required(), uint("duration_seconds", 1, 15), uint("top_stacks", 1, 20)}));
  // definition() can only mark an argument as required in all cases, so the rule that
  // expected_targets is needed for dry_run=false stands in its description and not in the required
  // list. pid and action are needed for previews and executions alike.
  t.push_back(tool("halvern_process_action", &S::tool_process_action,
      "Preview or execute a guarded process action. Defaults to dry_run=true. Execution requires explicit "
      "operator approval plus expected_targets copied from the dry-run preview so Halvern can reject PID reuse "
      "or target-set drift. Executed reports include command_result, target_outcomes, and a bounded "
      "verification status so callers can tell whether Linux accepted the command and whether the target "
      "post-condition was confirmed.",
      {uint("pid", 2).as_required(),
       string_enum("action", {"terminate", "force-kill", "suspend", "resume", "terminate-tree",
                              "force-kill-tree", "lower-priority", "normal-priority"}).as_required(),
       boolean("dry_run"),
       string("reason"),
       string("action_id").described(
           "Optional caller-provided correlation id. Reuse the preview action_id when executing."),
       expected_targets_property(),
       nice_value_property("restore_nice_value").described(
           "For normal-priority, restore this exact nice value instead of assuming 0."),
       boolean("privileged_helper_approved").described(
           "Explicit operator approval for an elevated retry. Current public builds report "
           "approved-but-unavailable rather than silently escalating.")}));
  t.push_back(tool("halvern_process_action_history", &S::tool_process_action_history,
      "Return recent operator process actions recorded by Halvern diagnostics.",
      {uint("window_minutes", 1, 10080), uint("limit", 1, 200)}));
  t.push_back(tool("halvern_diagnostics_overview", &S::tool_diagnostics_overview,
      "Return diagnostics ring and persisted diagnostics health."));
  // Shares its filters with halvern_query_diagnostics; only the limits differ, through the flag.
  t.push_back(tool("halvern_diagnostics_summary", &S::tool_diagnostics_summary,
      "Return diagnostics grouped by subsystem, event type, and level with counts, latest samples, and "
      "noise-reduction recommendations.",
      diagnostics_properties(true)));
  t.push_back(tool("halvern_query_diagnostics", &S::tool_query_diagnostics,
      "Query recent or persisted diagnostics by level, subsystem, text, and time window.",
      diagnostics_properties(false)));
  t.push_back(tool("halvern_support_bundle_manifest", &S::tool_support_bundle_manifest,
      "Return a machine-readable preview of what an Halvern support bundle would contain for a given privacy "
      "tier.",
      {privacy_tier_property(), uint("diagnostics_limit", 1, 5000), uint("history_window_hours", 1, 720)}));
  t.push_back(tool("halvern_recommendations", &S::tool_recommendations,
      "Return structured remediation recommendations derived from host load, history health, diagnostics, and "
      "entity recommendations. Items may include a suggested_action (e.g. \"suspend\", \"lower-priority\") with "
      "target_pid and target_label - pass these to halvern_process_action with dry_run:true to preview, then "
      "dry_run:false after confirming, to fix what is slowing the machine.",
      {uint("limit", 1, 50)}));
  t.push_back(tool("halvern_session_health", &S::tool_session_health,
      "Return a merged health view across runtime lag, diagnostics, history store, capabilities, host load, and "
      "MCP state.",
      {uint("history_window_hours", 1, 720)}));
  t.push_back(tool("halvern_export_query", &S::tool_export_query,
      "Return a scoped, privacy-tiered export payload for current snapshot, history, diagnostics, and session "
      "health.",
      {privacy_tier_property(), string_array(), uint("start_millis", 0), uint("end_millis", 0),
       boolean("include_history"), boolean("include_snapshot"), boolean("include_diagnostics"),
       boolean("include_session_health"), boolean("include_ai_runtime_report"),
       uint("diagnostics_limit", 1, 5000), uint("history_limit", 1, 500)}));
  return t;
}
// clang-format on

Json tool_definitions() {
  // Lists the tools in the order of the table. An empty table would give an empty array, not null.
  Json out = Json::array();
  for (const auto& descriptor : tool_descriptors()) out.push_back(descriptor.definition());
  return out;
}

ToolCallOutcome dispatch_tool(const HalvernMcpServer& server, std::string_view name, const Json& arguments) {
  // Kept in a local variable because descriptor refers into it while the handler runs.
  const auto catalogue = tool_descriptors();
  for (const auto& descriptor : catalogue) {
    if (descriptor.name != name) continue;
    // Every answer leaves through here: the one place its secrets are masked, and its
    // repaired readings reported.
    const ReportRepairLog repairs;
    // The repair log is created before the handler and read after it, so it must stay in this
    // scope; moving it below this line would leave nothing to report.
    ToolCallOutcome outcome = descriptor.handler.run(server, arguments);
    // Comes before the outcome is looked at, so repairs are recorded even when the handler ends in
    // an error.
    if (!repairs.empty()) server.data_source().record_diagnostics_event(report_repair_event(repairs));
    // An outcome that holds a JSON-RPC error has no ToolResult, so the test is needed before the
    // value is used.
    if (outcome) mask_tool_result(*outcome);
    return outcome;
  }
  // An unknown tool is answered with a tool result marked as an error, so the client gets a normal
  // JSON-RPC response. A call without a name, by contrast, is refused in handle_tool_call as a
  // JSON-RPC error.
  return tool_error("Unknown tool: " + std::string(name));
}

}  // namespace halvern_mcp::tools
