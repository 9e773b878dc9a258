/*
 * Reads the application state on demand for the fleet service: the bridge gives the sequence and
 * the JSON that goes out to peers, the state's own snapshot gives the figures shown for this
 * machine. Each method tests the weak pointer first and falls back to an empty result once the
 * state is destroyed.
 */
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/fleet/fleet_snapshot_source.h"

namespace halvern_ui {

AppStateFleetSource::AppStateFleetSource(AppState* state) : state_(state) {}

bool AppStateFleetSource::available() const { return !state_.isNull(); }

std::optional<std::uint64_t> AppStateFleetSource::sequence() {
  if (!state_) return std::nullopt;
  auto sequence = state_->bridge().latestSequence();
  if (!sequence) return std::nullopt;
  return *sequence;
}

QByteArray AppStateFleetSource::body() {
  if (!state_) return {};
  // The export passes through the redacted filter before it leaves this method, so the service
  // never holds the unfiltered text.
  const auto text =
      ExportController::exportControlledJson(state_->bridge().exportSnapshotJSON(), ExportPrivacyTier::redacted);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives zeros without a state. An entity that is both ad hoc and "unsigned" counts once: with one
// such entity, one merely "unsigned" and one neither, unsignedCount is 2.
FleetLocalFigures AppStateFleetSource::localFigures() {
  FleetLocalFigures figures;
  if (!state_) return figures;
  const auto& snapshot = state_->snapshot();
  figures.cpuPercent = snapshot.host.cpu_percent;
  figures.entityCount = static_cast<std::int64_t>(snapshot.entities.size());
  // front() needs at least one entity, hence the test for an empty list.
  figures.friction = snapshot.entities.empty() ? 0.0F : snapshot.entities.front().friction.total_score;
  for (const auto& entity : snapshot.entities) {
    if (entity.is_adhoc || entity.signing_classification == "unsigned") ++figures.unsignedCount;
  }
  return figures;
}

}  // namespace halvern_ui
