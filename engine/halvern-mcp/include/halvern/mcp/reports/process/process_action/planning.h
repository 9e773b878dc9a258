// halvern/mcp/reports/process/process_action/planning.h
//
// What one action would do: the canonical action, its command as shown to the user,
// its targets, the action id and the blast radius. Pure functions of their inputs.
//
//   auto plan = plan_process_action(" SIGTERM ", 412, snapshot, std::nullopt);
//   // plan->action == "terminate", plan->command == "/bin/kill -TERM 412"
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::process::process_action {

struct ProcessActionPlan {
  std::string action;   // canonical name
  std::string signal;   // "TERM", "KILL", "STOP", "CONT", or "renice:{nice}"
  std::string command;  // the program, a space, the arguments joined with spaces
  std::string program;  // "/bin/kill" or "/usr/bin/renice"
  std::vector<std::string> args;
  std::vector<std::uint32_t> target_pids;
  // The targets in the order they are signalled: a tree's children before their parents,
  // so none of them is gone with its parent (a parent-death signal, a session leader's
  // hangup) before its own signal was checked and sent. target_pids for other plans.
  std::vector<std::uint32_t> signal_order;
  std::string dry_run_message;
  std::string summary;  // first sentence of the message after a successful execution
  friend bool operator==(const ProcessActionPlan&, const ProcessActionPlan&) = default;
};

// The canonical action an action name stands for (trimmed, ASCII letters lower-cased,
// matched exactly): "terminate", "force-kill", "suspend", "resume", "terminate-tree",
// "force-kill-tree", "lower-priority", "normal-priority"; none for any other name.
[[nodiscard]] std::optional<std::string_view> canonical_process_action(std::string_view action);

// "Unsupported process action '{action}'. Use terminate, ..." with the name as given.
[[nodiscard]] std::string unsupported_process_action_text(std::string_view action);

[[nodiscard]] bool is_tree_action(std::string_view canonical);
[[nodiscard]] bool is_priority_action(std::string_view canonical);

[[nodiscard]] ProcessActionPlan signal_process_action_plan(std::string action, std::string signal,
                                                           std::vector<std::uint32_t> target_pids,
                                                           std::string dry_run_message, std::string summary);
[[nodiscard]] ProcessActionPlan renice_process_action_plan(std::string action, std::int32_t nice_value,
                                                           std::uint32_t pid, std::string summary);

// The nice values the kernel can set (setpriority(2)).
inline constexpr std::int32_t kLowestNiceValue = -20;
inline constexpr std::int32_t kHighestNiceValue = 19;

// "Refusing process action: restore_nice_value {value} is outside the nice range -20 to
// 19." for a value the kernel cannot set; none for one it can.
[[nodiscard]] std::optional<std::string> restore_nice_value_refusal(std::int32_t value);

// The plan of an action on pid: tree actions target process_tree_target_pids, a
// normal-priority with a restore value renices to that value. The error is the
// unsupported-action text, or the out-of-range text of a normal-priority restore value.
[[nodiscard]] std::expected<ProcessActionPlan, std::string> plan_process_action(
    std::string_view action, std::uint32_t pid, const halvern_model::SystemSnapshot* snapshot,
    std::optional<std::int32_t> restore_nice_value);

// The root and every process the snapshot's parent links put below it, ascending, once
// each, without 0; the root alone without a snapshot.
[[nodiscard]] std::vector<std::uint32_t> process_tree_target_pids(const halvern_model::SystemSnapshot* snapshot,
                                                                  std::uint32_t root);
[[nodiscard]] std::vector<std::uint32_t> process_tree_target_pids(
    const std::optional<halvern_model::SystemSnapshot>& snapshot, std::uint32_t root);

// The same targets deepest first: every process before its parent, ascending pids within
// one depth below the root; the root alone without a snapshot.
[[nodiscard]] std::vector<std::uint32_t> process_tree_signal_order(const halvern_model::SystemSnapshot* snapshot,
                                                                   std::uint32_t root);

// The caller's id trimmed when it is 1 to 96 bytes of ASCII letters, digits, "-" and
// "_"; otherwise "action-{now_millis}-{pid}".
[[nodiscard]] std::string process_action_id(const std::optional<std::string>& requested, std::uint32_t pid,
                                            std::uint64_t now_millis);

[[nodiscard]] ProcessActionBlastRadius process_action_blast_radius(std::string_view canonical,
                                                                   std::size_t target_count);

// Pids in list form: "[412, 415]", "[]".
[[nodiscard]] std::string pid_list_text(std::span<const std::uint32_t> pids);

}  // namespace halvern_mcp::reports::process::process_action
