#include "halvern/ui/mainlistview/side_panel.h"

#include <QStringList>
#include <algorithm>

#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"

namespace halvern_ui {

using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;

std::string topConcernSummary(const EntitySnapshot& entity, SortKey sortKey, const SystemSnapshot& snapshot) {
  const auto& metrics = entity.metrics;
  const auto rate = [](std::uint64_t bytes) { return MonitorByteFormatters::rate().format(bytes); };
  std::string tail;
  switch (sortKey) {
    case SortKey::friction:
      // At friction 0 there is no ranking: being first says nothing.
      if (!(entity.friction.total_score > 0)) {
        tail = " is first in the list; no source has a friction score above 0.";
      } else {
        tail = metrics.is_foreground ? " is frontmost and currently highest by friction score."
                                     : " is the highest-ranked background source by friction score.";
      }
      break;
    case SortKey::cpu:
      tail = " is currently highest by CPU usage at " + cpuText(metrics.cpu_percent) + ".";
      break;
    case SortKey::memory: {
      const auto charged = std::max(metrics.memory_resident_bytes, metrics.memory_physical_footprint_bytes);
      const auto total = snapshot.host.memory_total_bytes;
      const double percent = total == 0 ? 0.0 : static_cast<double>(charged) / static_cast<double>(total) * 100.0;
      tail = " is currently highest by charged-memory load at " + formatFixed(percent, 1) + "%.";
      break;
    }
    case SortKey::wakeups:
      tail = " is currently highest by wakeup rate at " + wakeupsText(metrics.wakeups_per_second) + ".";
      break;
    case SortKey::processCount:
      tail = " currently owns the widest live process footprint at " + std::to_string(liveProcessCount(entity)) +
             " PIDs.";
      break;
    case SortKey::disk:
      tail = " is currently highest by disk activity at " + rate(metrics.disk_read_bps + metrics.disk_write_bps) + "/s.";
      break;
    case SortKey::network:
      tail = " is currently highest by network activity at " +
             rate(metrics.network_receive_bps + metrics.network_send_bps) + "/s.";
      break;
    case SortKey::energy:
      if (!(entity.friction.energy_impact_score > 0)) {
        tail = " is first in the list; no source has an energy estimate above 0.";
      } else {
        tail = " is currently highest by energy estimate at " + formatFixed(entity.friction.energy_impact_score, 1) +
               ".";
      }
      break;
    case SortKey::alphabeticalAsc:
      tail = " is first in the current alphabetical A-Z sort.";
      break;
    case SortKey::alphabeticalDesc:
      tail = " is first in the current alphabetical Z-A sort.";
      break;
    case SortKey::oldestFirst:
      tail = " has the oldest process group in the current list at " +
             ageLabel(entity.oldest_process_start_millis, snapshot.captured_at_millis) + ".";
      break;
    case SortKey::newestFirst:
      tail = " has the newest process group in the current list at " +
             ageLabel(entity.newest_process_start_millis, snapshot.captured_at_millis) + ".";
      break;
  }
  return entity.display_name + tail;
}

QVariantMap sidePanelOriginSummaryData(const ProcessOriginSummary& summary) {
  const QVariantMap chip = originChipData(summary);
  QStringList shown;
  for (std::size_t i = 1; i < summary.detailLines.size() && i < 4; ++i) {
    shown.push_back(QString::fromStdString(summary.detailLines[i]));
  }
  return {{"chip", chip},
          {"subtitle", QString::fromStdString(summary.subtitle)},
          {"detailLines", shown},
          {"helpText", chip.value("helpText")}};
}

std::optional<QuickStopTarget> quickStopTarget(std::span<const EntitySnapshot> processEntities,
                                               std::optional<std::uint32_t> retainedPID) {
  if (const auto primary = primaryProcessID(processEntities)) return QuickStopTarget{*primary, true};
  if (retainedPID) return QuickStopTarget{*retainedPID, false};
  return std::nullopt;
}

}  // namespace halvern_ui
