/*
 * Checks how JSON arguments become typed records, or a -32602 error, for the MCP tools that take
 * arguments. One table maps tool names to decoding functions, a second holds arguments with the
 * exact text expected, and a single loop runs the second through the first. A decoded record and a
 * refusal are both reduced to one string, so a row needs only one expected text. Another test
 * compares both tables with the catalogue, so a new tool with arguments fails until it has a
 * decoder and a {} row. The last test goes through the server and checks that refused arguments
 * leave the engine unread.
 */
#include "halvern/mcp/tools/tool_args.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/tools/catalogue.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/model/json_value.h"
#include "halvern/model/json_value_text.h"

namespace halvern_mcp::tools {
namespace {

using halvern_model::Json;

// answer() checks this prefix and cuts it off, so the rows hold only the part that differs. If the
// wording changes, this constant and the two full messages in the last test change with it.
constexpr std::string_view kPrefix = "invalid tool arguments: ";

// The decoded record as compact JSON, or the message after the prefix of the -32602 error.
template <class Decoded>
std::string answer(const std::expected<Decoded, Json>& decoded) {
  // Writing the record back as JSON makes the defaults visible that the caller did not send: {}
  // for halvern_recommendations comes back as {"limit":10}.
  if (decoded) return halvern_model::to_json_value_text(*decoded);
  const Json& error = decoded.error();
  // EXPECT and not ASSERT, because the fatal macros return void and cannot be used in a function
  // that returns a string. A wrong code is reported and the message is still compared.
  EXPECT_EQ(error["code"], kInvalidParams);
  const std::string message = error["message"];
  // substr clamps its length, so a message shorter than the prefix fails this comparison and does
  // not throw.
  EXPECT_EQ(message.substr(0, kPrefix.size()), kPrefix);
  // The start offset needs the min, because substr throws std::out_of_range when it starts past
  // the end. The prefix has 24 characters: a longer message loses its first 24, and a message of
  // 10 characters starts at 10 and gives an empty text, which matches no row.
  return message.substr(std::min(message.size(), kPrefix.size()));
}

// Each instantiation is a plain function from Json to text, so decoders for unrelated Args types
// fit into one map of function pointers. Args cannot be deduced from the parameter and has to be
// named in the table.
template <class Args>
std::string decode(const Json& arguments) {
  return answer(decode_tool_args<Args>(arguments));
}

// The diagnostics query has a decoding function of its own, and its record has another name: a
// refused top-level value reads "expected struct DiagnosticsQuery" here and "expected struct Args"
// for the other tools.
std::string decode_query(const Json& arguments) { return answer(decode_diagnostics_query(arguments)); }

using Decoder = std::string (*)(const Json&);

// The keys must be the catalogue's names to the letter; the coverage test below compares the two
// sets. A name paired with the wrong Args type still compiles, and only the expected text of its
// rows tells the two apart.
const std::map<std::string, Decoder>& decoders() {
  namespace s = snapshot;
  namespace r = runtime;
  namespace h = history;
  namespace p = process;
  namespace d = diagnostics;
  namespace e = exports;
  // Built on the first call and shared from then on. The decoding test relies on this: it calls
  // decoders() once for find() and again for end(), and iterators may only be compared when they
  // come from the same map.
  static const std::map<std::string, Decoder> table = {
      {"halvern_current_snapshot", decode<s::tool_current_snapshot::Args>},
      {"halvern_host_summary", decode<s::tool_host_summary::Args>},
      {"halvern_entity_details", decode<s::tool_entity_details::Args>},
      {"halvern_watch_self", decode<r::tool_watch_self::Args>},
      {"halvern_runtime_burst_explanation", decode<r::tool_runtime_burst_explanation::Args>},
      {"halvern_diff_snapshots", decode<h::tool_diff_snapshots::Args>},
      {"halvern_reboot_report", decode<h::tool_reboot_report::Args>},
      {"halvern_explain_anomalies", decode<d::tool_explain_anomalies::Args>},
      {"halvern_entity_process_tree", decode<p::tool_entity_process_tree::Args>},
      {"halvern_top_findings", decode<s::tool_top_findings::Args>},
      {"halvern_host_alerts", decode<s::tool_host_alerts::Args>},
      {"halvern_investigation_bundle", decode<investigation::tool_investigation_bundle::Args>},
      {"halvern_entity_group_tree", decode<s::tool_entity_group_tree::Args>},
      {"halvern_ai_runtime_report", decode<r::tool_ai_runtime_report::Args>},
      {"halvern_recent_changes", decode<s::tool_recent_changes::Args>},
      {"halvern_history_summary", decode<h::tool_history_summary::Args>},
      {"halvern_history_page", decode<h::tool_history_page::Args>},
      {"halvern_history_store_health", decode<h::tool_history_store_health::Args>},
      {"halvern_history_data_quality", decode<h::tool_history_data_quality::Args>},
      {"halvern_memory_breakdown", decode<p::tool_memory_breakdown::Args>},
      {"halvern_profile_entity", decode<p::tool_profile_entity::Args>},
      {"halvern_wakeup_attribution", decode<p::tool_wakeup_attribution::Args>},
      {"halvern_process_inspect", decode<p::tool_process_inspect::Args>},
      {"halvern_process_open_resources", decode<p::tool_process_open_resources::Args>},
      {"halvern_process_sample", decode<p::tool_process_sample::Args>},
      {"halvern_process_action", decode<p::tool_process_action::Args>},
      {"halvern_process_action_history", decode<p::tool_process_action_history::Args>},
      {"halvern_diagnostics_summary", decode<d::tool_diagnostics_summary::Args>},
      {"halvern_query_diagnostics", decode_query},
      {"halvern_support_bundle_manifest", decode<e::tool_support_bundle_manifest::Args>},
      {"halvern_recommendations", decode<d::tool_recommendations::Args>},
      {"halvern_session_health", decode<r::tool_session_health::Args>},
      {"halvern_export_query", decode<e::tool_export_query::Args>},
  };
  return table;
}

// The pointers own nothing. String literals last as long as the program, and the one expected text
// that is put together at run time is kept in a static string in rows().
struct Row {
  // Looked up in decoders(). The same tool may appear in many rows.
  const char* tool;
  // JSON text, parsed when the row runs. The exact text {} also marks the row that counts as
  // coverage for its tool, so the same object written with a space inside would not count.
  const char* arguments;
  // Compared character by character: compact, with the keys in alphabetical order, whatever order
  // the arguments had. A nullable field of the record prints as null, but an empty field of a
  // process target is left out, so the target [4242, null, null, null, null] prints as
  // {"pid":4242}.
  const char* expected;  // the decoded record, or the error message after the prefix
};

// The error message lists the names in this order and is compared as a whole, so a new subsystem
// has to be added at its place in the list and not simply at the end.
constexpr const char* kSubsystems =
    "`engine`, `collector`, `identity`, `attribution`, `friction`, `history`, `persistence`, `telemetry`, `gpu`, "
    "`ffi`, `ui`, `adapter-chromium`, `adapter-docker`, `adapter-helper`, `adapter-tarnel`, `adapter-vs-code`";

// Every record from {} first (its defaults and its first required field), then the edges.
const std::vector<Row>& rows() {
  // Static, and declared before the table, because two rows keep the pointer that c_str() returns.
  // An ordinary local would be destroyed when the first call returns, while the table lives on and
  // would point at freed text.
  static const std::string unknown_subsystem =
      std::string("unknown variant `adapter-vscode`, expected one of ") + kSubsystems;
  // Arrays fill fields by position, while the expected text sorts its keys. For
  // halvern_diff_snapshots, [2, 1] puts 2 in before_millis and 1 in after_millis; entity_ids and
  // limit then take their defaults, so the text starts with "after_millis":1. Nullable fields
  // behave differently in the two forms: halvern_current_snapshot accepts {} and prints both
  // fields as null, but [5] is refused with "invalid length 1", because an array must spell out
  // the null, as [5, null] does.
  static const std::vector<Row> table = {
      // {} gives every default, none for nullable and optional fields.
      {"halvern_current_snapshot", "{}", R"({"entity_limit":null,"last_sequence":null})"},
      {"halvern_host_summary", "{}", R"({"top_entities":8})"},
      {"halvern_entity_details", "{}", "missing field `entity_id`"},
      {"halvern_watch_self", "{}",
       R"({"duration_seconds":30,"include_memory_breakdown":true,"interval_millis":1000,"top_regions":10})"},
      {"halvern_runtime_burst_explanation", "{}", R"({"event_limit":64,"window_minutes":10})"},
      {"halvern_diff_snapshots", "{}", "missing field `before_millis`"},
      {"halvern_reboot_report", "{}", R"({"end_millis":null,"start_millis":null})"},
      {"halvern_explain_anomalies", "{}", R"({"entity_ids":[],"limit":10,"window_minutes":30})"},
      {"halvern_entity_process_tree", "{}", "missing field `entity_id`"},
      {"halvern_top_findings", "{}", R"({"limit":10})"},
      {"halvern_host_alerts", "{}", R"({"top_entities":5})"},
      {"halvern_investigation_bundle", "{}",
       R"({"diagnostics_limit":128,"end_millis":null,"entity_ids":[],"entity_limit":5,"findings_limit":10,)"
       R"("include_process_trees":true,"start_millis":null,"window_minutes":30})"},
      {"halvern_entity_group_tree", "{}", "missing field `entity_id`"},
      {"halvern_ai_runtime_report", "{}", R"({"history_limit":120,"history_window_hours":72})"},
      {"halvern_recent_changes", "{}", R"({"limit":25,"window_minutes":30})"},
      {"halvern_history_summary", "{}", "missing field `start_millis`"},
      {"halvern_history_page", "{}", "missing field `start_millis`"},
      {"halvern_history_store_health", "{}", R"({"window_hours":72})"},
      {"halvern_history_data_quality", "{}",
       R"({"expected_interval_millis":10000,"max_snapshots":4096,"window_hours":72})"},
      {"halvern_memory_breakdown", "{}", "missing field `entity_id`"},
      {"halvern_profile_entity", "{}", "missing field `entity_id`"},
      {"halvern_wakeup_attribution", "{}", "missing field `entity_id`"},
      {"halvern_process_inspect", "{}", "missing field `pid`"},
      {"halvern_process_open_resources", "{}", "missing field `pid`"},
      {"halvern_process_sample", "{}", "missing field `pid`"},
      {"halvern_process_action", "{}", "missing field `pid`"},
      {"halvern_process_action_history", "{}", R"({"limit":25,"window_minutes":60})"},
      {"halvern_diagnostics_summary", "{}",
       R"({"include_persisted":null,"limit":null,"minimum_level":null,"query_limit":null,"search":null,)"
       R"("since_millis":null,"subsystem":null})"},
      {"halvern_query_diagnostics", "{}",
       R"({"include_persisted":false,"limit":0,"minimum_level":null,"search":null,"since_millis":null,"subsystem":null})"},
      {"halvern_support_bundle_manifest", "{}",
       R"({"diagnostics_limit":1500,"history_window_hours":72,"privacy_tier":null})"},
      {"halvern_recommendations", "{}", R"({"limit":10})"},
      {"halvern_session_health", "{}", R"({"history_window_hours":72})"},
      {"halvern_export_query", "{}",
       R"({"diagnostics_limit":1500,"end_millis":null,"entity_ids":[],"history_limit":120,)"
       R"("include_ai_runtime_report":false,"include_diagnostics":false,"include_history":false,)"
       R"("include_session_health":false,"include_snapshot":true,"privacy_tier":null,"start_millis":null})"},

      // Neither object nor array.
      {"halvern_recommendations", "null", "invalid type: null, expected struct Args"},
      {"halvern_recommendations", R"("limit")", R"(invalid type: string "limit", expected struct Args)"},
      {"halvern_recommendations", "7", "invalid type: integer `7`, expected struct Args"},
      {"halvern_query_diagnostics", "null", "invalid type: null, expected struct DiagnosticsQuery"},
      {"halvern_query_diagnostics", "true", "invalid type: boolean `true`, expected struct DiagnosticsQuery"},

      // Positions: short arrays take defaults and fail at a required or nullable field;
      // surplus items fail after every field has decoded.
      {"halvern_recommendations", "[]", R"({"limit":10})"},
      {"halvern_recommendations", "[7]", R"({"limit":7})"},
      {"halvern_recommendations", "[7, 8]", "invalid length 2, expected fewer elements in array"},
      {"halvern_recommendations", R"(["x", 8])", R"(invalid type: string "x", expected u64)"},
      {"halvern_entity_details", "[]", "invalid length 0, expected struct Args with 1 element"},
      {"halvern_entity_details", R"({"entity_id": null})", "invalid type: null, expected a string"},
      {"halvern_entity_details", R"({"entity_id": ""})", R"({"entity_id":""})"},
      {"halvern_current_snapshot", R"({"last_sequence": null})", R"({"entity_limit":null,"last_sequence":null})"},
      {"halvern_current_snapshot", "[5]", "invalid length 1, expected struct Args with 2 elements"},
      {"halvern_current_snapshot", "[5, null]", R"({"entity_limit":null,"last_sequence":5})"},
      {"halvern_history_page", R"({"end_millis": 1})", "missing field `start_millis`"},
      {"halvern_history_page", "[1, 2]", "invalid length 2, expected struct Args with 4 elements"},
      {"halvern_history_page", "[1, 2, null, 9]",
       R"({"before_millis_exclusive":null,"end_millis":2,"limit":9,"start_millis":1})"},
      {"halvern_diff_snapshots", R"({"after_millis": 1})", "missing field `before_millis`"},
      {"halvern_diff_snapshots", "[2, 1]", R"({"after_millis":1,"before_millis":2,"entity_ids":[],"limit":10})"},
      {"halvern_diagnostics_summary", "[1]", "invalid length 1, expected struct Args with 7 elements"},
      {"halvern_diagnostics_summary", R"([1, 2, 3, true, "warn", "ui", "s"])",
       R"({"include_persisted":true,"limit":1,"minimum_level":"warn","query_limit":2,"search":"s",)"
       R"("since_millis":3,"subsystem":"ui"})"},
      {"halvern_query_diagnostics", "[5]",
       R"({"include_persisted":false,"limit":5,"minimum_level":null,"search":null,"since_millis":null,"subsystem":null})"},
      {"halvern_query_diagnostics", R"([5, "warn", {"gpu": null}, "x", 9, true])",
       R"({"include_persisted":true,"limit":5,"minimum_level":"warn","search":"x","since_millis":9,"subsystem":"gpu"})"},
      {"halvern_query_diagnostics", R"([5, "warn", "gpu", "x", 9, true, 0])",
       "invalid length 7, expected fewer elements in array"},
      {"halvern_query_diagnostics", R"({"limit": null})", "invalid type: null, expected u64"},
      {"halvern_query_diagnostics", R"({"include_persisted": null})", "invalid type: null, expected a boolean"},

      // The process action and its targets.
      {"halvern_process_action", R"({"pid": 123})", "missing field `action`"},
      {"halvern_process_action", R"({"action": "terminate"})", "missing field `pid`"},
      {"halvern_process_action", R"({"pid": 123, "action": "terminate"})",
       R"({"action":"terminate","action_id":null,"dry_run":true,"expected_targets":[],"pid":123,)"
       R"("privileged_helper_approved":false,"reason":null,"restore_nice_value":null})"},
      {"halvern_process_action", R"([123, "terminate"])",
       R"({"action":"terminate","action_id":null,"dry_run":true,"expected_targets":[],"pid":123,)"
       R"("privileged_helper_approved":false,"reason":null,"restore_nice_value":null})"},
      {"halvern_process_action", R"([123, "nap", false, "r", "a", [[4242, null, null, null, null]], -20, true])",
       R"({"action":"nap","action_id":"a","dry_run":false,"expected_targets":[{"pid":4242}],"pid":123,)"
       R"("privileged_helper_approved":true,"reason":"r","restore_nice_value":-20})"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "expected_targets": [[4242]]})",
       "invalid length 1, expected struct ProcessActionTargetIdentity with 5 elements"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "expected_targets": [[4242, 1, "e", "d", 0, 6]]})",
       "invalid length 6, expected fewer elements in array"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "expected_targets": [{"pid": 4242, "extra": 1}]})",
       R"({"action":"x","action_id":null,"dry_run":true,"expected_targets":[{"pid":4242}],"pid":1,)"
       R"("privileged_helper_approved":false,"reason":null,"restore_nice_value":null})"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "expected_targets": [{"start_time_millis": 5}]})",
       "missing field `pid`"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "expected_targets": [{"pid": 7}, "abc"]})",
       R"(invalid type: string "abc", expected struct ProcessActionTargetIdentity)"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "expected_targets": null})",
       "invalid type: null, expected a sequence"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "dry_run": 0})",
       "invalid type: integer `0`, expected a boolean"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "dry_run": "false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "restore_nice_value": 2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {"halvern_process_action", R"({"pid": 1, "action": "x", "restore_nice_value": -2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},

      // Explicit null where a default applies; numbers by type, not by schema bounds.
      {"halvern_recommendations", R"({"limit": null})", "invalid type: null, expected u64"},
      {"halvern_watch_self", R"({"include_memory_breakdown": null})", "invalid type: null, expected a boolean"},
      {"halvern_recommendations", R"({"limit": 10.0})", "invalid type: floating point `10.0`, expected u64"},
      {"halvern_recommendations", R"({"limit": 1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {"halvern_recommendations", R"({"limit": -1})", "invalid value: integer `-1`, expected u64"},
      {"halvern_recommendations", R"({"limit": 18446744073709551615})", R"({"limit":18446744073709551615})"},
      {"halvern_process_inspect", R"({"pid": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"halvern_process_inspect", R"({"pid": 4294967295})", R"({"pid":4294967295})"},
      {"halvern_ai_runtime_report", R"({"history_limit": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"halvern_process_inspect", R"({"pid": 1})", R"({"pid":1})"},
      {"halvern_recent_changes", R"({"limit": 100000})", R"({"limit":100000,"window_minutes":30})"},

      // Enumerations by exact name, or as a one-member object with a null value.
      {"halvern_query_diagnostics", R"({"subsystem": "adapter-vscode"})", unknown_subsystem.c_str()},
      {"halvern_diagnostics_summary", R"({"subsystem": "adapter-vscode"})", unknown_subsystem.c_str()},
      {"halvern_query_diagnostics", R"({"subsystem": "adapter-vs-code"})",
       R"({"include_persisted":false,"limit":0,"minimum_level":null,"search":null,"since_millis":null,)"
       R"("subsystem":"adapter-vs-code"})"},
      {"halvern_query_diagnostics", R"({"minimum_level": "WARN"})",
       "unknown variant `WARN`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {"halvern_query_diagnostics", R"({"minimum_level": {"error": null}, "subsystem": null})",
       R"({"include_persisted":false,"limit":0,"minimum_level":"error","search":null,"since_millis":null,)"
       R"("subsystem":null})"},
      {"halvern_export_query", R"({"privacy_tier": "FULL"})",
       "unknown variant `FULL`, expected one of `redacted`, `operator-mode`, `full`"},
      {"halvern_export_query", R"({"privacy_tier": {"FULL": null}})",
       "unknown variant `FULL`, expected one of `redacted`, `operator-mode`, `full`"},
      {"halvern_support_bundle_manifest", R"({"privacy_tier": "full"})",
       R"({"diagnostics_limit":1500,"history_window_hours":72,"privacy_tier":"full"})"},
      {"halvern_support_bundle_manifest", R"({"privacy_tier": {"operator-mode": null}})",
       R"({"diagnostics_limit":1500,"history_window_hours":72,"privacy_tier":"operator-mode"})"},
      {"halvern_support_bundle_manifest", R"({"privacy_tier": {"full": 1}})",
       "invalid type: integer `1`, expected unit"},
      {"halvern_support_bundle_manifest", R"({"privacy_tier": {}})",
       "invalid value: map, expected map with a single key"},
      {"halvern_support_bundle_manifest", R"({"privacy_tier": {"full": null, "redacted": null}})",
       "invalid value: map, expected map with a single key"},
      {"halvern_support_bundle_manifest", R"({"privacy_tier": 2})", "invalid type: integer `2`, expected string or map"},

      // Keys that name no field are never read; the first bad member in key order wins.
      {"halvern_process_inspect", R"({"PID": true, "pid": 42})", R"({"pid":42})"},
      {"halvern_recent_changes", R"({"window_minutes": true, "limit": "x"})", R"(invalid type: string "x", expected u64)"},
      {"halvern_export_query", R"({"start_millis": "s", "end_millis": "e"})", R"(invalid type: string "e", expected u64)"},

      // Lists of texts.
      {"halvern_export_query", R"({"entity_ids": null})", "invalid type: null, expected a sequence"},
      {"halvern_export_query", R"({"entity_ids": ["abc", 1]})", "invalid type: integer `1`, expected a string"},
      {"halvern_explain_anomalies", R"({"entity_ids": []})", R"({"entity_ids":[],"limit":10,"window_minutes":30})"},
      {"halvern_explain_anomalies", R"({"entity_ids": ["a", "b"]})",
       R"({"entity_ids":["a","b"],"limit":10,"window_minutes":30})"},
  };
  // Returned by reference, so both tests that walk the rows read the same table and the pointers
  // in it stay valid.
  return table;
}

// Takes each row from JSON text to the final string. For halvern_process_inspect with {"pid":
// 4294967296}, one more than a u32 can hold, the decoder returns an error, answer() checks its
// code and prefix, and "invalid value: integer `4294967296`, expected u32" is left to compare.
// With 4294967295 the record decodes and {"pid":4294967295} is compared.
TEST(ToolArgs, EveryRecordDecodesByTheRules) {
  for (const auto& row : rows()) {
    const auto decoder = decoders().find(row.tool);
    // Fatal, because the next line dereferences the iterator and end() must not be dereferenced.
    // The message names the tool that has a row but no decoder.
    ASSERT_NE(decoder, decoders().end()) << row.tool;
    // Not fatal, so one run reports every row that differs. The arguments are printed as well,
    // since the tool name alone does not identify a row.
    EXPECT_EQ(decoder->second(Json::parse(row.arguments)), row.expected) << row.tool << " " << row.arguments;
  }
}

// The table above reaches every tool that takes arguments, and only those.
TEST(ToolArgs, TheTableCoversEveryToolWithArguments) {
  // The catalogue is the reference. The other two sets come from the tables above and are compared
  // with this one.
  std::set<std::string> with_arguments;
  for (const auto& descriptor : tool_descriptors()) {
    // The handler is asked, not the schema; the dispatch test of the catalogue checks that the two
    // agree. The name is copied, so the set does not depend on the list of descriptors, which is
    // gone after the loop.
    if (descriptor.handler.takes_arguments()) with_arguments.insert(std::string(descriptor.name));
  }
  std::set<std::string> decoded;
  for (const auto& [name, decoder] : decoders()) decoded.insert(name);
  // Only {} rows count. A tool with nothing but edge cases would otherwise look covered although
  // its defaults, or its first required field, had never been checked.
  std::set<std::string> from_empty_object;
  for (const auto& row : rows()) {
    // The string_view makes this a comparison of characters. Two plain char pointers would compare
    // addresses.
    if (std::string_view(row.arguments) == "{}") from_empty_object.insert(row.tool);
  }
  // The 36 tools of the catalogue less the three that take no arguments. The number catches a tool
  // that vanishes together with its decoder and rows, which the two set comparisons alone would
  // accept.
  EXPECT_EQ(with_arguments.size(), 33U);
  // Equality works in both directions: a catalogue tool without a decoder fails, and so does a
  // decoder whose tool is gone or takes no arguments.
  EXPECT_EQ(decoded, with_arguments);
  EXPECT_EQ(from_empty_object, with_arguments);
}

// A call without "arguments" decodes as {}; "arguments": null is refused before the
// engine is read. Tools without arguments take anything.
TEST(ToolArgs, AbsentArgumentsAreAnEmptyObject) {
  // The test keeps its own pointer to the source so that it can ask after the calls whether the
  // server read from it.
  auto source = std::make_shared<testing::FakeDataSource>();
  // With a snapshot already present, the calls that succeed below have no first snapshot to wait
  // for.
  source->snapshot.sequence = 3;
  HalvernMcpServer server{source};
  // Takes the params object of a tools/call request. The table of rows always hands the decoder a
  // value, so a request with no "arguments" key at all can only be tested through the server.
  const auto call = [&](const char* params) { return server.handle_tool_call(Json::parse(params)); };

  // A tool with required fields shows what the absent key turns into: the message is that of the
  // tool's {} row. Had it become null, the message would be "invalid type: null, expected struct
  // Args".
  const auto absent = call(R"({"name":"halvern_history_page"})");
  // error() may be read only when there is no value, so an unexpected success has to end the test
  // here.
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error()["message"], "invalid tool arguments: missing field `start_millis`");
  // This tool has no required field and would accept {}, so the refusal can only come from the
  // null itself.
  const auto null = call(R"({"name":"halvern_recommendations","arguments":null})");
  ASSERT_FALSE(null);
  // Printing the whole error shows that it carries the code and the message and no further member.
  EXPECT_EQ(halvern_model::print_json(null.error()),
            R"({"code":-32602,"message":"invalid tool arguments: invalid type: null, expected struct Args"})");
  // Has to stay above the successful calls. Those may read the engine, and after them the list of
  // calls would no longer tell anything about the refusals.
  EXPECT_TRUE(source->calls().empty());

  // Both calls succeed because limit falls back to its default, whether the key is absent or the
  // object is empty.
  EXPECT_TRUE(call(R"({"name":"halvern_recommendations"})"));
  EXPECT_TRUE(call(R"({"name":"halvern_recommendations","arguments":{}})"));
  // The same null that was refused above passes here, because this tool has no arguments to
  // decode.
  EXPECT_TRUE(call(R"({"name":"halvern_diagnostics_overview","arguments":null})"));
}

}  // namespace
}  // namespace halvern_mcp::tools
