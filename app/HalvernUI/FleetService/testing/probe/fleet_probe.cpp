// halvern-fleet-probe: one headless fleet service over Avahi, sharing a snapshot fixture
// (--snapshot FILE). Prints the peer list as one JSON line per change, on stdout; SIGTERM
// or SIGINT stops the service (withdrawing its advertisement) and ends it.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <exception>

#include "halvern/ui/fleet/avahi_dns_sd.h"
#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleet/testing/fake_dns_sd.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  (void)!::write(signalPipe[1], &byte, 1);
}

void printPeers(const halvern_ui::FleetService& service) {
  QJsonArray peers;
  for (const auto& peer : service.peers()) {
    peers.append(QJsonObject{{"name", peer.name},
                             {"local", peer.isLocal},
                             {"cpu_percent", peer.cpuPercent},
                             {"friction", peer.friction},
                             {"entity_count", peer.entityCount},
                             {"unsigned_count", peer.unsignedCount}});
  }
  const auto line = QJsonDocument(QJsonObject{{"enabled", service.isEnabled()}, {"peers", peers}})
                        .toJson(QJsonDocument::Compact);
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const auto arguments = application.arguments();
  const auto at = arguments.indexOf(QStringLiteral("--snapshot"));
  if (at < 0 || at + 1 >= arguments.size()) {
    std::fprintf(stderr, "usage: halvern-fleet-probe --snapshot FILE\n");
    return 2;
  }
  std::shared_ptr<halvern_ui::testing::FixedFleetSource> source;
  try {
    source = halvern_ui::testing::FixedFleetSource::fromFile(arguments.at(at + 1));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "halvern-fleet-probe: %s\n", error.what());
    return 1;
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return 1;
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  halvern_ui::FleetService service(std::make_unique<halvern_ui::AvahiDnsSd>());
  QObject::connect(&service, &halvern_ui::FleetService::peersChanged, [&] { printPeers(service); });
  QObject::connect(&service, &halvern_ui::FleetService::isEnabledChanged, [&] { printPeers(service); });
  QSocketNotifier stopper(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopper, &QSocketNotifier::activated, [&] {
    service.stop();
    application.quit();
  });
  service.start(source);
  return application.exec();
}
