// Services over one fake DNS-SD registry, a manual wall clock, and a raw client for the
// server side; waitFor and the state rig come from the application state's tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <chrono>
#include <functional>
#include <memory>

#include "halvern/platform/clock.h"
#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleet/testing/fake_dns_sd.h"
#include "../../AppState/tests/test_support.h"

namespace halvern_ui::testing {

using namespace std::chrono_literals;

inline constexpr std::int64_t kFleetNow = kNowMillis;

inline void turnFor(int millis) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < millis) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct FleetRig {
  FleetRig() { clock.set_realtime(std::chrono::milliseconds(kFleetNow)); }

  // A service advertising under hostName, and its backend.
  struct Member {
    FakeDnsSd* dns = nullptr;
    std::unique_ptr<FleetService> service;
    std::shared_ptr<FixedFleetSource> source;
  };
  Member member(const QString& hostName, QByteArray body = "{}", FleetLocalFigures figures = {}) {
    auto dns = std::make_unique<FakeDnsSd>(registry, hostName);
    Member m;
    m.dns = dns.get();
    m.service = std::make_unique<FleetService>(std::move(dns), clock);
    m.source = std::make_shared<FixedFleetSource>(std::move(body), figures);
    return m;
  }

  halvern_platform::ManualClock clock;
  FakeDnsSdRegistry registry;
};

[[nodiscard]] inline const FleetPeer* findPeer(const FleetService& service, const QString& id) {
  for (const auto& peer : service.peers()) {
    if (peer.id == id) return &peer;
  }
  return nullptr;
}

// Connects to port on loopback, sends request (nothing when empty) and collects what the
// server sends until it closes; closed tells whether it did within millis.
struct RawExchange {
  QByteArray received;
  bool connected = false;
  bool closed = false;
};
inline RawExchange rawExchange(quint16 port, const QByteArray& request, int millis = 10'000) {
  RawExchange out;
  QTcpSocket socket;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { out.received += socket.readAll(); });
  QObject::connect(&socket, &QTcpSocket::connected, [&] {
    out.connected = true;
    if (!request.isEmpty()) socket.write(request);
  });
  QObject::connect(&socket, &QTcpSocket::disconnected, [&] { out.closed = true; });
  socket.connectToHost(QHostAddress::LocalHost, port);
  out.closed = waitFor([&] { return out.closed; }, millis);
  out.received += socket.readAll();
  return out;
}

}  // namespace halvern_ui::testing
