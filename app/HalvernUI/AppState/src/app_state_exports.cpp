// The state's export entry points: the persisted tier, the snapshot on screen, and the
// support bundle's values and outcome events.
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui {

// Export requests go through one controller, created on first use and then reused, so a save panel
// set earlier belongs to the same object that later exports. The snapshot and diagnostics exports
// read the privacy tier from the persisted defaults at call time, while the support bundle gets
// the settings object and a context filled from the state. Its outcome returns through a callback
// that turns success or failure into a diagnostics event. The JSON text bypasses the controller
// and comes straight from the bridge.
ExportController& AppState::exportController() {
  if (!exportController_) exportController_ = std::make_unique<ExportController>(bridge_, clock_);
  return *exportController_;
}

void AppState::setExportSavePanel(SavePanel* panel) { exportController().setSavePanel(panel); }

std::string AppState::exportSnapshotJSON() { return bridge_.exportSnapshotJSON(); }

// The tier is read again for this call and not cached here, so a changed preference applies from
// the next export on.
void AppState::exportSnapshot() {
  exportController().exportSnapshot(SettingsStore::persistedExportPrivacyTier(*defaults_));
}

void AppState::exportSnapshotCSV() { exportController().exportSnapshotCSV(snapshot_); }

void AppState::exportDiagnostics(std::uint32_t limit) {
  exportController().exportDiagnostics(SettingsStore::persistedExportPrivacyTier(*defaults_), limit);
}

// Gathers the values in one pass, so the bundle describes the state as it was when the export was
// requested. A value that the bundle should carry has to be assigned here, because the controller
// is handed this context and not the state.
ExportSupportBundleContext AppState::supportBundleContext() const {
  ExportSupportBundleContext context;
  context.diagnosticsOverview = diagnosticsOverview_;
  context.diagnosticsRecentWarningCount = diagnosticsRecentWarningCount_;
  context.diagnosticsRecentErrorCount = diagnosticsRecentErrorCount_;
  context.runtimeLagMetrics = runtimeLagMetrics_;
  context.notificationAuthorizationStatus = notificationAuthorizationStatus_;
  context.lastDiagnosticsQueryDate = lastDiagnosticsQueryDate_;
  context.lastSessionLogAnalysisCompletedDate = lastSessionLogAnalysisCompletedDate_;
  context.sessionLogAnalysisError = sessionLogAnalysisError_;
  context.sessionLogSummary = sessionLogSummary_;
  context.historyWindowSeconds = plain_.historyWindowSeconds;
  context.historySnapshots = historySnapshots();
  context.historyLoadError = historyLoadError_;
  context.historyRangeSummary = historyRangeSummary_;
  context.historyMaintenanceReport = historyMaintenanceReport_;
  context.telemetryVerificationStatus = telemetryVerificationStatus_;
  return context;
}

void AppState::exportSupportBundle(const SettingsStore& settings, std::uint32_t diagnosticsLimit) {
  const ExportSupportBundleContext context = supportBundleContext();
  // Counted now because the callback may run after the list has changed. If 48 samples go into the
  // context and older ones are loaded meanwhile, the event still reports 48. The diagnostics event
  // count below is read when the callback runs instead.
  const std::size_t historyCount = context.historySnapshots.size();
  // A QPointer becomes null when its object is destroyed, so a callback that outlives the state
  // returns without touching it.
  QPointer<AppState> weak(this);
  exportController().exportSupportBundle(
      settings, diagnosticsLimit, context, [weak, historyCount](ExportSupportBundleResult result) {
        if (!weak) return;
        AppState& state = *weak;
        switch (result.kind) {
          case ExportSupportBundleResult::Kind::success:
            state.recordAppDiagnosticsEvent(
                DiagnosticsLevel::Info, "support-bundle-exported", "Exported a support bundle.", std::nullopt,
                {{"path", result.url.string()},
                 {"history_snapshot_count", std::to_string(historyCount)},
                 {"diagnostics_event_count", std::to_string(state.diagnosticsEvents_.size())}},
                true);
            break;
          case ExportSupportBundleResult::Kind::failure:
            // A failure is shown as the last error and also logged. A cancelled export does
            // neither and leaves an earlier last error in place.
            state.setLastError(result.message);
            state.recordAppDiagnosticsEvent(DiagnosticsLevel::Error, "support-bundle-export-failed",
                                            "Failed to export a support bundle.", std::nullopt,
                                            {{"error", result.message}});
            break;
          case ExportSupportBundleResult::Kind::cancelled:
            break;
        }
      });
}

}  // namespace halvern_ui
