/*
 * Builds the Tarnel tab's derived data in two halves: what follows from the current snapshot, and
 * the comparison over the history. Order matters in the first half, because later results read
 * earlier ones: the linked entities feed the session summaries, which feed the selection and the
 * recommendations. The model can also run one half, or the selection alone, when only that has
 * changed.
 */
#include "halvern/ui/tarnel/tarnel_derived.h"

#include <algorithm>

namespace halvern_ui::tarnel {

TarnelDerived deriveTarnel(const TarnelInputs& inputs) {
  TarnelDerived d = deriveCurrent(inputs);
  deriveComparison(d, inputs);
  return d;
}

// Reads tarnelEntity, so deriveCurrent must have filled it first.
void deriveComparison(TarnelDerived& derived, const TarnelInputs& inputs) {
  const EntitySnapshot* tarnel = derived.tarnelEntity ? &*derived.tarnelEntity : nullptr;
  derived.compareChoices = compareChoices(inputs.history);
  derived.compareReport =
      compareReport(inputs.view.compareBeforeMillis, inputs.view.compareAfterMillis, inputs.history, tarnel);
}

TarnelDerived deriveCurrent(const TarnelInputs& inputs) {
  const auto& snapshot = inputs.snapshot;
  TarnelDerived d;
  const auto* tarnel = findTarnelEntity(snapshot);
  if (tarnel != nullptr) d.tarnelEntity = *tarnel;
  const auto* capability = tarnelCapability(snapshot);
  if (capability != nullptr) d.capability = *capability;

  const auto linked = linkedEntities(snapshot);
  d.linkedEntityIds = linkedEntityIds(linked);
  d.buildIdentity = buildIdentity(linked);
  d.buildLabel = d.buildIdentity ? buildLabel(*d.buildIdentity) : buildLabel({});

  // Built once: the selection, the recommendations and the tab's header all read it.
  d.sessionSummaries = sessionSummaries(snapshot, linked);
  reselect(d, inputs.view.selectedSessionKey, snapshot);

  d.topBranches = topBranches(tarnel, inputs.processTrees);
  d.recommendations = recommendations(tarnel, d.topBranches, inputs.memoryBreakdowns, d.sessionSummaries);
  d.timelineEvents = tarnelTimelineEvents(snapshot, tarnel, d.linkedEntityIds);
  // Takes the timeline events of the line before, so the two cannot be swapped.
  d.forensicsItems = forensicsItems(snapshot, tarnel, capability, d.timelineEvents);
  return d;
}

void reselect(TarnelDerived& derived, const std::optional<std::string>& key, const SystemSnapshot& snapshot) {
  derived.selectedSessionIndex.reset();
  derived.selectedSessionProcesses.clear();
  const auto* selected = selectedSession(key, derived.sessionSummaries);
  if (selected == nullptr) return;
  // Kept as an index because a pointer would still lead into the old summaries after the struct is
  // copied.
  derived.selectedSessionIndex = static_cast<std::size_t>(selected - derived.sessionSummaries.data());
  derived.selectedSessionProcesses = sessionProcesses(*selected, snapshot);
}

}  // namespace halvern_ui::tarnel
