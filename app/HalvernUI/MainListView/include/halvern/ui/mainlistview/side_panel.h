// halvern/ui/mainlistview/side_panel.h
//
// The texts of the monitor's side panel: the sentence on why the selected entity leads
// the current order, the origin summary as the panel draws it, and which process its
// quick stop targets. Pure; main thread or any other.
//
//   topConcernSummary(entity, SortKey::cpu, snapshot, true);   // "Xcode is currently highest by CPU usage at 12.5%."
//   topConcernSummary(entity, SortKey::cpu, snapshot, false);  // "Xcode currently shows CPU usage at 12.5%."
//   auto target = quickStopTarget(processEntities, retainedQuickStopPID(submission, entity.entity_id));
#pragma once

#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "halvern/bindings/records.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/mainlistview/process_origin.h"

namespace halvern_ui {

// The entity's display name and its figure under sortKey. Only the entity first in the
// list under sortKey (firstInSort), with a figure that shows above zero as written, is
// said to lead; any other is given its own figure and no rank. The memory share and the
// ages read the snapshot's host total and capture time.
[[nodiscard]] std::string topConcernSummary(const halvern_bindings::EntitySnapshot& entity, SortKey sortKey,
                                            const halvern_bindings::SystemSnapshot& snapshot, bool firstInSort);

// {chip (originChipData), subtitle, detailLines (the second to the fourth), helpText (all
// lines)}.
[[nodiscard]] QVariantMap sidePanelOriginSummaryData(const ProcessOriginSummary& summary);

// The process the quick stop acts on: the primary process of the panel's entities while
// there is one (visible), else the pid a quick stop of this entity retained (gone).
struct QuickStopTarget {
  std::uint32_t pid = 0;
  bool targetVisible = false;
  friend bool operator==(const QuickStopTarget&, const QuickStopTarget&) = default;
};
[[nodiscard]] std::optional<QuickStopTarget> quickStopTarget(
    std::span<const halvern_bindings::EntitySnapshot> processEntities, std::optional<std::uint32_t> retainedPID);

}  // namespace halvern_ui
