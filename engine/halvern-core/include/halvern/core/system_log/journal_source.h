// halvern/core/system_log/journal_source.h
//
// The system log on Linux: the systemd journal, read in process through sd-journal (no
// child to wait on, stop checks between entries). Only the entries that can be markers
// are read: the kernel's, systemd-sleep's, systemd-oomd's, power-profiles-daemon's and
// the service manager's (pid 1). Before the first entry of the running boot the source
// puts one made-up entry "Previous shutdown cause: <code>" stamped with that boot's
// first entry, the code taken from the last 200 service-manager messages of the boot
// before it: "kexec", "reboot", "poweroff", "halt", "shutdown", or "unclean" when it
// ended without one (crash, power loss, forced reset).
//
//   JournalSource journal;                                   // this machine, local only
//   JournalSource fixture({"/tmp/t/boots.journal"}, "4f1c...");  // files, a given boot
//
// A user outside the systemd-journal and adm groups sees only their own journal.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "halvern/core/system_log/system_log.h"

namespace halvern_core::system_log {

// The previous boot's end as the service manager logged it ("unclean" when it did not).
[[nodiscard]] std::string_view shutdown_code_of(const std::vector<std::string>& lowercased_messages);

class JournalSource final : public SystemLogSource {
 public:
  // This machine's journal (SD_JOURNAL_LOCAL_ONLY), the running boot from the kernel.
  JournalSource() = default;
  // The given journal files; current_boot_id (32 hexadecimal digits) stands for the
  // running boot, which fixtures do not hold.
  JournalSource(std::vector<std::filesystem::path> files, std::string current_boot_id);

  [[nodiscard]] std::expected<void, std::string> read_entries(
      std::uint64_t start_millis, const std::function<bool(UnifiedLogEntry)>& on_entry) override;

 private:
  std::vector<std::filesystem::path> files_;
  std::optional<std::string> current_boot_id_;
};

// "2025-01-15 18:23:45.123456+0000" for a journal time in microseconds.
[[nodiscard]] std::string format_journal_timestamp(std::uint64_t realtime_usec);

}  // namespace halvern_core::system_log
