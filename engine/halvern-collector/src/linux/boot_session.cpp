// The boot session: /proc/sys/kernel/random/boot_id (a UUID the kernel makes at boot,
// random(4)) and the btime line of /proc/stat (boot time in whole seconds since the
// epoch, proc(5)). Shared by the whole machine.
#include "halvern/collector/readers/environment.h"
#include "halvern/platform/utf8.h"
#include "text.h"

namespace halvern_collector::readers {

std::optional<BootSessionSnapshot> read_boot_session(const HostSources& sources) {
  BootSessionSnapshot session;
  if (const auto id = sources.files.read_value("/proc/sys/kernel/random/boot_id")) {
    const std::string_view text = detail::trim(*id);
    if (!text.empty() && halvern_platform::is_valid_utf8(text)) session.boot_id = std::string(text);
  }
  if (const auto stat = sources.files.read_file("/proc/stat")) {
    if (const auto seconds = parse_boot_time_seconds(*stat)) {
      session.boot_time_millis = detail::saturating_mul(*seconds, 1000);
    }
  }
  if (session.boot_time_millis && sources.clock->realtime().count() > 0) {
    const std::uint64_t now = halvern_platform::unix_millis(*sources.clock);
    session.host_uptime_millis =
        now > *session.boot_time_millis ? now - *session.boot_time_millis : 0;
  }
  if (!session.boot_id && !session.boot_time_millis) return std::nullopt;
  return session;
}

}  // namespace halvern_collector::readers
