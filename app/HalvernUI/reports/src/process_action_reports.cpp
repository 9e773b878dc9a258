/*
 * Holds the fixed properties of each process action and describes the documents that report an
 * action, its outcome and the history of past ones. One row per action kind supplies its engine
 * text, destructive flag, label and symbol name, so the accessors cannot disagree about which
 * action they describe. The field tables serve the shared decoder and encoder. Report and history
 * item overlap in many keys but differ in which ones they require.
 */
#include "halvern/ui/reports/process_action_reports.h"

#include <iterator>
#include <string>
#include <string_view>

#include "report_codec.h"

namespace halvern_ui {

namespace {

// rawValue is the text matched against the engine's, so changing it changes which inputs are
// recognised; label and symbolName are never matched here. The views point at string literals and
// stay valid for the whole run.
struct ProcessActionKindRow {
  std::string_view rawValue;
  bool destructive;
  std::string_view label;
  std::string_view symbolName;
};

// In the order of ProcessActionKind::Case.
constexpr ProcessActionKindRow kProcessActionKindRows[] = {
    {"terminate", true, "Terminate", "xmark.circle"},
    {"suspend", false, "Suspend", "pause.circle"},
    {"resume", false, "Resume", "play.circle"},
    {"force-kill", true, "Force kill", "exclamationmark.octagon"},
    {"terminate-tree", true, "Terminate tree", "xmark.circle.fill"},
    {"force-kill-tree", true, "Force kill tree", "exclamationmark.octagon.fill"},
    {"lower-priority", false, "Lower priority", "speedometer"},
    {"normal-priority", false, "Normal priority", "arrow.counterclockwise.circle"},
};
// Checks the number of rows, not their order. Swapping the suspend and terminate rows would still
// compile, yet give suspend the text and destructive flag of terminate.
static_assert(std::size(kProcessActionKindRows) == ProcessActionKind::allCases().size());

// The index is not checked: it relies on kind values running from 0 in row order. Value 3, for
// instance, is the "force-kill" row, which is destructive and labelled "Force kill".
const ProcessActionKindRow& processActionRow(ProcessActionKind kind) { return kProcessActionKindRows[kind.value()]; }

}  // namespace

std::optional<ProcessActionKind> ProcessActionKind::fromRawValue(std::string_view text) {
  // Searches the engine texts and not the labels: "force-kill" is found, while "Force kill" gives
  // nullopt. Callers have to handle nullopt, since no kind serves as a default.
  for (const ProcessActionKind kind : allCases()) {
    if (processActionRow(kind).rawValue == text) return kind;
  }
  return std::nullopt;
}

std::string_view ProcessActionKind::rawValue() const { return processActionRow(*this).rawValue; }
bool ProcessActionKind::isDestructive() const { return processActionRow(*this).destructive; }
std::string_view ProcessActionKind::label() const { return processActionRow(*this).label; }
std::string_view ProcessActionKind::symbolName() const { return processActionRow(*this).symbolName; }

// Timestamp 1000, pid 42 and action "suspend" give "1000-42-suspend"; with neither pid nor action
// the result is "1000-unknown-action". The fixed words keep all three parts in place for
// incomplete history entries.
std::string ProcessActionHistoryItemModel::id() const {
  return std::to_string(timestampMillis) + "-" + (pid ? std::to_string(*pid) : std::string("unknown")) + "-" +
         action.value_or("action");
}

namespace report_codec {

// Only pid is required, giving a mask of 1, so a target can be named even when its start time,
// path, name or nice value could not be given.
template <>
const ModelTable& modelTable<ProcessActionTargetIdentityModel>() {
  using M = ProcessActionTargetIdentityModel;
  static constexpr FieldEntry fields[] = {
      required<&M::pid>("pid"),
      optional<&M::startTimeMillis>("startTimeMillis"),
      optional<&M::executablePath>("executablePath"),
      optional<&M::displayName>("displayName"),
      optional<&M::niceValue>("niceValue"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionTargetIdentityModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessActionBlastRadiusModel>() {
  using M = ProcessActionBlastRadiusModel;
  static constexpr FieldEntry fields[] = {
      required<&M::targetCount>("targetCount"),
      required<&M::treeAction>("treeAction"),
      required<&M::confirmationRequired>("confirmationRequired"),
      required<&M::summary>("summary"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionBlastRadiusModel", fields);
  return table;
}

// The state before the action must say whether the process was visible; everything observed
// afterwards is optional, as is the earlier nice value. verification and detail are required, so
// an outcome explains itself even without those observations.
template <>
const ModelTable& modelTable<ProcessActionTargetOutcomeModel>() {
  using M = ProcessActionTargetOutcomeModel;
  static constexpr FieldEntry fields[] = {
      required<&M::pid>("pid"),
      required<&M::visibleBefore>("visibleBefore"),
      optional<&M::visibleAfter>("visibleAfter"),
      optional<&M::niceBefore>("niceBefore"),
      optional<&M::statusAfter>("statusAfter"),
      optional<&M::niceAfter>("niceAfter"),
      required<&M::verification>("verification"),
      required<&M::detail>("detail"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionTargetOutcomeModel", fields);
  return table;
}

// exitStatus may be missing, but a command that printed nothing must still carry both output keys
// with empty texts.
template <>
const ModelTable& modelTable<ProcessActionCommandResultModel>() {
  using M = ProcessActionCommandResultModel;
  // stdout and stderr are also macros of <cstdio>. They work as member names where they expand to
  // themselves, as in glibc; the key texts are string literals and are not affected.
  static constexpr FieldEntry fields[] = {
      optional<&M::exitStatus>("exitStatus"),
      required<&M::stdout>("stdout"),
      required<&M::stderr>("stderr"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionCommandResultModel", fields);
  return table;
}

// verification and targetOutcomes are required in a follow-up check, although the same keys are
// optional in the report that holds the checks.
template <>
const ModelTable& modelTable<ProcessActionFollowUpCheckModel>() {
  using M = ProcessActionFollowUpCheckModel;
  static constexpr FieldEntry fields[] = {
      required<&M::delayMillis>("delayMillis"),
      required<&M::verification>("verification"),
      required<&M::targetOutcomes>("targetOutcomes"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionFollowUpCheckModel", fields);
  return table;
}

// The request and its direct result are required: pid, action, signal, command and the dryRun,
// executed and success flags. Identities, blast radius, verification, follow-up checks and command
// output may be missing, so code reading a decoded report must allow for their absence. dryRun and
// executed are separate flags, and nothing here derives one from the other.
template <>
const ModelTable& modelTable<ProcessActionReportModel>() {
  using M = ProcessActionReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      optional<&M::actionId>("actionId"),
      required<&M::pid>("pid"),
      required<&M::targetPids>("targetPids"),
      optional<&M::targetIdentities>("targetIdentities"),
      optional<&M::blastRadius>("blastRadius"),
      required<&M::action>("action"),
      required<&M::signal>("signal"),
      required<&M::dryRun>("dryRun"),
      required<&M::executed>("executed"),
      required<&M::success>("success"),
      required<&M::command>("command"),
      optional<&M::verification>("verification"),
      optional<&M::targetOutcomes>("targetOutcomes"),
      optional<&M::followUpChecks>("followUpChecks"),
      optional<&M::commandResult>("commandResult"),
      optional<&M::privilegedHelperStatus>("privilegedHelperStatus"),
      optional<&M::reason>("reason"),
      optional<&M::entityId>("entityId"),
      optional<&M::displayName>("displayName"),
      required<&M::message>("message"),
      required<&M::safetyNotes>("safetyNotes"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessActionHistoryItemModel>() {
  using M = ProcessActionHistoryItemModel;
  static constexpr FieldEntry fields[] = {
      required<&M::timestampMillis>("timestampMillis"),
      optional<&M::actionId>("actionId"),
      optional<&M::pid>("pid"),
      required<&M::targetPids>("targetPids"),
      optional<&M::action>("action"),
      optional<&M::signal>("signal"),
      required<&M::success>("success"),
      optional<&M::verification>("verification"),
      optional<&M::exitStatus>("exitStatus"),
      optional<&M::stderr>("stderr"),
      optional<&M::blastRadius>("blastRadius"),
      optional<&M::privilegedHelperStatus>("privilegedHelperStatus"),
      optional<&M::reason>("reason"),
      optional<&M::entityId>("entityId"),
      optional<&M::displayName>("displayName"),
      required<&M::message>("message"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionHistoryItemModel", fields);
  return table;
}

// returned is read as a number of its own and not taken from the length of actions. A window
// without actions must still carry all three keys.
template <>
const ModelTable& modelTable<ProcessActionHistoryReportModel>() {
  using M = ProcessActionHistoryReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::windowMinutes>("windowMinutes"),
      required<&M::returned>("returned"),
      required<&M::actions>("actions"),
  };
  static constexpr ModelTable table = makeTable("ProcessActionHistoryReportModel", fields);
  return table;
}

}  // namespace report_codec

HALVERN_UI_REPORT_CODECS(ProcessActionTargetIdentityModel);
HALVERN_UI_REPORT_CODECS(ProcessActionBlastRadiusModel);
HALVERN_UI_REPORT_CODECS(ProcessActionTargetOutcomeModel);
HALVERN_UI_REPORT_CODECS(ProcessActionCommandResultModel);
HALVERN_UI_REPORT_CODECS(ProcessActionFollowUpCheckModel);
HALVERN_UI_REPORT_CODECS(ProcessActionReportModel);
HALVERN_UI_REPORT_CODECS(ProcessActionHistoryItemModel);
HALVERN_UI_REPORT_CODECS(ProcessActionHistoryReportModel);

}  // namespace halvern_ui
