// The on-demand analyses of an entity and of one pid, the application's own memory
// attribution and the resource-holder lookup: each an engine call at a later turn and a
// publication at the turn after, with the shared per-key bookkeeping.
#include <algorithm>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/engine_request.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/reports/report_decoding.h"

namespace halvern_ui {
namespace {

using JsonQueryResult = halvern_bridge::EngineBridge::JsonQueryResult;

// One explanation is enough: loadEntityStaticAnalysis publishes only the first of the list.
constexpr std::uint32_t kAnomalyExplanationLimit = 1;
constexpr std::uint32_t kAnomalyExplanationWindowMinutes = 20;
constexpr double kSelfMemoryAttributionReloadInterval = 60;

// The bookkeeping of these two kinds lives in processActionController_, so the three readers below
// ask it instead of the maps in plain_.
bool answeredByProcessActions(EntityAnalysisKind kind) {
  return kind == EntityAnalysisKind::processAction || kind == EntityAnalysisKind::processActionHistory;
}

// The bound is exclusive: with 60 seconds, a date 59.9 seconds old is recent and one exactly 60
// seconds old is not. No date is never recent; a date later than now gives a negative age and
// counts as recent.
bool isRecent(const OptionalDate& date, Date now, double seconds) {
  return date && secondsBetween(*date, now) < seconds;
}

// Carries both answers of one static load, so that tree and anomalies are published in the same
// turn.
struct StaticAnalysisResults {
  JsonQueryResult processTree;
  JsonQueryResult anomalies;
};

// started is a monotonic reading taken just before the engine call, so setting the wall clock
// cannot distort the measured duration.
struct TimedResult {
  std::chrono::nanoseconds started;
  JsonQueryResult result;
};

}  // namespace

bool AppState::entityAnalysisIsLoading(std::string_view subject, EntityAnalysisKind kind) const {
  const std::string key = analysisKey(subject, kind);
  if (answeredByProcessActions(kind)) return processActionController_->loadingKeys().contains(key);
  return plain_.entityAnalysisLoadingKeys.contains(key);
}

OptionalText AppState::entityAnalysisError(std::string_view subject, EntityAnalysisKind kind) const {
  if (answeredByProcessActions(kind)) return processActionController_->error(subject, kind);
  return analysisEntry(plain_.entityAnalysisErrorMessages, analysisKey(subject, kind));
}

OptionalDate AppState::entityAnalysisUpdatedAt(std::string_view subject, EntityAnalysisKind kind) const {
  if (answeredByProcessActions(kind)) return processActionController_->updatedAt(subject, kind);
  return analysisEntry(plain_.entityAnalysisUpdatedAtByKey, analysisKey(subject, kind));
}

// Runs in the caller's own turn, before the engine call does, so views can show the loading state
// while the request waits.
void AppState::startAnalysis(const std::string& key) {
  startAnalysisKey(plain_.entityAnalysisLoadingKeys, plain_.entityAnalysisErrorMessages, key);
  Q_EMIT analysisBookkeepingChanged();
  Q_EMIT entityAnalysisStateChanged(QString::fromStdString(key));
}

// reports and changed are member pointers, which lets one body serve each report map with its
// signal. The two must belong together, because the drop step handed to keepRecentAnalysis uses
// the same pair later. The report is stored before the key is finished, so a view reacting to the
// bookkeeping signals finds the new report in place.
template <class Report, class Map>
void AppState::publishAnalysis(const std::string& key, Map AppState::*reports, void (AppState::*changed)(),
                               const typename Map::key_type& subject, const std::optional<Report>& report,
                               const OptionalText& error) {
  storeReport(this->*reports, subject, report);
  Q_EMIT(this->*changed)();
  finishAnalysisKey(plain_.entityAnalysisLoadingKeys, plain_.entityAnalysisErrorMessages,
                    plain_.entityAnalysisUpdatedAtByKey, key, error, now());
  Q_EMIT analysisBookkeepingChanged();
  Q_EMIT entityAnalysisStateChanged(QString::fromStdString(key));
  // subject is captured by value, as the drop may run long after this call. It signals only when a
  // report was really removed.
  keepRecentAnalysis(key, [reports, changed, subject](AppState& state) {
    if ((state.*reports).erase(subject) > 0) Q_EMIT(state.*changed)();
  });
}

// Bounds how many analyses are kept, ordered by their latest publication with the newest at the
// back. An earlier entry of the same key goes first, so a key fills one slot and moves to the
// back. If the limit were 2 with A and B kept, publishing A again would give B, A, and publishing
// C would then drop B.
void AppState::keepRecentAnalysis(const std::string& key, std::function<void(AppState&)> drop) {
  std::erase_if(keptAnalyses_, [&](const KeptAnalysis& kept) { return kept.key == key; });
  keptAnalyses_.push_back({key, std::move(drop)});
  while (keptAnalyses_.size() > kKeptAnalysisReports) {
    // Moved out before pop_front, which would destroy the key and the drop step still needed
    // below.
    KeptAnalysis oldest = std::move(keptAnalyses_.front());
    keptAnalyses_.pop_front();
    // A request of it in flight still publishes, and is kept again then.
    if (plain_.entityAnalysisLoadingKeys.contains(oldest.key)) continue;
    // The date must go with the report: if it stayed, an unforced loadEntityStaticAnalysis could
    // take the dropped report for recent and not fetch it again.
    plain_.entityAnalysisErrorMessages.erase(oldest.key);
    plain_.entityAnalysisUpdatedAtByKey.erase(oldest.key);
    oldest.drop(*this);
    Q_EMIT analysisBookkeepingChanged();
    Q_EMIT entityAnalysisStateChanged(QString::fromStdString(oldest.key));
  }
}

// The common path of the analyses that yield one report: mark the key now, call the engine at a
// later turn, decode and publish at the turn after. Report cannot be deduced, so callers name it.
// fallback is captured as a view, so its text must outlive both turns. There is no age check: each
// call queues a request.
template <class Report, class Map, class Call>
void AppState::runAnalysis(const std::string& key, const typename Map::key_type& subject, Map AppState::*reports,
                           void (AppState::*changed)(), std::string_view fallback, Call call) {
  startAnalysis(key);
  runEngineRequest(MainThreadTask(scheduler_), this, std::move(call),
                   [key, subject, reports, changed, fallback](AppState& state, const JsonQueryResult& result,
                                                              const CancelToken&) {
                     const auto read = readJsonQueryResult<Report>(result, fallback);
                     state.publishAnalysis(key, reports, changed, subject, read.report, read.error);
                   });
}

// An entity missing from the current snapshot is ignored without a loading mark or an error. force
// skips only the age check, not this one.
void AppState::loadEntityStaticAnalysis(const std::string& entityID, bool force) {
  const auto& entities = snapshot().entities;
  if (std::none_of(entities.begin(), entities.end(),
                   [&](const auto& entity) { return entity.entity_id == entityID; })) {
    return;
  }
  const Date started = now();
  const double window = AppStatePlainFields::entityStaticAnalysisReloadInterval;
  // Both dates must be recent, since one request fetches both reports: a fresh tree beside a
  // missing anomaly date loads the two again.
  if (!force && isRecent(entityAnalysisUpdatedAt(entityID, EntityAnalysisKind::processTree), started, window) &&
      isRecent(entityAnalysisUpdatedAt(entityID, EntityAnalysisKind::anomalyExplanation), started, window)) {
    return;
  }
  const std::string treeKey = analysisKey(entityID, EntityAnalysisKind::processTree);
  const std::string anomalyKey = analysisKey(entityID, EntityAnalysisKind::anomalyExplanation);
  startAnalysis(treeKey);
  startAnalysis(anomalyKey);
  // entityID is copied because the caller's string may be gone by the later turn. The bridge is
  // captured by reference, which holds because the call is made only while this state still
  // exists.
  runEngineRequest(
      MainThreadTask(scheduler_), this,
      [&bridge = bridge_, entityID] {
        StaticAnalysisResults results;
        results.processTree = bridge.entityProcessTreeJSON(entityID);
        results.anomalies =
            bridge.explainAnomaliesJSON({entityID}, kAnomalyExplanationLimit, kAnomalyExplanationWindowMinutes);
        return results;
      },
      [entityID, treeKey, anomalyKey](AppState& state, const StaticAnalysisResults& results, const CancelToken&) {
        const auto tree = readJsonQueryResult<EntityProcessTreeReportModel>(results.processTree, kProcessTreeFallback);
        state.publishAnalysis(treeKey, &AppState::entityProcessTreeReports_,
                              &AppState::entityProcessTreeReportsChanged, entityID, tree.report, tree.error);
        auto anomalies = readJsonQueryResult<std::vector<AnomalyExplanationReport>>(results.anomalies,
                                                                                   kAnomalyExplanationFallback);
        // An empty list leaves first without a value; the error passed on is the one from reading
        // the answer, so finding no anomaly adds none here.
        std::optional<AnomalyExplanationReport> first;
        if (anomalies.report && !anomalies.report->empty()) first = std::move(anomalies.report->front());
        state.publishAnalysis(anomalyKey, &AppState::entityAnomalyExplanations_,
                              &AppState::entityAnomalyExplanationsChanged, entityID, first, anomalies.error);
      });
}

// The key holds entity and kind but not topRegions, so requests with different limits share one
// loading mark, error and date. The same goes for the duration and stack limits of the analyses
// below.
void AppState::runEntityMemoryBreakdown(const std::string& entityID, std::uint32_t topRegions) {
  runAnalysis<EntityMemoryBreakdownReportModel>(
      analysisKey(entityID, EntityAnalysisKind::memoryBreakdown), entityID, &AppState::entityMemoryBreakdowns_,
      &AppState::entityMemoryBreakdownsChanged, kMemoryBreakdownFallback,
      [&bridge = bridge_, entityID, topRegions] { return bridge.memoryBreakdownJSON(entityID, topRegions); });
}

void AppState::runEntityProfile(const std::string& entityID, std::uint32_t durationSeconds,
                                std::uint32_t topStacks) {
  runAnalysis<EntityProfileReportModel>(
      analysisKey(entityID, EntityAnalysisKind::profile), entityID, &AppState::entityProfiles_, &AppState::entityProfilesChanged,
      kProfileFallback, [&bridge = bridge_, entityID, durationSeconds, topStacks] {
        return bridge.profileEntityJSON(entityID, durationSeconds, topStacks);
      });
}

void AppState::runEntityWakeupAttribution(const std::string& entityID, std::uint32_t durationSeconds,
                                          std::uint32_t topStacks) {
  runAnalysis<WakeupAttributionReportModel>(
      analysisKey(entityID, EntityAnalysisKind::wakeupAttribution), entityID, &AppState::entityWakeupAttributions_,
      &AppState::entityWakeupAttributionsChanged, kWakeupAttributionFallback,
      [&bridge = bridge_, entityID, durationSeconds, topStacks] {
        return bridge.wakeupAttributionJSON(entityID, durationSeconds, topStacks);
      });
}

void AppState::loadSelfMemoryAttribution(bool force, std::uint32_t topRegions) {
  // An unforced call within 60 seconds of the last success does nothing. A failed run sets no new
  // date, so it does not hold back the next attempt.
  if (!force && isRecent(selfMemoryAttributionUpdatedAt(), now(), kSelfMemoryAttributionReloadInterval)) return;
  // The mark only: the running request still publishes.
  if (plain_.selfMemoryAttributionTask) plain_.selfMemoryAttributionTask->cancel();
  setSelfMemoryAttributionIsLoading(true);
  setSelfMemoryAttributionError(std::nullopt);
  MainThreadTask task(scheduler_);
  plain_.selfMemoryAttributionTask = task.token();
  runEngineRequest(
      task, this,
      [&bridge = bridge_, &clock = clock_, topRegions] {
        TimedResult timed{clock.monotonic(), {}};
        timed.result = bridge.selfMemoryAttributionJSON(topRegions);
        return timed;
      },
      [topRegions](AppState& state, const TimedResult& timed, const CancelToken&) {
        // Measured at publication, so it includes the wait for the second turn as well as the
        // engine call: 1.25 seconds in all gives 1250 milliseconds.
        const double durationMillis =
            std::chrono::duration<double, std::milli>(state.clock_.monotonic() - timed.started).count();
        const auto read =
            readJsonQueryResult<SelfRuntimeMemoryAttributionReportModel>(timed.result, kSelfMemoryAttributionFallback);
        const auto& report = read.report;
        // Set even when reading gave no report, which clears the one shown before.
        state.setSelfMemoryAttribution(report);
        const auto& error = read.error;
        state.setSelfMemoryAttributionError(error);
        state.setSelfMemoryAttributionIsLoading(false);
        // After an error the earlier date stays and no completion event is recorded.
        if (error) return;
        state.setSelfMemoryAttributionUpdatedAt(state.now());
        state.recordAppDiagnosticsEvent(
            DiagnosticsLevel::Info, "self-memory-attribution-completed", "Captured Halvern self memory attribution.",
            std::nullopt,
            {{"duration_millis", formatFixed(durationMillis, 1)},
             {"top_regions", std::to_string(topRegions)},
             {"resident_bytes", std::to_string(report ? report->currentResidentBytes : 0)},
             {"footprint_bytes", std::to_string(report ? report->currentPhysicalFootprintBytes : 0)}});
      });
}

// The bookkeeping key uses the pid as a text subject, while the report map is keyed by the number
// itself. The system may reuse a pid, so a stored report describes whichever process held it at
// the time of the call.
void AppState::runProcessInspection(std::uint32_t pid) {
  runAnalysis<ProcessInspectionReportModel>(
      analysisKey(processAnalysisSubject(pid), EntityAnalysisKind::processInspect), pid, &AppState::processInspections_, &AppState::processInspectionsChanged,
      kProcessInspectionFallback, [&bridge = bridge_, pid] { return bridge.processInspectJSON(pid); });
}

void AppState::runProcessOpenResources(std::uint32_t pid, std::uint32_t limit) {
  runAnalysis<ProcessOpenResourcesReportModel>(
      analysisKey(processAnalysisSubject(pid), EntityAnalysisKind::processResources), pid, &AppState::processOpenResources_,
      &AppState::processOpenResourcesChanged, kOpenResourcesFallback,
      [&bridge = bridge_, pid, limit] { return bridge.processOpenResourcesJSON(pid, limit); });
}

void AppState::runProcessSample(std::uint32_t pid, std::uint32_t durationSeconds, std::uint32_t topStacks) {
  runAnalysis<ProcessSampleReportModel>(
      analysisKey(processAnalysisSubject(pid), EntityAnalysisKind::processSample), pid, &AppState::processSamples_, &AppState::processSamplesChanged,
      kProcessSampleFallback, [&bridge = bridge_, pid, durationSeconds, topStacks] {
        return bridge.processSampleJSON(pid, durationSeconds, topStacks);
      });
}

// There is one result for the whole state, not one per query, and it takes no part in the analysis
// keys or in keepRecentAnalysis. When requests overlap, each publishes and the last publication
// stays.
void AppState::runResourceHolders(const ResourceHolderQuery& query) {
  setResourceHoldersIsLoading(true);
  setResourceHoldersError(std::nullopt);
  runEngineRequest(
      MainThreadTask(scheduler_), this,
      [&bridge = bridge_, query] {
        // The port is tried first. Without one the path is dereferenced directly, so a query must
        // hold one of the two.
        if (const auto* port = query.portNumber()) return bridge.resourceHoldersByPortJSON(*port);
        return bridge.resourceHoldersByFileJSON(*query.filePath());
      },
      [](AppState& state, const JsonQueryResult& result, const CancelToken&) {
        state.setResourceHolders(decodeJsonQueryResult<ResourceHoldersReportModel>(result));
        state.setResourceHoldersIsLoading(false);
        // An empty engine message is kept as it is.
        if (!state.resourceHolders()) {
          state.setResourceHoldersError(jsonQueryVariantErrorMessage(result, false, kResourceHoldersFallback));
        }
      });
}

}  // namespace halvern_ui
