#include "halvern/ui/mainlistview/side_panel.h"

#include <QStringList>
#include <algorithm>
#include <string_view>

#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"

namespace halvern_ui {

using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;

namespace {

// The figure as written shows more than zero: "0.0%", "0 KB" and "n/a" do not.
bool showsAboveZero(std::string_view figure) {
  return std::ranges::any_of(figure, [](char c) { return c >= '1' && c <= '9'; });
}

}  // namespace

std::string topConcernSummary(const EntitySnapshot& entity, SortKey sortKey, const SystemSnapshot& snapshot,
                              bool firstInSort) {
  const auto& metrics = entity.metrics;
  const auto rate = [](std::uint64_t bytes) { return MonitorByteFormatters::rate().format(bytes); };
  // A rank is claimed only by the first row, and only over a figure that reads above zero.
  const auto leads = [&](std::string_view figure) { return firstInSort && showsAboveZero(figure); };
  std::string tail;
  switch (sortKey) {
    case SortKey::friction: {
      // The detail card's figure.
      const std::string score = formatFixed(entity.friction.total_score, 1);
      if (leads(score)) {
        tail = metrics.is_foreground ? " is frontmost and currently highest by friction score."
                                     : " is the highest-ranked background source by friction score.";
      } else if (firstInSort) {
        // At friction 0 there is no ranking: being first says nothing.
        tail = " is first in the list; no source has a friction score above 0.";
      } else {
        tail = std::string(metrics.is_foreground ? " is frontmost" : " is a background source") +
               " and currently shows a friction score of " + score + ".";
      }
      break;
    }
    case SortKey::cpu: {
      const std::string value = cpuText(metrics.cpu_percent);
      tail = leads(value) ? " is currently highest by CPU usage at " + value + "."
                          : " currently shows CPU usage at " + value + ".";
      break;
    }
    case SortKey::memory: {
      const auto charged = std::max(metrics.memory_resident_bytes, metrics.memory_physical_footprint_bytes);
      const auto total = snapshot.host.memory_total_bytes;
      const double percent = total == 0 ? 0.0 : static_cast<double>(charged) / static_cast<double>(total) * 100.0;
      const std::string value = formatFixed(percent, 1) + "%";
      tail = leads(value) ? " is currently highest by charged-memory load at " + value + "."
                          : " currently shows a charged-memory load at " + value + ".";
      break;
    }
    case SortKey::wakeups: {
      const std::string value = wakeupsText(metrics.wakeups_per_second);
      tail = leads(value) ? " is currently highest by wakeup rate at " + value + "."
                          : " currently shows a wakeup rate at " + value + ".";
      break;
    }
    case SortKey::processCount: {
      const std::string value = std::to_string(liveProcessCount(entity));
      tail = leads(value) ? " currently owns the widest live process footprint at " + value + " PIDs."
                          : " currently owns a live process footprint at " + value + " PIDs.";
      break;
    }
    case SortKey::disk: {
      const std::string value = rate(metrics.disk_read_bps + metrics.disk_write_bps);
      tail = leads(value) ? " is currently highest by disk activity at " + value + "/s."
                          : " currently shows disk activity at " + value + "/s.";
      break;
    }
    case SortKey::network: {
      const std::string value = rate(metrics.network_receive_bps + metrics.network_send_bps);
      tail = leads(value) ? " is currently highest by network activity at " + value + "/s."
                          : " currently shows network activity at " + value + "/s.";
      break;
    }
    case SortKey::energy: {
      const std::string value = formatFixed(entity.friction.energy_impact_score, 1);
      if (leads(value)) {
        tail = " is currently highest by energy estimate at " + value + ".";
      } else if (firstInSort) {
        tail = " is first in the list; no source has an energy estimate above 0.";
      } else {
        tail = " currently shows an energy estimate at " + value + ".";
      }
      break;
    }
    case SortKey::alphabeticalAsc:
      tail = firstInSort ? " is first in the current alphabetical A-Z sort."
                         : " is listed in the current alphabetical A-Z sort.";
      break;
    case SortKey::alphabeticalDesc:
      tail = firstInSort ? " is first in the current alphabetical Z-A sort."
                         : " is listed in the current alphabetical Z-A sort.";
      break;
    case SortKey::oldestFirst: {
      const std::string age = ageLabel(entity.oldest_process_start_millis, snapshot.captured_at_millis);
      tail = leads(age) ? " has the oldest process group in the current list at " + age + "."
                        : " is in the current list with its oldest process at " + age + ".";
      break;
    }
    case SortKey::newestFirst: {
      const std::string age = ageLabel(entity.newest_process_start_millis, snapshot.captured_at_millis);
      tail = leads(age) ? " has the newest process group in the current list at " + age + "."
                        : " is in the current list with its newest process at " + age + ".";
      break;
    }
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
