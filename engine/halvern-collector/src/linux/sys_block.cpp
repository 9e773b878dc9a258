// /sys/block: one entry per whole block device (Documentation/ABI/stable/sysfs-block),
// a link into /sys/devices. Read here: "size" (always in 512-byte sectors, whatever
// the logical block size) and "device/model". Shared by the whole machine.
#include <array>
#include <string>

#include "halvern/collector/readers/disks.h"
#include "halvern/platform/utf8.h"
#include "text.h"

namespace halvern_collector::readers {

namespace {

// Software block devices; also caught by their /sys/devices/virtual home, but fixture
// trees and odd drivers may lack that.
constexpr std::array<std::string_view, 9> kVirtualPrefixes = {"loop", "ram", "zram", "dm-", "md",
                                                              "nbd",  "sr",  "fd",   "zd"};

// Kernel names are plain; anything else never reaches a command line.
bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::vector<BlockDevice> list_physical_disks(const halvern_platform::FileReader& files) {
  std::vector<BlockDevice> disks;
  const auto names = files.list_directory("/sys/block");
  if (!names) return disks;
  for (const auto& name : *names) {
    if (!plain_name(name)) continue;
    bool virtual_device = false;
    for (const auto prefix : kVirtualPrefixes) virtual_device |= name.starts_with(prefix);
    if (virtual_device) continue;
    const std::string base = "/sys/block/" + name;
    if (const auto target = files.read_link(base);
        target && target->find("/devices/virtual/") != std::string::npos) {
      continue;
    }
    if (!files.exists(base + "/device")) continue;  // no hardware behind it

    BlockDevice disk;
    disk.name = name;
    if (const auto model = files.read_value(base + "/device/model")) {
      disk.model = halvern_platform::repair_utf8(detail::trim(*model));
    }
    if (const auto size = files.read_value(base + "/size")) {
      disk.size_bytes =
          detail::saturating_mul(detail::parse_number<std::uint64_t>(*size).value_or(0), 512);
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace halvern_collector::readers
