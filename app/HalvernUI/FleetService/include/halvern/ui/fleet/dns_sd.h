// halvern/ui/fleet/dns_sd.h
//
// The DNS-SD facility the fleet service advertises and browses through: Avahi in the
// application (avahi_dns_sd.h), an in-process registry in tests. Every callback runs on
// the GUI thread; a backend never calls back after the call that cancels it.
#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace halvern_ui {

// One browse result: a service as one interface and protocol reported it.
struct DnsSdEntry {
  int interfaceIndex = -1;
  int protocol = -1;  // AVAHI_PROTO_INET (0), AVAHI_PROTO_INET6 (1) or unspecified (-1)
  QString name{};
  QString type{};
  QString domain{};
  friend bool operator==(const DnsSdEntry&, const DnsSdEntry&) = default;
};

struct DnsSdAddress {
  QHostAddress address{};
  quint16 port = 0;
};

class DnsSdBackend {
 public:
  virtual ~DnsSdBackend() = default;
  // Advertises "_halvern._tcp" on port under the host's name (renamed on a collision);
  // registered runs after every change of registeredName().
  virtual void publish(quint16 port, std::function<void()> registered) = 0;
  virtual void withdraw() = 0;
  // The name the advertisement is established under; empty while none is.
  [[nodiscard]] virtual QString registeredName() const = 0;
  // results receives the whole current set after every change.
  virtual void browse(std::function<void(const std::vector<DnsSdEntry>&)> results) = 0;
  virtual void stopBrowsing() = 0;
  // done receives the address, or none when the service cannot be resolved. The returned
  // id cancels it (cancelResolve); done is then never called.
  virtual int resolve(const DnsSdEntry& entry, std::function<void(std::optional<DnsSdAddress>)> done) = 0;
  virtual void cancelResolve(int id) = 0;
};

}  // namespace halvern_ui
