// halvern-fleet-probe: one headless fleet service over Avahi, sharing a snapshot fixture
// (--snapshot FILE) or, without one, what the real engine sees: libhalvern_ffi and an
// application state on the offscreen platform, in a temporary HOME of the probe's own.
// Prints the peer list as one JSON line per change, on stdout; SIGTERM or SIGINT stops
// the service (withdrawing its advertisement) and ends it.
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <exception>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/fleet/avahi_dns_sd.h"
#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleet/testing/fake_dns_sd.h"
#include "halvern/ui/settings/user_defaults.h"
#include "../../../AppState/tests/test_support.h"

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

// The real engine and an application state over it, as the application's real-engine
// tests run them, in a home that ends with the probe: its history, settings and MCP
// socket stay out of the user's.
struct RealEngine {
  halvern_platform::testing::TemporaryHome home;
  halvern_platform::testing::ScopedVariable socket{"HALVERN_MCP_SOCKET_PATH", home.tree.at("mcp.sock")};
  halvern_bridge::EngineBridge bridge;
  halvern_ui::UserDefaults defaults{home.tree.at("defaults"), [](const std::string&) {}};
  halvern_ui::testing::FakePermissions permissions;
  halvern_ui::AppState state{bridge, permissions, halvern_ui::testing::realEngineEnvironment(defaults)};
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const auto arguments = application.arguments();
  const auto at = arguments.indexOf(QStringLiteral("--snapshot"));
  if ((at < 0 && arguments.size() > 1) || (at >= 0 && at + 1 >= arguments.size())) {
    std::fprintf(stderr, "usage: halvern-fleet-probe [--snapshot FILE]\n");
    return 2;
  }
  std::shared_ptr<halvern_ui::FleetSnapshotSource> source;
  std::unique_ptr<RealEngine> engine;
  try {
    if (at >= 0) {
      source = halvern_ui::testing::FixedFleetSource::fromFile(arguments.at(at + 1));
    } else {
      engine = std::make_unique<RealEngine>();
      engine->state.start();
      source = std::make_shared<halvern_ui::AppStateFleetSource>(&engine->state);
    }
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
    if (engine) engine->state.stop();
    application.quit();
  });
  service.start(source);
  return application.exec();
}
