// halvern/ui/mainlistview/side_panel_quick_stop.h
//
// The side panel's quick stop: the one request the Monitor tab remembers, its two stop
// buttons, and the status lines that follow the request from the process action
// controller's in-flight mark, error text and report for the pid until the user clears
// them. Pure: the reads of the controller come in as QuickStopReads.
//
//   auto submission = SidePanelQuickStopSubmission{entity.entity_id, 4242, ProcessActionKind::terminate,
//                                                  actionID, now};
//   auto status = sidePanelQuickStopStatus(submission, entity.entity_id, 4242, true, reads);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_ui {

struct SidePanelQuickStopSubmission {
  std::string entityID;
  std::uint32_t pid = 0;
  ProcessActionKind action = ProcessActionKind::terminate;
  std::string actionID;  // upper-case UUID text, also sent to the engine
  std::chrono::system_clock::time_point submittedAt;
  friend bool operator==(const SidePanelQuickStopSubmission&, const SidePanelQuickStopSubmission&) = default;
};
using OptionalQuickStopSubmission = std::optional<SidePanelQuickStopSubmission>;

// One line: a symbol in a status colour, then the text.
struct SidePanelQuickStatusLine {
  std::string icon;
  Status color = Status::neutral;
  std::string text;
  friend bool operator==(const SidePanelQuickStatusLine&, const SidePanelQuickStatusLine&) = default;
};

// The block shown once the controller holds the report of this very request.
struct SidePanelQuickStopResult {
  SidePanelQuickStatusLine headline;
  std::optional<std::string> verification{};  // "Verification: …"
  std::vector<std::string> followUps{};     // "2s follow-up: …"
  std::optional<std::string> stderrText{};  // "Linux stderr: …"
  friend bool operator==(const SidePanelQuickStopResult&, const SidePanelQuickStopResult&) = default;
};

// Every status line of the box, in drawing order; what is absent is not drawn.
struct SidePanelQuickStopStatus {
  std::optional<SidePanelQuickStatusLine> goneTarget{};
  std::optional<SidePanelQuickStatusLine> inFlight{};
  std::optional<SidePanelQuickStopResult> result{};
  std::optional<SidePanelQuickStatusLine> error{};
  friend bool operator==(const SidePanelQuickStopStatus&, const SidePanelQuickStopStatus&) = default;
};

// What the controller holds for the pid under its process-action key.
struct QuickStopReads {
  bool inFlight = false;
  std::optional<std::string> error{};
  std::optional<ProcessActionReportModel> report{};
};

struct SidePanelStopButton {
  ProcessActionKind action = ProcessActionKind::terminate;
  std::string title;
  std::string symbol;
  Status color = Status::warning;
  bool destructive = false;
  bool enabled = false;
  std::string helpText;
  friend bool operator==(const SidePanelStopButton&, const SidePanelStopButton&) = default;
};

inline constexpr std::string_view kQuickStopReason = "Quick stop from Monitor side panel.";
inline constexpr std::string_view kClearQuickStopStatus = "Clear quick-stop status";

[[nodiscard]] std::string sidePanelQuickStopVerificationLabel(std::string_view code);
[[nodiscard]] bool sidePanelQuickStopVerificationIsConfirmed(const std::optional<std::string>& code);

// The submission's pid when it was made for entityID.
[[nodiscard]] std::optional<std::uint32_t> retainedQuickStopPID(const OptionalQuickStopSubmission& submission,
                                                               std::string_view entityID);
[[nodiscard]] OptionalQuickStopSubmission quickStopSubmissionMatching(const OptionalQuickStopSubmission& submission,
                                                                      std::string_view entityID, std::uint32_t pid);

// The row's buttons: terminate, then force kill.
[[nodiscard]] SidePanelStopButton sidePanelStopButton(ProcessActionKind action, bool targetVisible, bool inFlight);
[[nodiscard]] std::vector<SidePanelStopButton> sidePanelQuickStopButtons(bool targetVisible, bool inFlight);

[[nodiscard]] SidePanelQuickStopStatus sidePanelQuickStopStatus(const OptionalQuickStopSubmission& submission,
                                                                std::string_view entityID, std::uint32_t pid,
                                                                bool targetVisible, const QuickStopReads& reads);
// The in-flight line and the result block of one submission.
[[nodiscard]] SidePanelQuickStopStatus sidePanelQuickStopSubmissionStatus(
    const SidePanelQuickStopSubmission& submission, const QuickStopReads& reads);
// One line per follow-up check, in report order.
[[nodiscard]] std::vector<std::string> sidePanelQuickStopFollowUpStatus(const ProcessActionReportModel& report);

}  // namespace halvern_ui
