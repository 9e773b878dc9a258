#include "halvern/ui/mainlistview/side_panel_quick_stop.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace halvern_ui {

namespace {

// "#" and the id's last eight characters, so two requests can be told apart.
std::string shortActionID(const std::string& actionID) {
  return "#" + (actionID.size() <= 8 ? actionID : actionID.substr(actionID.size() - 8));
}

}  // namespace

std::string sidePanelQuickStopVerificationLabel(std::string_view code) {
  if (code == "verified-exited" || code == "exited") return "Exited / no longer running";
  if (code == "targets-still-visible" || code == "still-visible") return "Still visible";
  if (code == "command-failed") return "Command failed";
  if (code == "preview") return "Preview only";
  if (code == "target-visible") return "Target visible";
  if (code == "target-not-visible") return "Target missing";
  std::string out(code);
  std::ranges::replace(out, '-', ' ');
  return out;
}

bool sidePanelQuickStopVerificationIsConfirmed(const std::optional<std::string>& code) {
  static constexpr std::array<std::string_view, 6> kConfirmed{
      "verified-exited", "verified-suspended", "verified-running", "verified-priority", "command-accepted", "preview"};
  return code && std::ranges::find(kConfirmed, *code) != kConfirmed.end();
}

std::optional<std::uint32_t> retainedQuickStopPID(const OptionalQuickStopSubmission& submission,
                                                 std::string_view entityID) {
  if (submission && submission->entityID == entityID) return submission->pid;
  return std::nullopt;
}

OptionalQuickStopSubmission quickStopSubmissionMatching(const OptionalQuickStopSubmission& submission,
                                                        std::string_view entityID, std::uint32_t pid) {
  if (submission && submission->entityID == entityID && submission->pid == pid) return submission;
  return std::nullopt;
}

SidePanelStopButton sidePanelStopButton(ProcessActionKind action, bool targetVisible, bool inFlight) {
  SidePanelStopButton button;
  button.action = action;
  button.title = std::string(action.label());
  button.symbol = std::string(action.symbolName());
  button.color = action == ProcessActionKind::forceKill ? Status::error : Status::warning;
  button.destructive = action.isDestructive();
  button.enabled = targetVisible && !inFlight;
  if (targetVisible) {
    std::string lower = button.title;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    button.helpText = "Validate the target, send " + lower + ", and verify the result.";
  } else {
    button.helpText = "Target PID is no longer visible.";
  }
  return button;
}

std::vector<SidePanelStopButton> sidePanelQuickStopButtons(bool targetVisible, bool inFlight) {
  return {sidePanelStopButton(ProcessActionKind::terminate, targetVisible, inFlight),
          sidePanelStopButton(ProcessActionKind::forceKill, targetVisible, inFlight)};
}

std::vector<std::string> sidePanelQuickStopFollowUpStatus(const ProcessActionReportModel& report) {
  std::vector<std::string> lines;
  if (!report.followUpChecks) return lines;
  for (const auto& check : *report.followUpChecks) {
    lines.push_back(std::to_string(check.delayMillis / 1000) + "s follow-up: " +
                    sidePanelQuickStopVerificationLabel(check.verification));
  }
  return lines;
}

SidePanelQuickStopStatus sidePanelQuickStopSubmissionStatus(const SidePanelQuickStopSubmission& submission,
                                                            const QuickStopReads& reads) {
  SidePanelQuickStopStatus status;
  const std::string shortID = shortActionID(submission.actionID);
  if (reads.inFlight) {
    status.inFlight = SidePanelQuickStatusLine{
        "paperplane.fill", Status::ready,
        std::string(submission.action.label()) + " " + shortID +
            " started; Halvern is validating the target, sending the signal, and waiting for verification."};
  }
  const auto& report = reads.report;
  if (!report || report->actionId != submission.actionID) return status;
  std::optional<std::string> code = report->verification;
  if (report->followUpChecks && !report->followUpChecks->empty()) code = report->followUpChecks->back().verification;
  SidePanelQuickStopResult result;
  result.headline.text = report->action + " " + shortID + ": " + report->message;
  if (!report->success) {
    result.headline.icon = "xmark.octagon.fill";
    result.headline.color = Status::error;
  } else if (sidePanelQuickStopVerificationIsConfirmed(code)) {
    result.headline.icon = "checkmark.circle.fill";
    result.headline.color = Status::success;
  } else {
    result.headline.icon = "exclamationmark.triangle.fill";
    result.headline.color = Status::warning;
  }
  if (code) result.verification = "Verification: " + sidePanelQuickStopVerificationLabel(*code);
  result.followUps = sidePanelQuickStopFollowUpStatus(*report);
  if (report->commandResult && !report->commandResult->stderr.empty()) {
    result.stderrText = "Linux stderr: " + report->commandResult->stderr;
  }
  status.result = std::move(result);
  return status;
}

SidePanelQuickStopStatus sidePanelQuickStopStatus(const OptionalQuickStopSubmission& submission,
                                                  std::string_view entityID, std::uint32_t pid, bool targetVisible,
                                                  const QuickStopReads& reads) {
  const auto matching = quickStopSubmissionMatching(submission, entityID, pid);
  if (!matching) return {};
  SidePanelQuickStopStatus status = sidePanelQuickStopSubmissionStatus(*matching, reads);
  if (!targetVisible) {
    status.goneTarget = SidePanelQuickStatusLine{
        "checkmark.seal.fill", Status::success,
        "PID " + std::to_string(pid) + " is no longer visible in the current snapshot."};
  }
  if (reads.error) status.error = SidePanelQuickStatusLine{"exclamationmark.triangle.fill", Status::error, *reads.error};
  return status;
}

}  // namespace halvern_ui
