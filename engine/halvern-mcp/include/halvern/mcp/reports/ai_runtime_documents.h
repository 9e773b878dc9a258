// halvern/mcp/reports/ai_runtime_documents.h
//
// The records of the AI runtime answer and the export payload: totals over the agents,
// the burden leaders, sessions waiting for approval or delegating to children, the
// provider groups with their shared Tarnel build, and each group's recent history.
// They reach callers only as MCP results, so they have the value builder alone.
//
//   AiRuntimeGroupReport group{.provider = "Anthropic", .agent_count = 2};
//   halvern_model::Json value = report_value(group);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/record.h"

namespace halvern_mcp {

// Totals over all AI agent entities of the snapshot.
struct AiRuntimeSummary {
  std::uint64_t agent_count = 0;
  double total_energy_nj_per_s = 0;
  float total_cost_usd = 0;
  std::uint64_t total_session_energy_nj = 0;
  float host_gpu_percent = 0;
  double host_gpu_memory_unified_percent = 0;
  friend bool operator==(const AiRuntimeSummary&, const AiRuntimeSummary&) = default;
};
// clang-format off
HALVERN_RECORD(AiRuntimeSummary,
               required("agent_count", &Self::agent_count),
               required("total_energy_nj_per_s", &Self::total_energy_nj_per_s),
               required("total_cost_usd", &Self::total_cost_usd),
               required("total_session_energy_nj", &Self::total_session_energy_nj),
               required("host_gpu_percent", &Self::host_gpu_percent),
               required("host_gpu_memory_unified_percent", &Self::host_gpu_memory_unified_percent));
// clang-format on
HALVERN_REPORT_WRITERS(AiRuntimeSummary, ValueOnly);

// The agent that leads one burden dimension.
struct AiBurdenLeaderReport {
  std::string kind;  // "cpu", "memory", "energy", "gpu" or "wakeups"
  std::string entity_id;
  std::string display_name;
  std::string value_label;  // the leading value in the dimension's unit
  friend bool operator==(const AiBurdenLeaderReport&, const AiBurdenLeaderReport&) = default;
};
// clang-format off
HALVERN_RECORD(AiBurdenLeaderReport,
               required("kind", &Self::kind),
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("value_label", &Self::value_label));
// clang-format on
HALVERN_REPORT_WRITERS(AiBurdenLeaderReport, ValueOnly);

// An agent session waiting for the operator's approval.
struct AiApprovalReport {
  std::string entity_id;
  std::string display_name;
  std::optional<std::string> session_id;
  std::optional<std::string> workspace;
  std::string detail;
  std::string impact;  // the agent's current load in short
  friend bool operator==(const AiApprovalReport&, const AiApprovalReport&) = default;
};
// clang-format off
HALVERN_RECORD(AiApprovalReport,
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               none_if_absent("session_id", &Self::session_id),
               none_if_absent("workspace", &Self::workspace),
               required("detail", &Self::detail),
               required("impact", &Self::impact));
// clang-format on
HALVERN_REPORT_WRITERS(AiApprovalReport, ValueOnly);

// An agent session that delegated work to child sessions.
struct AiDelegationReport {
  std::string entity_id;
  std::string display_name;
  std::optional<std::string> session_id;
  std::optional<std::string> workspace;
  std::uint64_t child_session_count = 0;
  std::string detail;
  friend bool operator==(const AiDelegationReport&, const AiDelegationReport&) = default;
};
// clang-format off
HALVERN_RECORD(AiDelegationReport,
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               none_if_absent("session_id", &Self::session_id),
               none_if_absent("workspace", &Self::workspace),
               required("child_session_count", &Self::child_session_count),
               required("detail", &Self::detail));
// clang-format on
HALVERN_REPORT_WRITERS(AiDelegationReport, ValueOnly);

// The identity of a Tarnel terminal build, as the terminal reports it.
struct TarnelBuildIdentityReport {
  std::optional<std::string> app_version;
  std::optional<std::string> build_sha;
  std::optional<std::string> build_timestamp;
  std::optional<std::string> build_channel;
  friend bool operator==(const TarnelBuildIdentityReport&,
                         const TarnelBuildIdentityReport&) = default;
};
// clang-format off
HALVERN_RECORD(TarnelBuildIdentityReport,
               none_if_absent("app_version", &Self::app_version),
               none_if_absent("build_sha", &Self::build_sha),
               none_if_absent("build_timestamp", &Self::build_timestamp),
               none_if_absent("build_channel", &Self::build_channel));
// clang-format on
HALVERN_REPORT_WRITERS(TarnelBuildIdentityReport, ValueOnly);

// The agents of one provider and workspace together.
struct AiRuntimeGroupReport {
  std::string provider;
  std::optional<std::string> workspace;  // when the agents share one
  std::uint64_t agent_count = 0;
  float total_cpu_percent = 0;
  std::uint64_t total_memory_bytes = 0;
  double total_energy_nj_per_s = 0;
  float total_cost_usd = 0;
  std::uint64_t approval_count = 0;
  std::uint64_t delegating_count = 0;
  // The build the group's Tarnel sessions share; none without one or when they differ.
  std::optional<TarnelBuildIdentityReport> tarnel_build;
  friend bool operator==(const AiRuntimeGroupReport&, const AiRuntimeGroupReport&) = default;
};
// clang-format off
HALVERN_RECORD(AiRuntimeGroupReport,
               required("provider", &Self::provider),
               none_if_absent("workspace", &Self::workspace),
               required("agent_count", &Self::agent_count),
               required("total_cpu_percent", &Self::total_cpu_percent),
               required("total_memory_bytes", &Self::total_memory_bytes),
               required("total_energy_nj_per_s", &Self::total_energy_nj_per_s),
               required("total_cost_usd", &Self::total_cost_usd),
               required("approval_count", &Self::approval_count),
               required("delegating_count", &Self::delegating_count),
               none_if_absent("tarnel_build", &Self::tarnel_build));
// clang-format on
HALVERN_REPORT_WRITERS(AiRuntimeGroupReport, ValueOnly);

// One provider group across the examined history snapshots, one element per snapshot.
struct AiHistoricalTrendReport {
  std::string provider;
  std::optional<std::string> workspace;
  std::vector<double> cpu_percent;  // a non-finite element is written null
  std::vector<std::uint64_t> memory_bytes;
  friend bool operator==(const AiHistoricalTrendReport&, const AiHistoricalTrendReport&) = default;
};
// clang-format off
HALVERN_RECORD(AiHistoricalTrendReport,
               required("provider", &Self::provider),
               none_if_absent("workspace", &Self::workspace),
               required("cpu_percent", &Self::cpu_percent),
               required("memory_bytes", &Self::memory_bytes));
// clang-format on
HALVERN_REPORT_WRITERS(AiHistoricalTrendReport, ValueOnly);

}  // namespace halvern_mcp
