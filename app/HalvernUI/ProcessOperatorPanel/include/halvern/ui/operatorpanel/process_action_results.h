// halvern/ui/operatorpanel/process_action_results.h
//
// What the operator panel shows once the engine has executed an action: the words,
// symbols and colours of the engine's verification codes, the result card of a report
// with its per-target and follow-up checks, the offer to put a lowered priority back,
// and the rows of the machine's recent actions. A failed or unconfirmed action never
// reads as confirmed: success false or "command-failed" always take the error colour,
// and only the "verified-…" forms (with "command-accepted" and "preview") confirm.
//
//   halvern_ui::verificationLabel("helper-timed-out");          // "helper timed out"
//   auto card = halvern_ui::actionResultCard(report);            // rows, top to bottom
//   if (card.restore.shape == RestoreOffer::Shape::button) ...   // "Restore previous priority (0)"
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_ui {

// The colour family of a code; rule 1 of verificationColor can still turn it to error.
enum class VerificationGroup : std::uint8_t { secondary, success, warning, error };

struct VerificationTerm {
  std::string_view code;
  std::string_view label;
  std::string_view symbol;
  VerificationGroup group;
  bool confirms;
};
// Every code the views know, in the engine's documented order.
[[nodiscard]] std::span<const VerificationTerm> verificationVocabulary();
// The row of code (exact, case-sensitive); any other code reads through the fallback:
// its text with every "-" a blank, "info.circle", secondary, not confirming.
[[nodiscard]] VerificationTerm verificationTerm(std::string_view code);

[[nodiscard]] std::string verificationLabel(std::string_view code);
[[nodiscard]] std::string_view verificationIcon(std::string_view code);
// Error whenever success is false or the code is "command-failed"; else by its group.
[[nodiscard]] ColourToken verificationColor(std::string_view code, bool success);
[[nodiscard]] bool verificationIsConfirmed(std::string_view code);

// The symbol and colour of an executed action (the card's outcome line, each history
// row): a failure the octagon in error; a success with no code or a confirming one the
// check mark in success; a success with a code that does not confirm the warning triangle.
struct ActionOutcomeLook {
  std::string_view symbol;
  ColourToken colour;
  friend bool operator==(const ActionOutcomeLook&, const ActionOutcomeLook&) = default;
};
[[nodiscard]] ActionOutcomeLook actionOutcomeLook(bool success, const std::optional<std::string>& verification);

// "PID 42", "3 targets", or with no pid the fallback ("PID 7") or "unknown PID".
[[nodiscard]] std::string targetSummary(std::span<const std::uint32_t> pids,
                                        std::optional<std::uint32_t> fallbackPID);
// "terminate · Exited / no longer running"; with no code "accepted" or "failed".
[[nodiscard]] std::string actionResultDetail(const ProcessActionReportModel& report);
// "before visible · after missing · nice before 0 · stat S · nice 10", each piece only
// when the outcome carries it.
[[nodiscard]] std::string targetOutcomeMetadata(const ProcessActionTargetOutcomeModel& outcome);
// "1s: Exited / no longer running": whole seconds, truncated.
[[nodiscard]] std::string followUpCheckText(const ProcessActionFollowUpCheckModel& check);
// The age of an epoch time against now (wall clock since the epoch): "just now" under a
// minute and for any time ahead of now, then "12m ago", then "5h ago" without a day unit.
[[nodiscard]] std::string operatorRelativeTime(std::uint64_t timestampMillis, std::chrono::nanoseconds now);

// What the card offers after a lowered priority: nothing, the button (restore niceValue
// on target), or the line that says why it cannot.
struct RestoreOffer {
  enum class Shape : std::uint8_t { nothing, button, blocked };
  Shape shape = Shape::nothing;
  std::int64_t niceValue = 0;
  std::uint32_t target = 0;
  std::string text;  // the button's label or the blocked line
  friend bool operator==(const RestoreOffer&, const RestoreOffer&) = default;
};
// Only for "lower-priority" whose first outcome recorded niceBefore; the button only
// when the report's identities can tell a reused pid apart.
[[nodiscard]] RestoreOffer restoreOffer(const ProcessActionReportModel& report);
// "Restore nice value 0 from action unknown."
[[nodiscard]] std::string restoreReason(std::int64_t niceValue, const std::optional<std::string>& actionId);

// One status line of the card: a symbol, its colour, the text.
struct ActionResultLine {
  std::string symbol;
  ColourToken colour = ColourToken::secondary;
  std::string text;
  friend bool operator==(const ActionResultLine&, const ActionResultLine&) = default;
};

struct ActionCommandResultRows {
  std::string exitStatus;  // the status in decimal, or "signal/unknown"
  std::string executed;    // "Yes" or "No"
  std::optional<ActionResultLine> stderrLine{};
  std::optional<std::string> stdoutText{};
  friend bool operator==(const ActionCommandResultRows&, const ActionCommandResultRows&) = default;
};

struct ActionTargetOutcomeRow {
  std::uint32_t pid = 0;
  std::string label;
  std::string detail;
  std::string metadata;
  friend bool operator==(const ActionTargetOutcomeRow&, const ActionTargetOutcomeRow&) = default;
};

// The result card of an executed action, row by row; what is absent is not drawn.
struct ActionResultCardRows {
  std::string detail;
  ActionResultLine outcome;
  std::optional<ActionResultLine> verification{};
  std::optional<std::string> actionId{};
  std::optional<ActionResultLine> helper{};
  std::optional<ActionCommandResultRows> commandResult{};
  std::string command;
  std::vector<ActionTargetOutcomeRow> targets{};  // the first eight
  std::optional<std::string> moreTargets{};       // "+3 more targets"
  std::vector<ActionResultLine> followUps{};
  RestoreOffer restore{};
  friend bool operator==(const ActionResultCardRows&, const ActionResultCardRows&) = default;
};
[[nodiscard]] ActionResultCardRows actionResultCard(const ProcessActionReportModel& report);

// One row of the recent actions.
struct ActionHistoryRow {
  std::string id;
  std::string_view symbol;
  ColourToken colour = ColourToken::secondary;
  std::string action;                     // or "process-action"
  std::optional<std::string> shortId{};   // "#" and the id's last eight characters
  std::string targets;
  std::optional<std::string> verification{};
  std::string age;
  friend bool operator==(const ActionHistoryRow&, const ActionHistoryRow&) = default;
};
inline constexpr std::string_view kActionHistoryEmptyText = "No process actions recorded in the recent window.";
// The first five actions of the loaded history, ages against now; none when it is absent.
[[nodiscard]] std::vector<ActionHistoryRow> actionHistoryRows(
    const std::optional<ProcessActionHistoryReportModel>& history, std::chrono::nanoseconds now);

}  // namespace halvern_ui
