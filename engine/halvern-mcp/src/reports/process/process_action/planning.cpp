/*
 * Turns an action name and a pid into a plan: the targets, the order to signal them in, and the
 * texts for the command line, the dry run and the summary. Nothing is signalled or changed here.
 * Names are first reduced to one canonical spelling, and the later choices compare against that
 * spelling. Tree actions walk the snapshot's parent links to find their targets, while the other
 * actions concern the given pid alone. Rules on action ids and on how many processes an action
 * reaches are kept here too.
 */
#include "halvern/mcp/reports/process/process_action/planning.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/platform/text.h"

namespace halvern_mcp::reports::process::process_action {
namespace {

struct ActionName {
  std::string_view name;
  std::string_view canonical;
};

// Names must be in lower case, because the lookup lowers its input first. The size has to match
// the number of rows: a spare row would have an empty name, and a blank action would then match it
// instead of being refused.
constexpr std::array<ActionName, 27> kActionNames{{
    {"term", "terminate"},
    {"sigterm", "terminate"},
    {"terminate", "terminate"},
    {"kill", "force-kill"},
    {"sigkill", "force-kill"},
    {"force-kill", "force-kill"},
    {"force_kill", "force-kill"},
    {"stop", "suspend"},
    {"suspend", "suspend"},
    {"sigstop", "suspend"},
    {"cont", "resume"},
    {"resume", "resume"},
    {"sigcont", "resume"},
    {"continue", "resume"},
    {"terminate-tree", "terminate-tree"},
    {"tree-terminate", "terminate-tree"},
    {"sigterm-tree", "terminate-tree"},
    {"force-kill-tree", "force-kill-tree"},
    {"tree-force-kill", "force-kill-tree"},
    {"tree-kill", "force-kill-tree"},
    {"sigkill-tree", "force-kill-tree"},
    {"background", "lower-priority"},
    {"lower-priority", "lower-priority"},
    {"renice-background", "lower-priority"},
    {"renice-normal", "normal-priority"},
    {"normal-priority", "normal-priority"},
    {"restore-priority", "normal-priority"},
}};

// Changes only A to Z and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Counted in bytes, which equals characters here because id_character admits ASCII only.
constexpr std::size_t kMaxActionIdBytes = 96;

}  // namespace

// Trims and ignores case, so " SigTerm " gives "terminate". The returned view points at a string
// literal in the table, not at the argument, and stays valid after the argument is gone.
std::optional<std::string_view> canonical_process_action(std::string_view action) {
  const std::string key = ascii_lower(halvern_platform::trim(action));
  for (const auto& entry : kActionNames) {
    if (entry.name == key) return entry.canonical;
  }
  return std::nullopt;
}

// Repeats the action as the caller wrote it, before trimming and lowering.
std::string unsupported_process_action_text(std::string_view action) {
  return fmt::format(
      "Unsupported process action '{}'. Use terminate, force-kill, suspend, resume, terminate-tree, "
      "force-kill-tree, lower-priority, or normal-priority.",
      action);
}

// Expects a canonical name; an alias such as "tree-kill" gives false.
bool is_tree_action(std::string_view canonical) {
  return canonical == "terminate-tree" || canonical == "force-kill-tree";
}

bool is_priority_action(std::string_view canonical) {
  return canonical == "lower-priority" || canonical == "normal-priority";
}

// Builds the shared parts of a signal plan; TERM for 42 gives the command "/bin/kill -TERM 42".
// Signal order starts out equal to the target order, and a tree action replaces it afterwards.
ProcessActionPlan signal_process_action_plan(std::string action, std::string signal,
                                             std::vector<std::uint32_t> target_pids, std::string dry_run_message,
                                             std::string summary) {
  ProcessActionPlan plan;
  plan.program = "/bin/kill";
  // The arguments and the command text are built while signal and target_pids still hold their
  // values; both are moved from further down.
  plan.args.push_back("-" + signal);
  for (const std::uint32_t pid : target_pids) plan.args.push_back(std::to_string(pid));
  plan.command = fmt::format("{} {}", plan.program, fmt::join(plan.args, " "));
  plan.action = std::move(action);
  plan.signal = std::move(signal);
  plan.signal_order = target_pids;
  plan.target_pids = std::move(target_pids);
  plan.dry_run_message = std::move(dry_run_message);
  plan.summary = std::move(summary);
  return plan;
}

// Execution depends on two details of this plan: the "renice:" prefix of the signal sends it down
// the priority path, and the first argument is parsed there as the nice value.
ProcessActionPlan renice_process_action_plan(std::string action, std::int32_t nice_value, std::uint32_t pid,
                                             std::string summary) {
  ProcessActionPlan plan;
  plan.program = "/usr/bin/renice";
  plan.args = {std::to_string(nice_value), "-p", std::to_string(pid)};
  plan.command = fmt::format("{} {}", plan.program, fmt::join(plan.args, " "));
  plan.action = std::move(action);
  plan.signal = fmt::format("renice:{}", nice_value);
  plan.target_pids = {pid};
  plan.signal_order = {pid};
  plan.dry_run_message = "Dry run only; priority was not changed.";
  plan.summary = std::move(summary);
  return plan;
}

// Both ends of the range are allowed. None means the value is acceptable.
std::optional<std::string> restore_nice_value_refusal(std::int32_t value) {
  if (value >= kLowestNiceValue && value <= kHighestNiceValue) return std::nullopt;
  return fmt::format("Refusing process action: restore_nice_value {} is outside the nice range {} to {}.", value,
                     kLowestNiceValue, kHighestNiceValue);
}

// The snapshot matters only for tree actions and restore_nice_value only for normal-priority;
// other actions ignore them. The last branch has no name test, so a new canonical name needs its
// own branch above it or it would be planned as a normal-priority change.
std::expected<ProcessActionPlan, std::string> plan_process_action(std::string_view action, std::uint32_t pid,
                                                                  const halvern_model::SystemSnapshot* snapshot,
                                                                  std::optional<std::int32_t> restore_nice_value) {
  const auto canonical = canonical_process_action(action);
  if (!canonical) return std::unexpected(unsupported_process_action_text(action));
  const std::string name(*canonical);
  const auto one = std::vector<std::uint32_t>{pid};
  if (name == "terminate") {
    return signal_process_action_plan(name, "TERM", one, "Dry run only; no terminate signal was sent.",
                                      fmt::format("Sent TERM to process {}.", pid));
  }
  if (name == "force-kill") {
    return signal_process_action_plan(name, "KILL", one, "Dry run only; no force-kill signal was sent.",
                                      fmt::format("Sent KILL to process {}.", pid));
  }
  if (name == "suspend") {
    return signal_process_action_plan(name, "STOP", one, "Dry run only; no suspend signal was sent.",
                                      fmt::format("Sent STOP to process {}.", pid));
  }
  if (name == "resume") {
    return signal_process_action_plan(name, "CONT", one, "Dry run only; no resume signal was sent.",
                                      fmt::format("Sent CONT to process {}.", pid));
  }
  if (name == "terminate-tree" || name == "force-kill-tree") {
    const bool terminate = name == "terminate-tree";
    // One walk of the tree: the targets are its signal order, sorted.
    auto order = process_tree_signal_order(snapshot, pid);
    auto targets = order;
    std::sort(targets.begin(), targets.end());
    auto plan = signal_process_action_plan(name, terminate ? "TERM" : "KILL", std::move(targets),
                                           fmt::format("Dry run only; no {} signal was sent.", name),
                                           fmt::format("Sent {} to process tree rooted at {}.",
                                                       terminate ? "TERM" : "KILL", pid));
    // Replaces the ascending order that signal_process_action_plan filled in; without this line
    // parents could be signalled before their children.
    plan.signal_order = std::move(order);
    return plan;
  }
  if (name == "lower-priority") {
    return renice_process_action_plan(
        name, 10, pid, fmt::format("Requested lower priority for process {} with nice value 10.", pid));
  }
  // normal-priority; a restore keeps the action's name, and its verification still
  // expects a nice value of 0 or less. A value the kernel would clamp is refused, not
  // clamped: the caller asked for a value that cannot be set.
  if (restore_nice_value) {
    // Only the range is checked here. Whether a value below 0 may be restored depends on the
    // action history, which the caller consults.
    if (auto refused = restore_nice_value_refusal(*restore_nice_value)) return std::unexpected(std::move(*refused));
    const std::int32_t value = *restore_nice_value;
    return renice_process_action_plan(
        name, value, pid, fmt::format("Requested restored priority for process {} with nice value {}.", pid, value));
  }
  return renice_process_action_plan(name, 0, pid,
                                    fmt::format("Requested normal priority for process {} with nice value 0.", pid));
}

std::vector<std::uint32_t> process_tree_target_pids(const halvern_model::SystemSnapshot* snapshot,
                                                    std::uint32_t root) {
  // The same set as the signal order (no duplicates, no 0), ascending.
  auto pids = process_tree_signal_order(snapshot, root);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::vector<std::uint32_t> process_tree_target_pids(const std::optional<halvern_model::SystemSnapshot>& snapshot,
                                                    std::uint32_t root) {
  return process_tree_target_pids(snapshot ? &*snapshot : nullptr, root);
}

// Returns descendants before their ancestors. For root 100 with children 200 and 50, where 50 has
// the child 300, the levels are {100}, {50, 200}, {300} and the result is 300, 50, 200, 100.
// Without a snapshot the children are unknown and the root stands alone.
std::vector<std::uint32_t> process_tree_signal_order(const halvern_model::SystemSnapshot* snapshot,
                                                     std::uint32_t root) {
  if (snapshot == nullptr) return {root};
  // Depth by depth from the root; a pid keeps the depth it was first reached at, which
  // also stops parent-link cycles.
  std::vector<std::vector<std::uint32_t>> levels{{root}};
  std::set<std::uint32_t> seen{root};
  while (true) {
    // Collected apart from levels, because adding to levels during the loop could move the vector
    // being read.
    std::vector<std::uint32_t> next;
    for (const std::uint32_t pid : levels.back()) {
      for (const std::uint32_t child : process_child_pids(*snapshot, pid)) {
        // The insert both tests and records, so a pid listed under two parents, or one that leads
        // back to the root, is taken once and the walk comes to an end.
        if (seen.insert(child).second) next.push_back(child);
      }
    }
    if (next.empty()) break;
    // Makes the order within a depth depend on the pids and not on how the snapshot lists them.
    std::sort(next.begin(), next.end());
    levels.push_back(std::move(next));
  }
  std::vector<std::uint32_t> order;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    for (const std::uint32_t pid : *level) {
      // Pid 0 names no process that can be signalled; to kill it means the caller's own process
      // group.
      if (pid != 0) order.push_back(pid);
    }
  }
  return order;
}

// An unusable id is replaced and not refused. "job_7" is kept, while "job 7" is dropped because of
// the space and becomes "action-5000-42" for pid 42 at time 5000.
std::string process_action_id(const std::optional<std::string>& requested, std::uint32_t pid,
                              std::uint64_t now_millis) {
  if (requested) {
    const std::string_view id = halvern_platform::trim(*requested);
    // The empty check is needed because all_of is true for an empty range.
    if (!id.empty() && id.size() <= kMaxActionIdBytes && std::all_of(id.begin(), id.end(), id_character)) {
      return std::string(id);
    }
  }
  return fmt::format("action-{}-{}", now_millis, pid);
}

// A tree action asks for confirmation even when it reaches a single process, since its size
// depends on the snapshot. Other actions ask only above one target. The text uses the singular for
// exactly 1, so 0 reads "0 processes".
ProcessActionBlastRadius process_action_blast_radius(std::string_view canonical, std::size_t target_count) {
  ProcessActionBlastRadius radius;
  radius.target_count = target_count;
  const std::string_view es = target_count == 1 ? "" : "es";
  if (is_tree_action(canonical)) {
    radius.tree_action = true;
    radius.confirmation_required = true;
    radius.summary =
        fmt::format("{} will target {} process{} in the known process tree.", canonical, target_count, es);
  } else {
    radius.tree_action = false;
    radius.confirmation_required = target_count > 1;
    radius.summary = fmt::format("{} will target {} process{}.", canonical, target_count, es);
  }
  return radius;
}

// Gives "[3, 7]", or "[]" for an empty list; refusal texts rely on the brackets to show an empty
// side.
std::string pid_list_text(std::span<const std::uint32_t> pids) { return fmt::format("[{}]", fmt::join(pids, ", ")); }

}  // namespace halvern_mcp::reports::process::process_action
