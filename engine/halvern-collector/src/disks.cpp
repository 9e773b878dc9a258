/*
 * Builds one health snapshot per physical disk, taking the name, model and size from the disk
 * listing and the wear, temperature and error figures from one smartctl run per disk. When there
 * is no smartctl, no command runner or no result from the run, the disk is still reported, with
 * NotSupported as its status.
 */
#include "halvern/collector/readers/disks.h"

namespace halvern_collector::readers {

std::vector<DiskHealthSnapshot> sample_disks(const HostSources& sources) {
  std::vector<DiskHealthSnapshot> snapshots;
  const auto disks = list_physical_disks(sources.files);
  if (disks.empty()) return snapshots;

  std::optional<std::string> smartctl = sources.smartctl_path;
  if (!smartctl) smartctl = halvern_platform::find_program("smartctl");
  // A smartctl_path that is set but empty skips the search above and ends here as no smartctl,
  // which turns the runs off.
  if (smartctl && smartctl->empty()) smartctl.reset();

  for (const auto& disk : disks) {
    DiskHealthSnapshot snapshot;
    snapshot.device_identifier = disk.name;
    snapshot.model = disk.model;
    snapshot.total_size_bytes = disk.size_bytes;
    snapshot.status = DiskHealthStatus::NotSupported;
    if (smartctl && sources.commands) {
      const auto run = sources.commands->run(
          {.argv = smartctl_argv(*smartctl, disk.name), .timeout = sources.smartctl_timeout});
      if (run) {
        const SmartHealth health = parse_smartctl(run->stdout_text, run->status);
        snapshot.status = health.status;
        snapshot.temperature_celsius = health.temperature_celsius;
        snapshot.percentage_used = health.percentage_used;
        snapshot.available_spare_percent = health.available_spare_percent;
        snapshot.power_on_hours = health.power_on_hours;
        snapshot.power_cycles = health.power_cycles;
        snapshot.media_errors = health.media_errors;
        // The disk listing takes precedence; smartctl only fills a model or size it left blank.
        if (snapshot.model.empty()) snapshot.model = health.model_name;
        if (snapshot.total_size_bytes == 0) snapshot.total_size_bytes = health.capacity_bytes;
      }
    }
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

}  // namespace halvern_collector::readers
