// halvern/ui/reports/process_action_reports.h
//
// The process actions: the eight kinds with their engine names, what the monitor list
// asks the operator panel to do for one process, and the reports of an action (preview
// or execution) and of the action history. The request that carries such an operation
// is in process_operator_request.h, the one header here that needs Qt.
//
//   auto kind = ProcessActionKind::fromRawValue("force-kill");   // forceKill
//   kind->isDestructive();                                      // true
//   auto report = decodeJsonQueryResult<ProcessActionReportModel>(result);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/reports/report_descriptor.h"

namespace halvern_ui {

// One process action; its raw value is also the action name the engine takes.
class ProcessActionKind {
 public:
  enum Case : std::uint8_t {
    terminate,
    suspend,
    resume,
    forceKill,
    terminateTree,
    forceKillTree,
    lowerPriority,
    normalPriority,
  };

  // Implicit: a kind is its case, so ProcessActionKind::terminate reads as a kind.
  constexpr ProcessActionKind(Case value) : case_(value) {}

  // The kind whose raw value is exactly text (case-sensitive); none for any other text.
  [[nodiscard]] static std::optional<ProcessActionKind> fromRawValue(std::string_view text);
  // The eight kinds in declaration order.
  [[nodiscard]] static constexpr std::array<ProcessActionKind, 8> allCases() {
    return {terminate, suspend, resume, forceKill, terminateTree, forceKillTree, lowerPriority, normalPriority};
  }

  [[nodiscard]] constexpr Case value() const { return case_; }
  // "terminate", "suspend", "resume", "force-kill", "terminate-tree", "force-kill-tree",
  // "lower-priority", "normal-priority".
  [[nodiscard]] std::string_view rawValue() const;
  [[nodiscard]] std::string_view id() const { return rawValue(); }
  // True exactly for the four actions that end processes.
  [[nodiscard]] bool isDestructive() const;
  // "Terminate", "Force kill tree", ...
  [[nodiscard]] std::string_view label() const;
  // The symbol name the views map to an icon: "xmark.circle", "pause.circle", ...
  [[nodiscard]] std::string_view symbolName() const;

  friend constexpr bool operator==(ProcessActionKind, ProcessActionKind) = default;

 private:
  Case case_;
};

// What the monitor list asks the process operator panel to do for one process.
class ProcessOperatorQuickOperation {
 public:
  enum class Case : std::uint8_t { previewAction, inspect, resources, sample };

  // Open the panel with a preview of kind.
  [[nodiscard]] static ProcessOperatorQuickOperation previewAction(ProcessActionKind kind) {
    return ProcessOperatorQuickOperation(Case::previewAction, kind);
  }
  [[nodiscard]] static ProcessOperatorQuickOperation inspect() { return ProcessOperatorQuickOperation(Case::inspect); }
  // Open files and sockets.
  [[nodiscard]] static ProcessOperatorQuickOperation resources() {
    return ProcessOperatorQuickOperation(Case::resources);
  }
  [[nodiscard]] static ProcessOperatorQuickOperation sample() { return ProcessOperatorQuickOperation(Case::sample); }

  [[nodiscard]] Case operationCase() const { return case_; }
  // The kind a preview carries; none for the other cases.
  [[nodiscard]] std::optional<ProcessActionKind> previewedAction() const { return action_; }

  // The same case and, for a preview, the same kind.
  friend bool operator==(const ProcessOperatorQuickOperation&, const ProcessOperatorQuickOperation&) = default;

 private:
  explicit ProcessOperatorQuickOperation(Case value, std::optional<ProcessActionKind> action = std::nullopt)
      : case_(value), action_(action) {}

  Case case_;
  std::optional<ProcessActionKind> action_;
};

// A process the engine would act on, or did.
struct ProcessActionTargetIdentityModel {
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> startTimeMillis{};
  std::optional<std::string> executablePath{};
  std::optional<std::string> displayName{};
  std::optional<std::int64_t> niceValue{};

  [[nodiscard]] std::uint32_t id() const { return pid; }
  friend bool operator==(const ProcessActionTargetIdentityModel&,
                         const ProcessActionTargetIdentityModel&) = default;
};

// How far the action reaches.
struct ProcessActionBlastRadiusModel {
  std::int64_t targetCount = 0;
  bool treeAction = false;
  bool confirmationRequired = false;
  std::string summary{};
  friend bool operator==(const ProcessActionBlastRadiusModel&, const ProcessActionBlastRadiusModel&) = default;
};

// What happened to one target.
struct ProcessActionTargetOutcomeModel {
  std::uint32_t pid = 0;
  bool visibleBefore = false;
  std::optional<bool> visibleAfter{};
  std::optional<std::int64_t> niceBefore{};
  std::optional<std::string> statusAfter{};
  std::optional<std::int64_t> niceAfter{};
  std::string verification{};
  std::string detail{};

  [[nodiscard]] std::uint32_t id() const { return pid; }
  friend bool operator==(const ProcessActionTargetOutcomeModel&,
                         const ProcessActionTargetOutcomeModel&) = default;
};

// The command the engine ran.
struct ProcessActionCommandResultModel {
  std::optional<std::int64_t> exitStatus{};
  std::string stdout{};
  std::string stderr{};
  friend bool operator==(const ProcessActionCommandResultModel&,
                         const ProcessActionCommandResultModel&) = default;
};

// A later re-check of the targets.
struct ProcessActionFollowUpCheckModel {
  std::uint64_t delayMillis = 0;
  std::string verification{};
  std::vector<ProcessActionTargetOutcomeModel> targetOutcomes{};

  [[nodiscard]] std::uint64_t id() const { return delayMillis; }
  friend bool operator==(const ProcessActionFollowUpCheckModel&,
                         const ProcessActionFollowUpCheckModel&) = default;
};

// The report of one preview (dry run) or execution.
struct ProcessActionReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::optional<std::string> actionId{};
  std::uint32_t pid = 0;
  std::vector<std::uint32_t> targetPids{};
  std::optional<std::vector<ProcessActionTargetIdentityModel>> targetIdentities{};
  std::optional<ProcessActionBlastRadiusModel> blastRadius{};
  std::string action{};
  std::string signal{};
  bool dryRun = false;
  bool executed = false;
  bool success = false;
  std::string command{};
  std::optional<std::string> verification{};
  std::optional<std::vector<ProcessActionTargetOutcomeModel>> targetOutcomes{};
  std::optional<std::vector<ProcessActionFollowUpCheckModel>> followUpChecks{};
  std::optional<ProcessActionCommandResultModel> commandResult{};
  std::optional<std::string> privilegedHelperStatus{};
  std::optional<std::string> reason{};
  std::optional<std::string> entityId{};
  std::optional<std::string> displayName{};
  std::string message{};
  std::vector<std::string> safetyNotes{};
  friend bool operator==(const ProcessActionReportModel&, const ProcessActionReportModel&) = default;
};

// One recorded action of the history.
struct ProcessActionHistoryItemModel {
  std::uint64_t timestampMillis = 0;
  std::optional<std::string> actionId{};
  std::optional<std::uint32_t> pid{};
  std::vector<std::uint32_t> targetPids{};
  std::optional<std::string> action{};
  std::optional<std::string> signal{};
  bool success = false;
  std::optional<std::string> verification{};
  std::optional<std::int64_t> exitStatus{};
  std::optional<std::string> stderr{};
  std::optional<std::int64_t> blastRadius{};  // the target count, not the action report's record
  std::optional<std::string> privilegedHelperStatus{};
  std::optional<std::string> reason{};
  std::optional<std::string> entityId{};
  std::optional<std::string> displayName{};
  std::string message{};

  // timestampMillis in decimal, "-", the pid in decimal or "unknown", "-", action or
  // "action": 900-42-terminate.
  [[nodiscard]] std::string id() const;
  friend bool operator==(const ProcessActionHistoryItemModel&, const ProcessActionHistoryItemModel&) = default;
};

struct ProcessActionHistoryReportModel {
  std::uint64_t windowMinutes = 0;
  std::int64_t returned = 0;
  std::vector<ProcessActionHistoryItemModel> actions{};
  friend bool operator==(const ProcessActionHistoryReportModel&,
                         const ProcessActionHistoryReportModel&) = default;
};

namespace report_codec {
template <>
const ModelTable& modelTable<ProcessActionTargetIdentityModel>();
template <>
const ModelTable& modelTable<ProcessActionBlastRadiusModel>();
template <>
const ModelTable& modelTable<ProcessActionTargetOutcomeModel>();
template <>
const ModelTable& modelTable<ProcessActionCommandResultModel>();
template <>
const ModelTable& modelTable<ProcessActionFollowUpCheckModel>();
template <>
const ModelTable& modelTable<ProcessActionReportModel>();
template <>
const ModelTable& modelTable<ProcessActionHistoryItemModel>();
template <>
const ModelTable& modelTable<ProcessActionHistoryReportModel>();
}  // namespace report_codec

}  // namespace halvern_ui

template <>
struct std::hash<halvern_ui::ProcessActionKind> {
  std::size_t operator()(halvern_ui::ProcessActionKind kind) const noexcept {
    return std::hash<std::string_view>{}(kind.rawValue());
  }
};
