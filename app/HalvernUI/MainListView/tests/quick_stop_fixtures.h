// The two answers of a verified quick stop as the fake engine gives them: the dry run
// with the identity it pins, then the execution, followed up at 0.5 s and 2.5 s until
// the target is gone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_ui::testing {

inline ProcessActionReportModel quickStopReport(const std::string& actionId, std::uint32_t pid,
                                                ProcessActionKind action, bool dryRun) {
  const std::string signal = action == ProcessActionKind::forceKill ? "SIGKILL" : "SIGTERM";
  ProcessActionReportModel report;
  report.actionId = actionId;
  report.pid = pid;
  report.action = std::string(action.rawValue());
  report.dryRun = dryRun;
  report.executed = !dryRun;
  report.success = true;
  report.message = dryRun ? "Would send " + signal + "." : "Sent " + signal + " to 1 process.";
  if (dryRun) {
    report.targetIdentities = std::vector<ProcessActionTargetIdentityModel>{
        {.pid = pid, .startTimeMillis = 1, .executablePath = "/usr/bin/sleep", .displayName = "sleep"}};
  } else {
    report.verification = "command-accepted";
    report.followUpChecks = std::vector<ProcessActionFollowUpCheckModel>{
        {.delayMillis = 500, .verification = "targets-still-visible"},
        {.delayMillis = 2500, .verification = "verified-exited"}};
    report.commandResult = ProcessActionCommandResultModel{.exitStatus = 0, .stdout = "", .stderr = "kill: sent"};
  }
  return report;
}

}  // namespace halvern_ui::testing
