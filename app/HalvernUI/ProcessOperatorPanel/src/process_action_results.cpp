#include "halvern/ui/operatorpanel/process_action_results.h"

#include <algorithm>
#include <array>

#include "halvern/ui/operatorpanel/process_operator_panel.h"
#include "operator_texts.h"

namespace halvern_ui {

namespace {

using G = VerificationGroup;

constexpr std::string_view kResultInfo = "info.circle";
constexpr std::string_view kResultSeal = "checkmark.seal.fill";
constexpr std::string_view kResultOctagon = "xmark.octagon.fill";
constexpr std::string_view kResultTriangle = "exclamationmark.triangle.fill";

// The same table serves overall, per-target, follow-up and privileged-helper codes.
constexpr std::array<VerificationTerm, 27> kVerificationVocabulary{{
    {"preview", "Preview only", kResultInfo, G::secondary, true},
    {"target-visible", "Target visible", kResultInfo, G::secondary, false},
    {"target-not-visible", "Target missing", kResultInfo, G::secondary, false},
    {"verified-exited", "Exited / no longer running", kResultSeal, G::success, true},
    {"exited", "Exited / no longer running", kResultSeal, G::success, false},
    {"verified-suspended", "Suspended", kResultSeal, G::success, true},
    {"suspended", "Suspended", kResultSeal, G::success, false},
    {"verified-running", "Running", kResultSeal, G::success, true},
    {"running", "Running", kResultSeal, G::success, false},
    {"verified-priority", "Priority verified", kResultSeal, G::success, true},
    {"priority-lowered", "Priority verified", kResultSeal, G::success, false},
    {"priority-normal", "Priority verified", kResultSeal, G::success, false},
    {"command-accepted", "Command accepted", kResultSeal, G::success, true},
    {"command-failed", "Command failed", kResultOctagon, G::error, false},
    {"targets-still-visible", "Still visible", kResultTriangle, G::warning, false},
    {"still-visible", "Still visible", kResultTriangle, G::warning, false},
    {"suspend-not-confirmed", "Suspend not confirmed", kResultTriangle, G::warning, false},
    {"not-suspended", "Suspend not confirmed", kResultTriangle, G::warning, false},
    {"resume-not-confirmed", "Resume not confirmed", kResultTriangle, G::warning, false},
    {"still-suspended", "Still suspended", kResultTriangle, G::warning, false},
    {"priority-not-confirmed", "Priority not confirmed", kResultTriangle, G::warning, false},
    {"used", "Used", kResultInfo, G::secondary, false},
    {"approved-not-needed", "Approved, not needed", kResultInfo, G::secondary, false},
    {"approved-but-unavailable", "Approved but unavailable", kResultInfo, G::secondary, false},
    {"approved-but-failed", "Approved but failed", kResultInfo, G::secondary, false},
    {"not-requested", "Not requested", kResultInfo, G::secondary, false},
    {"not-visible", "No longer visible", kResultInfo, G::secondary, false},
}};

const VerificationTerm* knownVerificationTerm(std::string_view code) {
  const auto it = std::ranges::find(kVerificationVocabulary, code, &VerificationTerm::code);
  return it == kVerificationVocabulary.end() ? nullptr : &*it;
}

std::string_view resultVisibility(bool visible) { return visible ? "visible" : "missing"; }

using operator_texts::pidText;

}  // namespace

std::span<const VerificationTerm> verificationVocabulary() { return kVerificationVocabulary; }

VerificationTerm verificationTerm(std::string_view code) {
  if (const auto* term = knownVerificationTerm(code)) return *term;
  return {code, {}, kResultInfo, G::secondary, false};
}

std::string verificationLabel(std::string_view code) {
  if (const auto* term = knownVerificationTerm(code)) return std::string(term->label);
  std::string label(code);
  std::ranges::replace(label, '-', ' ');
  return label;
}

std::string_view verificationIcon(std::string_view code) { return verificationTerm(code).symbol; }

ColourToken verificationColor(std::string_view code, bool success) {
  if (code == "command-failed" || !success) return statusColour(Status::error);
  switch (verificationTerm(code).group) {
    case G::success: return statusColour(Status::success);
    case G::warning: return statusColour(Status::warning);
    case G::error: return statusColour(Status::error);
    case G::secondary: break;
  }
  return ColourToken::secondary;
}

bool verificationIsConfirmed(std::string_view code) { return verificationTerm(code).confirms; }

ActionOutcomeLook actionOutcomeLook(bool success, const std::optional<std::string>& verification) {
  if (!success) return {kResultOctagon, statusColour(Status::error)};
  if (!verification || verificationIsConfirmed(*verification)) {
    return {"checkmark.circle.fill", statusColour(Status::success)};
  }
  return {kResultTriangle, statusColour(Status::warning)};
}

std::string targetSummary(std::span<const std::uint32_t> pids, std::optional<std::uint32_t> fallbackPID) {
  if (pids.empty()) return fallbackPID ? pidText(*fallbackPID) : std::string("unknown PID");
  if (pids.size() == 1) return pidText(pids.front());
  return std::to_string(pids.size()) + " targets";
}

std::string actionResultDetail(const ProcessActionReportModel& report) {
  std::string outcome = report.verification ? verificationLabel(*report.verification)
                                            : std::string(report.success ? "accepted" : "failed");
  return report.action + " \u00B7 " + outcome;
}

std::string targetOutcomeMetadata(const ProcessActionTargetOutcomeModel& outcome) {
  std::string text = "before " + std::string(resultVisibility(outcome.visibleBefore));
  if (outcome.visibleAfter) text += " \u00B7 after " + std::string(resultVisibility(*outcome.visibleAfter));
  if (outcome.niceBefore) text += " \u00B7 nice before " + std::to_string(*outcome.niceBefore);
  if (outcome.statusAfter) text += " \u00B7 stat " + *outcome.statusAfter;
  if (outcome.niceAfter) text += " \u00B7 nice " + std::to_string(*outcome.niceAfter);
  return text;
}

std::string followUpCheckText(const ProcessActionFollowUpCheckModel& check) {
  return std::to_string(check.delayMillis / 1000) + "s: " + verificationLabel(check.verification);
}

std::string operatorRelativeTime(std::uint64_t timestampMillis, std::chrono::nanoseconds now) {
  const double nowSeconds = std::chrono::duration<double>(now).count();
  const double age = nowSeconds - static_cast<double>(timestampMillis) / 1000.0;
  // A negative age (a time ahead of the clock) reads as just now too.
  if (age < 60) return "just now";
  if (age < 3600) return std::to_string(static_cast<std::int64_t>(age / 60)) + "m ago";
  return std::to_string(static_cast<std::int64_t>(age / 3600)) + "h ago";
}

RestoreOffer restoreOffer(const ProcessActionReportModel& report) {
  if (report.action != ProcessActionKind(ProcessActionKind::lowerPriority).rawValue()) return {};
  if (!report.targetOutcomes || report.targetOutcomes->empty()) return {};
  const auto& first = report.targetOutcomes->front();
  if (!first.niceBefore) return {};
  RestoreOffer offer;
  offer.niceValue = *first.niceBefore;
  offer.target = report.targetPids.empty() ? report.pid : report.targetPids.front();
  // The restore runs without a dry run: only identities that tell a reused pid apart
  // let the engine refuse a process that merely took over the number.
  if (report.targetIdentities && !report.targetIdentities->empty() &&
      targetIdentitiesHaveStableIdentity(*report.targetIdentities)) {
    offer.shape = RestoreOffer::Shape::button;
    offer.text = "Restore previous priority (" + std::to_string(offer.niceValue) + ")";
  } else {
    offer.shape = RestoreOffer::Shape::blocked;
    offer.text = "Restore blocked: the original action did not record stable target identities.";
  }
  return offer;
}

std::string restoreReason(std::int64_t niceValue, const std::optional<std::string>& actionId) {
  return "Restore nice value " + std::to_string(niceValue) + " from action " + actionId.value_or("unknown") + ".";
}

ActionResultCardRows actionResultCard(const ProcessActionReportModel& report) {
  ActionResultCardRows card;
  card.detail = actionResultDetail(report);
  const auto look = actionOutcomeLook(report.success, report.verification);
  card.outcome = {std::string(look.symbol), look.colour,
                  targetSummary(report.targetPids, report.pid) + " \u00B7 " + report.message};
  if (report.verification) {
    const auto& code = *report.verification;
    card.verification = ActionResultLine{std::string(verificationIcon(code)), verificationColor(code, report.success),
                                         "Verification: " + verificationLabel(code)};
  }
  card.actionId = report.actionId;
  if (report.privilegedHelperStatus && *report.privilegedHelperStatus != "not-requested") {
    card.helper = ActionResultLine{"lock.shield", statusColour(Status::warning),
                                   "Privileged helper: " + verificationLabel(*report.privilegedHelperStatus)};
  }
  if (const auto& result = report.commandResult) {
    ActionCommandResultRows rows;
    rows.exitStatus = result->exitStatus ? std::to_string(*result->exitStatus) : std::string("signal/unknown");
    rows.executed = report.executed ? "Yes" : "No";
    if (!result->stderr.empty()) {
      rows.stderrLine =
          ActionResultLine{"text.bubble", statusColour(Status::warning), "Linux stderr: " + result->stderr};
    }
    if (!result->stdout.empty()) rows.stdoutText = result->stdout;
    card.commandResult = std::move(rows);
  }
  card.command = report.command;
  if (report.targetOutcomes) {
    const auto& outcomes = *report.targetOutcomes;
    for (std::size_t i = 0; i < outcomes.size() && i < 8; ++i) {
      const auto& outcome = outcomes[i];
      card.targets.push_back(
          {outcome.pid, verificationLabel(outcome.verification), outcome.detail, targetOutcomeMetadata(outcome)});
    }
    if (outcomes.size() > 8) card.moreTargets = "+" + std::to_string(outcomes.size() - 8) + " more targets";
  }
  if (report.followUpChecks) {
    for (const auto& check : *report.followUpChecks) {
      card.followUps.push_back({std::string(verificationIcon(check.verification)),
                                verificationColor(check.verification, true), followUpCheckText(check)});
    }
  }
  card.restore = restoreOffer(report);
  return card;
}

std::vector<ActionHistoryRow> actionHistoryRows(const std::optional<ProcessActionHistoryReportModel>& history,
                                                std::chrono::nanoseconds now) {
  std::vector<ActionHistoryRow> rows;
  if (!history) return rows;
  for (std::size_t i = 0; i < history->actions.size() && i < 5; ++i) {
    const auto& item = history->actions[i];
    const auto look = actionOutcomeLook(item.success, item.verification);
    ActionHistoryRow row;
    row.id = item.id();
    row.symbol = look.symbol;
    row.colour = look.colour;
    row.action = item.action.value_or("process-action");
    if (item.actionId) row.shortId = "#" + operator_texts::lastCharacters(*item.actionId, 8);
    row.targets = targetSummary(item.targetPids, item.pid);
    if (item.verification) row.verification = verificationLabel(*item.verification);
    row.age = operatorRelativeTime(item.timestampMillis, now);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace halvern_ui
