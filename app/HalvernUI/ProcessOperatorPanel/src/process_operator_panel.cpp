#include "halvern/ui/operatorpanel/process_operator_panel.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <unordered_map>

#include "halvern/ui/format/fixed_number.h"
#include "operator_texts.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/operatorpanel/process_action_clock.h"
#include "halvern/ui/processactions/analysis_bookkeeping.h"

namespace halvern_ui {

namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

constexpr std::array<ProcessActionGroup, 2> kGroups{{
    {"Signals",
     {ProcessActionKind::suspend, ProcessActionKind::resume, ProcessActionKind::terminate,
      ProcessActionKind::forceKill}},
    {"Scheduling and process trees",
     {ProcessActionKind::lowerPriority, ProcessActionKind::normalPriority, ProcessActionKind::terminateTree,
      ProcessActionKind::forceKillTree}},
}};

constexpr std::array<ProcessActionKind, 8> kQuickPreviewActions{
    ProcessActionKind::suspend,        ProcessActionKind::resume,       ProcessActionKind::lowerPriority,
    ProcessActionKind::normalPriority, ProcessActionKind::terminate,    ProcessActionKind::forceKill,
    ProcessActionKind::terminateTree,  ProcessActionKind::forceKillTree};

using operator_texts::pidText;

// Busier first; a CPU that is no number below every number, two of them level.
bool busierCpu(float a, float b) {
  const bool aNumber = !std::isnan(a);
  const bool bNumber = !std::isnan(b);
  if (aNumber != bNumber) return aNumber;
  return aNumber && a > b;
}

}  // namespace

std::string_view processActionDescription(ProcessActionKind kind) {
  switch (kind.value()) {
    case ProcessActionKind::terminate: return "Send SIGTERM to the selected process.";
    case ProcessActionKind::suspend: return "Pause the selected process with SIGSTOP.";
    case ProcessActionKind::resume: return "Resume the selected process with SIGCONT.";
    case ProcessActionKind::forceKill: return "Send SIGKILL to the selected process. Unsaved work can be lost.";
    case ProcessActionKind::terminateTree: return "Send SIGTERM to the selected process and known child processes.";
    case ProcessActionKind::forceKillTree:
      return "Send SIGKILL to the selected process and known child processes. Unsaved work can be lost.";
    case ProcessActionKind::lowerPriority: return "Renice the selected process to a lower scheduling priority.";
    // Raising the nice value back needs CAP_SYS_NICE or a high enough RLIMIT_NICE.
    case ProcessActionKind::normalPriority:
      return "Request normal scheduling priority for the selected process. Linux may require privileges.";
  }
  return {};
}

std::span<const ProcessActionGroup> processActionGroups() { return kGroups; }

std::span<const ProcessActionKind> quickPreviewActions() { return kQuickPreviewActions; }

std::vector<ProcessMenuItem> processContextMenu(std::uint32_t pid) {
  using Role = ProcessMenuRole;
  using Command = ProcessMenuCommand;
  const std::string ellipsis(kEllipsis);
  std::vector<ProcessMenuItem> items{
      {"Inspect " + pidText(pid), Role::normal, Command::inspect, std::nullopt, {}},
      {"Open files & sockets", Role::normal, Command::openResources, std::nullopt, {}},
      {"Run 3s sample", Role::normal, Command::sample, std::nullopt, {}},
      {"", Role::divider, Command::none, std::nullopt, {}},
      {"Terminate " + pidText(pid) + ellipsis, Role::destructive, Command::preview, ProcessActionKind::terminate, {}},
      {"Force kill " + pidText(pid) + ellipsis, Role::destructive, Command::preview, ProcessActionKind::forceKill, {}},
  };
  ProcessMenuItem actions{"Actions", Role::submenu, Command::none, std::nullopt, {}};
  for (const auto kind : kQuickPreviewActions) {
    actions.children.push_back({std::string(kind.label()),
                                kind.isDestructive() ? Role::destructive : Role::normal,
                                Command::preview,
                                kind,
                                {}});
  }
  items.push_back(std::move(actions));
  return items;
}

std::vector<OperatorProcess> operatorProcesses(std::span<const halvern_bindings::EntitySnapshot> seeds) {
  std::vector<OperatorProcess> rows;
  std::unordered_map<std::uint32_t, std::size_t> byPid;
  for (const auto& entity : seeds) {
    for (const auto& component : entity.components) {
      if (component.kind == halvern_model::ComponentKind::AdapterContext || !component.process_id) continue;
      const std::uint32_t pid = *component.process_id;
      const auto [it, fresh] = byPid.try_emplace(pid, rows.size());
      if (fresh) {
        rows.push_back({pid, component});
      } else if (component.cpu_percent > rows[it->second].component.cpu_percent) {
        rows[it->second].component = component;
      }
    }
  }
  std::ranges::stable_sort(rows, [](const OperatorProcess& a, const OperatorProcess& b) {
    const float ca = a.component.cpu_percent;
    const float cb = b.component.cpu_percent;
    if (busierCpu(ca, cb)) return true;
    if (busierCpu(cb, ca)) return false;
    return a.component.memory_bytes > b.component.memory_bytes;
  });
  return rows;
}

std::string processMetadata(const OperatorProcess& process) {
  const auto& component = process.component;
  std::string text = formatFixed(component.cpu_percent, 1) + "% CPU";
  text += kDot;
  text += MonitorByteFormatters::binary().format(component.memory_bytes);
  if (component.user) {
    text += kDot;
    text += *component.user;
  }
  if (component.cwd) {
    std::string_view path = *component.cwd;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!last.empty()) {
      text += kDot;
      text += last;
    }
  }
  return text;
}

bool targetIdentitiesHaveStableIdentity(std::span<const ProcessActionTargetIdentityModel> identities) {
  return std::ranges::all_of(identities, [](const ProcessActionTargetIdentityModel& identity) {
    if (identity.startTimeMillis && *identity.startTimeMillis != 0) return true;
    return identity.executablePath && !trimmedRequestText(*identity.executablePath).empty();
  });
}

std::optional<std::string> processActionExecutionBlocker(const ProcessActionReportModel& preview,
                                                         const ProcessActionDraft& draft) {
  if (!preview.actionId || *preview.actionId != draft.actionID) {
    return "Execution blocked: this preview does not match the current action UUID.";
  }
  if (!preview.dryRun || preview.executed) return "Execution blocked: expected a dry-run preview before executing.";
  if (!preview.targetIdentities || preview.targetIdentities->empty()) {
    return "Execution blocked: preview did not include target identities. Refresh and preview again.";
  }
  std::set<std::uint32_t> planned(preview.targetPids.begin(), preview.targetPids.end());
  if (planned.empty()) planned.insert(preview.pid);
  std::set<std::uint32_t> identified;
  for (const auto& identity : *preview.targetIdentities) identified.insert(identity.pid);
  if (planned != identified) return "Execution blocked: target identities do not cover every planned PID.";
  if (!targetIdentitiesHaveStableIdentity(*preview.targetIdentities)) {
    return "Execution blocked: at least one target lacks a stable start time or executable path for PID-reuse "
           "protection.";
  }
  if (preview.targetOutcomes &&
      std::ranges::any_of(*preview.targetOutcomes, [](const auto& outcome) { return !outcome.visibleBefore; })) {
    return "Execution blocked: preview says at least one target is not visible right now.";
  }
  return std::nullopt;
}

std::string targetList(std::span<const std::uint32_t> pids, std::optional<std::uint32_t> fallbackPID) {
  std::vector<std::uint32_t> targets(pids.begin(), pids.end());
  if (targets.empty() && fallbackPID) targets.push_back(*fallbackPID);
  if (targets.empty()) return "unknown PID";
  std::string text;
  const std::size_t shown = std::min<std::size_t>(targets.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += pidText(targets[i]);
  }
  if (targets.size() > shown) text += ", +" + std::to_string(targets.size() - shown) + " more";
  return text;
}

std::string submissionStatusText(const ProcessActionSubmission& submission) {
  return submissionStatusText(submission, processActionClockText(submission.submittedAt));
}

std::string submissionStatusText(const ProcessActionSubmission& submission, std::string_view sentAt) {
  std::string text(submission.action.label());
  text += " #";
  text += operator_texts::lastCharacters(submission.actionID, 8);
  text += " sent at ";
  text += sentAt;
  text += "; waiting for Linux response and Halvern verification.";
  return text;
}

std::string previewProgressText(ProcessActionKind kind) {
  std::string label(kind.label());
  std::ranges::transform(label, label.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "Previewing " + label + " targets" + std::string(kEllipsis);
}

PreviewCardState previewCardState(const ProcessActionDraft& draft,
                                  const std::optional<ProcessActionReportModel>& preview, bool running) {
  PreviewCardState state;
  // The controller matches the id already; a stale preview must never reach the card.
  if (!preview || preview->actionId != draft.actionID) {
    if (running) {
      state.shape = PreviewCardState::Shape::progress;
      state.progressText = previewProgressText(draft.action);
    }
    return state;
  }
  state.shape = PreviewCardState::Shape::card;
  state.preview = preview;
  state.blocker = processActionExecutionBlocker(*preview, draft);
  return state;
}

PreviewCardState previewCardState(const ProcessActionDraft& draft,
                                  const std::optional<ProcessActionReportModel>& preview, bool running,
                                  const std::optional<CapturedProcess>& expected) {
  PreviewCardState state = previewCardState(draft, preview, running);
  // The engine's own checks speak first.
  if (state.shape != PreviewCardState::Shape::card || state.blocker || !expected) return state;
  const auto& targets = state.preview->targetIdentities;
  const bool same = targets && std::ranges::any_of(*targets, [&](const ProcessActionTargetIdentityModel& target) {
    return isSameProcess(*expected, target.pid, target.startTimeMillis);
  });
  if (!same) state.blocker = noLongerRunningText(*expected);
  return state;
}

ReportPlaceState reportPlaceState(ProcessReportPlace place, std::uint32_t pid, bool hasReport, bool running) {
  if (hasReport) return {ReportPlaceState::Shape::report, {}};
  if (!running) return {};
  const std::string ellipsis(kEllipsis);
  switch (place) {
    case ProcessReportPlace::inspection:
      return {ReportPlaceState::Shape::progress, "Inspecting " + pidText(pid) + ellipsis};
    case ProcessReportPlace::openResources:
      return {ReportPlaceState::Shape::progress, "Reading open files and sockets" + ellipsis};
    case ProcessReportPlace::sample: return {ReportPlaceState::Shape::progress, "Sampling " + pidText(pid) + ellipsis};
  }
  return {};
}

}  // namespace halvern_ui
