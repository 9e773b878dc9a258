// Interface identities from getifaddrs(3): AF_PACKET entries carry the hardware
// address (sockaddr_ll), AF_INET and AF_INET6 entries the IP addresses. Covers the
// network namespace of the calling process.
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>

#include "halvern/collector/readers/network.h"
#include "halvern/platform/utf8.h"

namespace halvern_collector::readers {

// Merges entries by interface name, since getifaddrs lists one entry per address: an interface
// with a hardware address, one IPv4 and two IPv6 addresses becomes one identity with an
// ip_address_count of 3. A failed call gives an empty vector.
std::vector<InterfaceIdentity> SystemInterfaceSource::identities() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::map<std::string, InterfaceIdentity> by_name;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    InterfaceIdentity& identity = by_name[entry->ifa_name];
    if (identity.name.empty()) identity.name = halvern_platform::repair_utf8(entry->ifa_name);
    // Checked only after the identity has been created, so an interface without any address is
    // still reported by name.
    if (!entry->ifa_addr) continue;
    switch (entry->ifa_addr->sa_family) {
      case AF_PACKET: {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Capped at the size of sll_addr, so the copy never reads beyond that array whatever
        // length the entry states.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        identity.hardware_address.assign(link->sll_addr, link->sll_addr + length);
        break;
      }
      case AF_INET:
      case AF_INET6:
        ++identity.ip_address_count;
        break;
      default:
        break;
    }
  }
  freeifaddrs(list);
  std::vector<InterfaceIdentity> identities;
  identities.reserve(by_name.size());
  for (auto& [name, identity] : by_name) identities.push_back(std::move(identity));
  return identities;
}

}  // namespace halvern_collector::readers
