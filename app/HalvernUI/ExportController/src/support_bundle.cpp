// The support bundle: its payload sections, its folder name and the folder's atomic
// replacement.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QPointer>
#include <QString>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>

#include "halvern/app/application_id.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/private_file.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/format/platform_json.h"
#include "halvern/ui/settings/settings_store.h"

#ifndef HALVERN_APPLICATION_VERSION
#error "HALVERN_APPLICATION_VERSION comes from the project version"
#endif

namespace halvern_ui {
namespace {

namespace fs = std::filesystem;

// exportSupportBundle alone adds this prefix. The functions below it return the bare reason, so
// the user's message carries the prefix once.
constexpr std::string_view kFailurePrefix = "Support bundle export failed: ";

// toStdString encodes as UTF-8 whatever the locale.
std::string text(const QString& value) { return value.toStdString(); }

// An absent value becomes an explicit null, so its key stays in the document. A value that is
// present but empty stays an empty string.
ExportJson optionalText(const std::optional<std::string>& value) {
  return value ? ExportJson(*value) : ExportJson(nullptr);
}

// The same rule for numbers: a present 0 is written as 0, and null means there is no value.
template <class T>
ExportJson optionalNumber(const std::optional<T>& value) {
  return value ? ExportJson(*value) : ExportJson(nullptr);
}

// Whole milliseconds since 1970; a time before it counts as 1970.
std::uint64_t millisOf(Date date) {
  const auto count = date.time_since_epoch().count();
  // Negative counts are caught before the cast, since as unsigned they would wrap to a huge time.
  // The division takes nanosecond ticks to milliseconds: 1'700'000'000'123'456'789 becomes
  // 1'700'000'000'123, the rest being cut off.
  return count <= 0 ? 0 : static_cast<std::uint64_t>(count / 1'000'000);
}

// Null says that the event has no date, which a 0 could not be told from, because millisOf gives 0
// for times up to 1970.
ExportJson optionalMillis(const std::optional<Date>& date) {
  return date ? ExportJson(millisOf(*date)) : ExportJson(nullptr);
}

// Reads the first line of the kernel's name for this process. A file that does not open makes
// getline fail, so it ends in "unknown" just as an empty name does.
std::string processName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  if (!std::getline(comm, name) || name.empty()) return "unknown";
  return name;
}

// Takes the error number as an argument, so callers read errno right after the failing call,
// before other work can change it. With error 13 the text ends in ": Permission denied (os error
// 13)".
std::string errnoText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
}

// A fresh 0700 folder beside target, named after it.
std::expected<fs::path, std::string> makeTemporarySibling(const fs::path& target) {
  // A bare file name has no parent, so the current folder stands in. Staying in target's own
  // folder matters because a rename cannot cross file systems.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // For /home/u/x.d the pattern is /home/u/.x.d.tmp-XXXXXX; the leading dot keeps the unfinished
  // folder out of plain listings.
  std::string pattern = (parent / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // mkdtemp needs the six X at the end and overwrites them in place. That is why pattern is a
  // mutable string, and why it holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(errnoText("cannot create a temporary folder", errno));
  return fs::path(pattern);
}

// For cleanup after a failure that is already being reported: the error_code overload keeps a
// failed removal from throwing and hiding the first error. A path that no longer exists is no
// error.
void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Moves the finished folder to target: swapped with whatever is there (a link is swapped
// as a link), which is then removed.
ExportStatus moveIntoPlace(const fs::path& finished, const fs::path& target) {
  // NOREPLACE makes the kernel refuse an occupied target with EEXIST, so checking for an item and
  // moving the folder are one step and nothing can appear in between.
  if (renameat2(AT_FDCWD, finished.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only an occupied target leads on to the swap. Other errors return here with finished still
  // under its temporary name, for the caller to remove.
  if (errno != EEXIST) return std::unexpected(errnoText("cannot move the bundle into place", errno));
  // The exchange swaps both names in one step, so target names either the old item or the complete
  // new folder at each moment. It needs both to exist: if the old item vanished since the first
  // call, this fails and finished stays where it was.
  if (renameat2(AT_FDCWD, finished.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(errnoText("cannot replace the existing item", errno));
  }
  // finished now names the previous item.
  std::error_code error;
  // remove_all does not follow links, so when the previous item was a link, the link goes and what
  // it points to stays.
  fs::remove_all(finished, error);
  // By now target already names the new folder; this error concerns the old item alone.
  if (error) return std::unexpected("the previous item stays at " + finished.string() + ": " + error.message());
  return {};
}

}  // namespace

// Both version keys carry the one project version.
ExportJson ExportController::appMetadata() {
  return {{"bundleIdentifier", std::string(halvern_app::kApplicationId)},
          {"buildVersion", HALVERN_APPLICATION_VERSION},
          {"shortVersion", HALVERN_APPLICATION_VERSION},
          {"processIdentifier", static_cast<std::int64_t>(getpid())},
          {"processName", processName()}};
}

// The Chromium and Tarnel endpoints and the helper path appear only as whether they are set. The
// docker socket path and the telemetry endpoint are written as values, but through
// exportControlledValue with the tier and their own key. A verification that has no status reads
// "not-run".
ExportJson ExportController::settingsSummary(const SettingsStore& settings,
                                             const std::optional<std::string>& telemetryVerificationStatus) {
  const ExportPrivacyTier tier = settings.exportPrivacyTier();
  // Blank text counts as not configured: "  " gives false.
  const auto configured = [](const QString& value) { return !value.trimmed().isEmpty(); };
  return {
      {"refreshIntervalSeconds", settings.refreshIntervalSeconds()},
      {"showMenuBarExtra", settings.showMenuBarExtra()},
      {"notificationsEnabled", settings.notificationsEnabled()},
      {"frictionNotificationThreshold", settings.frictionNotificationThreshold()},
      {"appearanceMode", text(settings.appearanceMode())},
      {"operatorSafeModeEnabled", settings.operatorSafeModeEnabled()},
      {"monitorMetricCardPlacement", text(rawValue(settings.monitorMetricCardPlacement()))},
      {"monitorMetricCardFocus", text(rawValue(settings.monitorMetricCardFocus()))},
      {"chromiumEndpointConfigured", configured(settings.chromiumEndpoint())},
      {"dockerSocketPath",
       exportControlledValue(text(settings.dockerSocketPath()), tier, "dockerSocketPath")},
      {"privilegedHelperEnabled", settings.privilegedHelperEnabled()},
      {"privilegedHelperPathConfigured", configured(settings.privilegedHelperPath())},
      {"tarnelEndpointConfigured", configured(settings.tarnelEndpoint())},
      {"telemetryEnabled", settings.telemetryEnabled()},
      {"telemetryEndpoint",
       exportControlledValue(text(settings.telemetryEndpoint()), tier, "telemetryEndpoint")},
      {"telemetryExportIntervalSeconds", settings.telemetryExportIntervalSeconds()},
      {"telemetryVerificationStatus", telemetryVerificationStatus.value_or("not-run")},
      {"collectionProfile", text(rawValue(settings.collectionProfile()))},
      {"adaptiveCadenceEnabled", settings.adaptiveCadenceEnabled()},
      {"engineActiveIntervalSeconds", settings.engineActiveIntervalSeconds()},
      {"engineIdleIntervalSeconds", settings.engineIdleIntervalSeconds()},
      {"engineLowPowerIntervalSeconds", settings.engineLowPowerIntervalSeconds()},
      {"gpuSampleIntervalSeconds", settings.gpuSampleIntervalSeconds()},
      {"gpuSampleLowPowerIntervalSeconds", settings.gpuSampleLowPowerIntervalSeconds()},
      {"exportPrivacyTier", text(rawValue(tier))},
      {"autoRegisterLocalMcpClientsEnabled", settings.autoRegisterLocalMcpClientsEnabled()},
  };
}

// Unlike settingsSummary, which treats two single values, this builds the whole section first and
// then puts it through the tier's rules at once, so a field added to the list is covered without
// further code.
ExportJson ExportController::diagnosticsOverviewSummary(const ExportSupportBundleContext& context,
                                                        ExportPrivacyTier tier) {
  const auto& overview = context.diagnosticsOverview;
  const ExportJson section = {
      {"ringCapacity", overview.ring_capacity},
      {"currentSize", overview.current_size},
      {"droppedEvents", overview.dropped_events},
      {"warnCount", overview.warn_count},
      {"errorCount", overview.error_count},
      {"lastEventMillis", optionalNumber(overview.last_event_millis)},
      {"lastErrorMillis", optionalNumber(overview.last_error_millis)},
      {"lastErrorMessage", optionalText(overview.last_error_message)},
      {"persistedEvents", overview.persisted_events},
      {"persistedPath", optionalText(overview.persisted_path)},
      {"persistedBytes", overview.persisted_bytes},
      {"persistenceError", optionalText(overview.persistence_error)},
      {"recentWarnCount", context.diagnosticsRecentWarningCount},
      {"recentErrorCount", context.diagnosticsRecentErrorCount},
  };
  // The value is a whole object, so there is no single key to name.
  return exportControlledValue(section, tier, std::nullopt);
}

// Takes no tier, as it holds measurements and counters rather than free text. Values wrapped in f
// go through the shared float conversion; the others are written as they stand.
ExportJson ExportController::runtimeLagSummary(const halvern_bindings::RuntimeLagMetrics& m) {
  // The same conversion that historySummary uses for topFriction, so floats are written alike
  // across the bundle.
  const auto f = platformJsonFloat;
  return {
      {"updatedAtMillis", m.updated_at_millis},
      {"engineTickMillis", f(m.engine_tick_millis)},
      {"collectMillis", f(m.collect_millis)},
      {"identityMillis", f(m.identity_millis)},
      {"attributionMillis", f(m.attribution_millis)},
      {"frictionMillis", f(m.friction_millis)},
      {"enrichMillis", f(m.enrich_millis)},
      {"historyMillis", f(m.history_millis)},
      {"persistMillis", f(m.persist_millis)},
      {"gpuSampleMillis", f(m.gpu_sample_millis)},
      {"targetTickMillis", f(m.target_tick_millis)},
      {"historyQueueDepth", m.history_queue_depth},
      {"diagnosticsQueueDepth", m.diagnostics_queue_depth},
      {"selfCpuPercent", f(m.self_cpu_percent)},
      {"selfMemoryBytes", m.self_memory_bytes},
      {"selfMemoryPhysicalFootprintBytes", m.self_memory_physical_footprint_bytes},
      {"selfWakeupsPerSecond", f(m.self_wakeups_per_second)},
      {"selfEnergyNjPerS", m.self_energy_nj_per_s},
      {"mcpHelperCount", m.mcp_helper_count},
      {"staleMcpHelperCount", m.stale_mcp_helper_count},
      {"oldestMcpHelperAgeMillis", m.oldest_mcp_helper_age_millis},
      {"mcpTotalConnections", m.mcp_total_connections},
      {"mcpActiveClientCount", m.mcp_active_client_count},
      {"mcpTotalRequests", m.mcp_total_requests},
      {"mcpRequestsPerSecond", f(m.mcp_requests_per_second)},
      {"mcpObservedAtMillis", m.mcp_observed_at_millis},
      {"bridgeFetchMillis", f(m.bridge_fetch_millis)},
      {"uiRefreshMillis", f(m.ui_refresh_millis)},
      {"snapshotToUiMillis", f(m.snapshot_to_ui_millis)},
      {"snapshotToRenderMillis", f(m.snapshot_to_render_millis)},
      {"renderCommitMillis", f(m.render_commit_millis)},
      {"displayFrameIntervalMillis", f(m.display_frame_interval_millis)},
      {"displayRefreshHz", f(m.display_refresh_hz)},
      {"displayDroppedFrames", m.display_dropped_frames},
      {"inputAvgLatencyMillis", f(m.input_avg_latency_millis)},
      {"inputMaxLatencyMillis", f(m.input_max_latency_millis)},
      {"inputSampleCount", m.input_sample_count},
  };
}

// Combines the times and error of the last analysis with its counts. The error is a separate key,
// so it can be reported with or without a summary.
ExportJson ExportController::sessionHealthSummary(const ExportSupportBundleContext& context) {
  // Stays null when the context has no summary, which a reader can tell from an analysis that
  // counted 0 of everything.
  ExportJson summary = nullptr;
  if (const auto& s = context.sessionLogSummary) {
    summary = {{"windowMinutes", s->windowMinutes},
               {"notificationLogEntries", s->notificationLogEntries},
               {"notificationAuthorizationFailures", s->notificationAuthorizationFailures},
               {"metalLoadFailures", s->metalLoadFailures},
               {"nonActiveWindowWarnings", s->nonActiveWindowWarnings},
               {"cursorUiEntries", s->cursorUiEntries},
               {"tccAccessRequests", s->tccAccessRequests},
               {"viewBridgeCancellationCount", s->viewBridgeCancellationCount},
               {"invalidDisplayIdentifierCount", s->invalidDisplayIdentifierCount}};
  }
  return {{"notificationAuthorizationStatus", context.notificationAuthorizationStatus},
          {"diagnosticsQueriedAtMillis", optionalMillis(context.lastDiagnosticsQueryDate)},
          {"sessionLogAnalyzedAtMillis", optionalMillis(context.lastSessionLogAnalysisCompletedDate)},
          {"sessionLogAnalysisError", optionalText(context.sessionLogAnalysisError)},
          {"sessionLogSummary", std::move(summary)}};
}

// The range figures and the maintenance report are each null when the context lacks them. Names
// and errors are written here as they are; supportBundlePayload treats them later, over the whole
// payload.
ExportJson ExportController::historySummary(const ExportSupportBundleContext& context) {
  ExportJson range = nullptr;
  if (const auto& r = context.historyRangeSummary) {
    range = {{"storeBytes", r->store_bytes},
             {"walBytes", r->wal_bytes},
             {"snapshotCount", r->snapshot_count},
             {"quarantineCount", r->quarantine_count},
             {"rangeCount", r->range_count}};
  }
  ExportJson maintenance = nullptr;
  if (const auto& m = context.historyMaintenanceReport) {
    maintenance = {{"storeBytesBefore", m->store_bytes_before},
                   {"walBytesBefore", m->wal_bytes_before},
                   {"storeBytesAfter", m->store_bytes_after},
                   {"walBytesAfter", m->wal_bytes_after},
                   {"checkpointed", m->checkpointed},
                   {"vacuumed", m->vacuumed},
                   {"prunedRows", m->pruned_rows},
                   {"aggressiveReason", optionalText(m->aggressive_reason)}};
  }
  // Made an array at once, so an empty history gives [] and not null.
  ExportJson recent = ExportJson::array();
  const auto& snapshots = context.historySnapshots;
  // The comparison guards an unsigned subtraction that would wrap for a short history. With three
  // snapshots more than the limit skip is 3; at or below the limit it is 0 and all are listed.
  const std::size_t skip =
      snapshots.size() > kSupportBundleRecentSnapshots ? snapshots.size() - kSupportBundleRecentSnapshots : 0;
  // Takes the tail of the list in its own order, so the last loaded snapshot also comes last here.
  for (std::size_t i = skip; i < snapshots.size(); ++i) {
    const auto& snapshot = snapshots[i];
    // The top entity is the first one in the snapshot's own order; nothing is sorted here. The
    // pointer avoids calling front() on an empty list, and topEntity and topFriction are then both
    // null.
    const auto* top = snapshot.entities.empty() ? nullptr : &snapshot.entities.front();
    recent.push_back({{"sequence", snapshot.sequence},
                      {"capturedAtMillis", snapshot.captured_at_millis},
                      {"entityCount", snapshot.entities.size()},
                      {"topEntity", top != nullptr ? ExportJson(top->display_name) : ExportJson(nullptr)},
                      {"topFriction", top != nullptr ? ExportJson(platformJsonFloat(top->friction.total_score))
                                                     : ExportJson(nullptr)}});
  }
  // loadedSnapshots counts the full list, so it can be larger than the number of entries in
  // recentSnapshots.
  return {{"windowSeconds", context.historyWindowSeconds},
          {"loadedSnapshots", snapshots.size()},
          {"historyLoadError", optionalText(context.historyLoadError)},
          {"rangeSummary", std::move(range)},
          {"maintenance", std::move(maintenance)},
          {"recentSnapshots", std::move(recent)}};
}

// Tells text that is not JSON, which gets the parser's error, from valid JSON of another shape.
std::expected<ExportJson, std::string> ExportController::parseJsonObject(std::string_view text) {
  auto parsed = readPlatformJson(text);
  if (!parsed) return std::unexpected(parsed.error());
  // For example [1,2] parses but is refused here.
  if (!parsed->is_object()) return std::unexpected(std::string(kExpectedObjectError));
  return std::move(*parsed);
}

// Gathers the command lines to look for from two sources, since a process in the history may be
// gone from the current snapshot. It needs the snapshot as the engine wrote it: after
// exportControlledValue the command lines may no longer be there to collect.
halvern_model::CommandTexts ExportController::bundleCommandTexts(const ExportJson& snapshot,
                                                                 const ExportSupportBundleContext& context) {
  halvern_model::CommandTexts known;
  known.add_document(snapshot);
  known.add_snapshots(context.historySnapshots);
  return known;
}

// Works in two layers: each source gets the tier's rules as it is added, then the assembled
// payload is swept as a whole. A snapshot or diagnostics text that cannot be used ends the export,
// so no partial payload is returned.
std::expected<ExportJson, std::string> ExportController::supportBundlePayload(
    const SettingsStore& settings, std::uint32_t diagnosticsLimit, const ExportSupportBundleContext& context) {
  // Read once, so every section and the privacyTier key agree.
  const ExportPrivacyTier tier = settings.exportPrivacyTier();
  auto snapshot = parseJsonObject(bridge_.exportSnapshotJSON());
  if (!snapshot) return std::unexpected(snapshot.error());
  // Every section may quote the command lines of the snapshot and of the history.
  const halvern_model::CommandTexts known =
      tier == ExportPrivacyTier::redacted ? bundleCommandTexts(*snapshot, context) : halvern_model::CommandTexts{};
  *snapshot = exportControlledValue(*snapshot, tier, std::nullopt, known);
  // An array (the engine's events) or an object (its error document).
  auto diagnostics = exportControlledDocument(diagnosticsText(diagnosticsLimit), tier, known);
  // Diagnostics are not optional: an error here fails the payload just as a bad snapshot does.
  if (!diagnostics) return std::unexpected(diagnostics.error());
  ExportJson payload{{"generatedAtMillis", nowMillis()},
                     {"privacyTier", text(rawValue(tier))},
                     {"redacted", tier != ExportPrivacyTier::full},
                     {"app", appMetadata()},
                     {"settings", settingsSummary(settings, context.telemetryVerificationStatus)},
                     {"diagnosticsOverview", diagnosticsOverviewSummary(context, tier)},
                     {"runtimeLagMetrics", runtimeLagSummary(context.runtimeLagMetrics)},
                     {"sessionHealth", sessionHealthSummary(context)},
                     {"historySummary", historySummary(context)},
                     {"snapshot", std::move(*snapshot)},
                     {"diagnostics", std::move(*diagnostics)}};
  // Not only the fields known to hold arguments: a display name, an error or a note of
  // any section may quote a command line.
  if (tier == ExportPrivacyTier::full) return payload;
  // Runs for each tier other than full, over all sections, including those built without a tier
  // such as sessionHealth and historySummary.
  payload = withoutSecrets(std::move(payload));
  // Needs the texts collected before the snapshot was treated, so known must outlive that step.
  // For instance, a history entity whose display name quotes a command line is caught only here,
  // as historySummary applies no rules of its own.
  if (tier == ExportPrivacyTier::redacted) halvern_model::strip_command_text(payload, known);
  return payload;
}

// Prepares all four texts in memory before touching the disk, writes them into a temporary folder
// beside path, then moves that folder into place. A failure before the move leaves the item at
// path as it was.
ExportStatus ExportController::writeSupportBundlePackage(const fs::path& path, const SettingsStore& settings,
                                                         std::uint32_t diagnosticsLimit,
                                                         const ExportSupportBundleContext& context) {
  auto payload = supportBundlePayload(settings, diagnosticsLimit, context);
  if (!payload) return std::unexpected(payload.error());
  // Turning the payload into text can fail too, and does so before a folder exists that would need
  // removing.
  auto bundleText = writePlatformJson(*payload);
  if (!bundleText) return std::unexpected(bundleText.error());

  const ExportPrivacyTier tier = settings.exportPrivacyTier();
  // Fetched anew: these may be a tick newer than the copies inside bundle.json.
  const std::string snapshotSource = bridge_.exportSnapshotJSON();
  // Collected again from the newer snapshot: a process started since the payload was built has a
  // command line that the first collection lacks. Stays empty for tiers other than redacted.
  halvern_model::CommandTexts known;
  if (tier == ExportPrivacyTier::redacted) {
    if (auto parsed = readPlatformJson(snapshotSource)) known = bundleCommandTexts(*parsed, context);
  }
  const std::string snapshotText = exportControlledJson(snapshotSource, tier, known);
  // Given the same known texts as snapshot.json, so a command line seen in the snapshot is also
  // recognised where an event quotes it.
  const std::string diagnosticsFileText = filteredDiagnosticsText(tier, diagnosticsLimit, &known);
  // files names the three content files; the manifest does not list itself.
  const ExportJson manifest = {{"format", std::string(kSupportBundleFormat)},
                               {"generatedAtMillis", nowMillis()},
                               {"privacyTier", text(rawValue(tier))},
                               {"files", {"bundle.json", "snapshot.json", "diagnostics.json"}}};
  auto manifestText = writePlatformJson(manifest);
  if (!manifestText) return std::unexpected(manifestText.error());

  // From here on each failure must remove this folder, which the check after the lambda does.
  auto temporary = makeTemporarySibling(path);
  if (!temporary) return std::unexpected(temporary.error());
  // The lambda turns its several early returns into one result, so a single check below cleans up
  // for all of them.
  const auto written = [&]() -> ExportStatus {
    // The files are written through this opened folder, which is closed when the lambda ends.
    auto folder = halvern_platform::PrivateFolder::open(*temporary);
    if (!folder) return std::unexpected(folder.error());
    // Views only: the texts are locals of the enclosing function and outlive the loop. The
    // manifest comes last, so it is written only once the files it names have been.
    const std::pair<std::string_view, std::string_view> files[] = {{"bundle.json", *bundleText},
                                                                   {"snapshot.json", snapshotText},
                                                                   {"diagnostics.json", diagnosticsFileText},
                                                                   {"manifest.json", *manifestText}};
    for (const auto& [name, content] : files) {
      // The first failed write ends the loop, and the move below is not reached.
      if (auto status = bundleWriter_(*folder, name, content); !status) return status;
    }
    return moveIntoPlace(*temporary, path);
  }();
  // Not needed after success: the temporary name has then either become path, or named the old
  // item, which moveIntoPlace removed.
  if (!written) removeQuietly(*temporary);
  return written;
}

// Names the folder by local time to the second. In a UTC zone 1'700'000'000 s gives
// halvern-support-bundle-20231114-221320 and then the extension.
std::string ExportController::supportBundleDirectoryName(Date when) {
  // floor rounds down for times before 1970 too, where a plain cast would round towards zero: -0.5
  // s becomes -1.
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  std::tm local{};
  // Fills the caller's own struct, where localtime would share one static buffer between threads.
  localtime_r(&seconds, &local);
  // Digits only: the same in every locale.
  char stamp[32];
  // A four-digit year gives 15 characters and the terminator, well within the 32.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return "halvern-support-bundle-" + std::string(stamp) + "." + std::string(kSupportBundleExtension);
}

// Asks the injected clock, not the system's, so a test that sets the clock knows the name in
// advance.
std::string ExportController::supportBundleDirectoryName() const {
  return supportBundleDirectoryName(Date(clock_.realtime()));
}

// Adds the extension when the user typed a name without it. The comparison is case-sensitive, so
// the extension in capitals gets a second one.
fs::path ExportController::supportBundlePath(const fs::path& chosen) {
  if (chosen.extension() == "." + std::string(kSupportBundleExtension)) return chosen;
  fs::path out = chosen;
  // Appended, not replaced: report.v2 keeps its .v2, which replace_extension would drop. The +=
  // also adds no folder separator, as /= would.
  out += "." + std::string(kSupportBundleExtension);
  return out;
}

// Asks for a place, then writes there once the panel answers, which may be long after this call
// has returned. Having no panel, a cancelled one and an owner that is gone all give done an empty
// result; only a failed write gives a message.
void ExportController::exportSupportBundle(const SettingsStore& settings, std::uint32_t diagnosticsLimit,
                                           const ExportSupportBundleContext& context,
                                           std::function<void(ExportSupportBundleResult)> done) {
  if (panel_ == nullptr) {
    done({});
    return;
  }
  // QPointer turns null when the settings object is destroyed, which can happen while the panel is
  // open. The cast is only for holding it; the store is passed on as const.
  QPointer<SettingsStore> store(const_cast<SettingsStore*>(&settings));
  // The limit and the context are captured by copy, because the caller's references may be gone by
  // the time the user answers. The export thus describes the context as it was when asked for, but
  // the settings and the engine as they are at the answer.
  panel_->choose({supportBundleDirectoryName(), {}},
                 [weak = std::weak_ptr<ExportController*>(alive_), store, diagnosticsLimit, context,
                  done = std::move(done)](std::optional<fs::path> chosen) {
                   // Empty once the controller's alive_ has been released, so a late answer does
                   // not reach a destroyed controller.
                   const auto self = weak.lock();
                   if (!chosen || !self || !store) {
                     done({});
                     return;
                   }
                   // The corrected path is used both for writing and in the result, so the caller
                   // learns the real name and not the one typed.
                   const fs::path path = supportBundlePath(*chosen);
                   auto written = (*self)->writeSupportBundlePackage(path, *store, diagnosticsLimit, context);
                   if (!written) {
                     done({ExportSupportBundleResult::Kind::failure, {},
                           std::string(kFailurePrefix) + written.error()});
                     return;
                   }
                   done({ExportSupportBundleResult::Kind::success, path, {}});
                 });
}

}  // namespace halvern_ui
