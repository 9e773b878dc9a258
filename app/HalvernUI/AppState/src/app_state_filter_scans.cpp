// The monitor list's advanced filter and the startup-item scans with their change sets.
#include <map>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/engine_request.h"
#include "halvern/ui/reports/report_decoding.h"

namespace halvern_ui {
namespace {

using JsonQueryResult = halvern_bridge::EngineBridge::JsonQueryResult;

// Runs the advanced filter directly on the bridge and the startup-item scan as a cancellable
// request, then publishes the results through the state's setters. For the filter, a missing id
// set means that no filter is active, while an empty set means that nothing matches. A scan is
// compared with the stored report by item id and a text fingerprint, and then replaces that
// report. The text helpers turn a missing value into an empty string, so that "unknown" differs
// from "false" or "0" in the fingerprint.
std::string flagText(const std::optional<bool>& value) {
  if (!value) return {};
  return *value ? "true" : "false";
}

std::string numberText(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

}  // namespace

// Ends in one of four ways: blank text removes the filter, a rejected expression sets just the
// error, a decoded report replaces matches and summary, and anything else leaves an empty match
// set with an error.
void AppState::applyAdvancedFilter(const std::string& expression) {
  const std::string trimmed = trimmedRequestText(expression);
  if (trimmed.empty()) {
    clearAdvancedFilter();
    return;
  }
  const auto result = bridge_.filterEntitiesJSON(trimmed);
  // An expression the engine cannot read or evaluate says why and keeps the matches of the
  // last one it could: a typo does not empty the list.
  if (result.error_message && result.error_message->starts_with(kEntityFilterInvalidPrefix)) {
    setAdvancedFilterError(*result.error_message);
    return;
  }
  if (const auto report = decodeJsonQueryResult<EntityFilterReportModel>(result)) {
    // A report can decode and still carry an error. It is handled like a rejected expression, so
    // the earlier matches and summary stay.
    if (report->error) {
      setAdvancedFilterError(report->error);
      return;
    }
    setAdvancedFilterEntityIds(TextSet(report->matchedEntityIds.begin(), report->matchedEntityIds.end()));
    // The error is known to be unset here, so this clears the message left by an earlier failed
    // expression.
    setAdvancedFilterError(report->error);
    // With 3 matches among 40 evaluated entities the text reads "3 of 40 match".
    setAdvancedFilterSummary(std::to_string(report->matchedCount) + " of " +
                             std::to_string(report->evaluatedEntities) + " match");
    return;
  }
  // Nothing decoded: the list shows no entity, so it says why, also when the document
  // was there but unreadable.
  setAdvancedFilterEntityIds(TextSet{});
  // An error message that is present but empty counts as missing, so the fallback text is shown
  // and the empty list still has an explanation.
  setAdvancedFilterError(result.error_message && !result.error_message->empty()
                             ? *result.error_message
                             : std::string(kEntityFilterFallback));
  setAdvancedFilterSummary(std::nullopt);
}

// Resets the ids to no value and not to an empty set, which would hide the whole list.
void AppState::clearAdvancedFilter() {
  setAdvancedFilterEntityIds(std::nullopt);
  setAdvancedFilterError(std::nullopt);
  setAdvancedFilterSummary(std::nullopt);
}

void AppState::runPersistenceScan(bool deep) {
  // Cancelling the earlier scan is what makes its completion handler return early, so two
  // overlapping scans cannot both store a report.
  if (plain_.persistenceScanTask) plain_.persistenceScanTask->cancel();
  setPersistenceScanIsLoading(true);
  setPersistenceScanError(std::nullopt);
  MainThreadTask task(scheduler_);
  plain_.persistenceScanTask = task.token();
  // The first lambda uses just the bridge and its own copy of the flag. State changes stay in the
  // second one, which receives the state and the token.
  runEngineRequest(
      task, this,
      [&bridge = bridge_, deep] { return deep ? bridge.persistenceDeepScanJSON() : bridge.persistenceScanJSON(); },
      [](AppState& state, const JsonQueryResult& result, const CancelToken& token) {
        // A newer scan decides.
        if (token.cancelled()) return;
        state.setPersistenceScanIsLoading(false);
        auto report = decodeJsonQueryResult<PersistenceScanReportModel>(result);
        if (!report) {
          // After a failed scan the previous report, changed ids and completion time remain, and
          // the error is set beside them.
          state.setPersistenceScanError(jsonQueryVariantErrorMessage(result, false, kPersistenceScanFallback));
          return;
        }
        const auto& previous = state.persistenceScanReport();
        // The stored report is the baseline, so this comparison has to come before the new report
        // replaces it. Without an earlier report the baseline is empty and all scanned items count
        // as changed.
        state.setPersistenceChangedItemIds(
            changedPersistenceItemIds(previous ? previous->items : std::vector<PersistenceItemModel>{}, report->items));
        state.setPersistenceScanReport(report);
        state.setPersistenceScanCompletedAt(state.now());
        state.setPersistenceScanError(std::nullopt);
      });
}

// Returns the ids that are new or whose fingerprint differs. Going from items A and B to B and C,
// with B unchanged, gives just C; the removed A is not reported. If an id occurs twice in the
// older list, its last entry is the one compared.
TextSet AppState::changedPersistenceItemIds(const std::vector<PersistenceItemModel>& before,
                                            const std::vector<PersistenceItemModel>& after) {
  std::map<std::string, std::string> previous;
  for (const auto& item : before) previous.insert_or_assign(item.id(), persistenceItemFingerprint(item));
  TextSet changed;
  for (const auto& item : after) {
    std::string id = item.id();
    const auto it = previous.find(id);
    if (it == previous.end() || it->second != persistenceItemFingerprint(item)) changed.insert(std::move(id));
  }
  return changed;
}

// Joins the compared fields in a fixed order. A field that is not listed here can change without
// the item being marked as changed. Missing values keep their position as empty text, so a value
// cannot slide into its neighbour's place.
std::string AppState::persistenceItemFingerprint(const PersistenceItemModel& item) {
  const std::string parts[] = {
      item.kind,
      item.path,
      item.program.value_or(std::string()),
      flagText(item.disabled),
      numberText(item.sourceModifiedAtMillis),
      numberText(item.sourceSizeBytes),
      flagText(item.programExists),
      numberText(item.programModifiedAtMillis),
      numberText(item.programSizeBytes),
      item.signature ? item.signature->classification.value_or(std::string()) : std::string(),
  };
  std::string out;
  for (const auto& part : parts) {
    // Compares addresses, not contents, to find the first element. An empty field later in the
    // array therefore still gets its separator.
    if (&part != &parts[0]) out.push_back('|');
    out += part;
  }
  return out;
}

}  // namespace halvern_ui
