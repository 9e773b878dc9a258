// halvern/collector/readers/network.h
//
// Network interfaces: their byte counters (every tick) and their identity (name,
// hardware address, whether they hold an IP address; read less often).
//
//   SystemInterfaceSource interfaces(files);
//   for (const auto& c : interfaces.counters()) ...   // /proc/net/dev, 64-bit counters
//   for (const auto& i : interfaces.identities()) ... // getifaddrs
//
// Tests hand the collector a fake InterfaceSource that scripts both answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/file_reader.h"

namespace halvern_collector::readers {

// Cumulative bytes of one interface since it came up.
struct InterfaceCounters {
  std::string name;
  std::uint64_t received_bytes = 0;
  std::uint64_t transmitted_bytes = 0;
  friend bool operator==(const InterfaceCounters&, const InterfaceCounters&) = default;
};

struct InterfaceIdentity {
  std::string name;
  std::vector<std::uint8_t> hardware_address;  // empty when the interface has none
  std::size_t ip_address_count = 0;            // IPv4 and IPv6 addresses
  friend bool operator==(const InterfaceIdentity&, const InterfaceIdentity&) = default;
};

class InterfaceSource {
 public:
  virtual ~InterfaceSource() = default;
  // Every interface now present; empty when none can be read.
  [[nodiscard]] virtual std::vector<InterfaceCounters> counters() = 0;
  [[nodiscard]] virtual std::vector<InterfaceIdentity> identities() = 0;
};

// The lines of /proc/net/dev after its two header lines, in file order. A garbled
// line is left out.
[[nodiscard]] std::vector<InterfaceCounters> parse_proc_net_dev(std::string_view text);

// Six lower-case two-digit hexadecimal bytes joined by ":" (as many as given); empty
// when there are none or all are zero (loopback, tunnels).
[[nodiscard]] std::string format_hardware_address(const std::vector<std::uint8_t>& bytes);

// Counters from <root>/proc/net/dev. getifaddrs's own counters are 32 bits wide and
// wrap every 4 GiB, which a fast link does within seconds; /proc/net/dev has the
// kernel's 64-bit ones. Identities from getifaddrs (the caller's network namespace).
class SystemInterfaceSource final : public InterfaceSource {
 public:
  explicit SystemInterfaceSource(halvern_platform::FileReader files = {})
      : files_(std::move(files)) {}
  [[nodiscard]] std::vector<InterfaceCounters> counters() override;
  [[nodiscard]] std::vector<InterfaceIdentity> identities() override;

 private:
  halvern_platform::FileReader files_;
};

}  // namespace halvern_collector::readers
