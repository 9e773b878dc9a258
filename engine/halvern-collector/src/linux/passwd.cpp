// The user table through the name service's enumeration (getpwent_r(3)): the files
// in /etc/passwd plus whatever nsswitch.conf adds that can be listed.
#include <pwd.h>

#include <mutex>
#include <vector>

#include "halvern/collector/readers/users.h"
#include "halvern/platform/utf8.h"

namespace halvern_collector::readers {

UserTable SystemUserSource::load() {
  // The enumeration position is one per process, so two loads must not interleave.
  static std::mutex enumeration;
  std::lock_guard lock(enumeration);
  UserTable table;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  setpwent();
  for (;;) {
    const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &result);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !result) break;
    if (result->pw_name) {
      table.try_emplace(result->pw_uid, halvern_platform::repair_utf8(result->pw_name));
    }
  }
  endpwent();
  return table;
}

}  // namespace halvern_collector::readers
