// The fleet exchange on the GUI thread:
//
//   BM_ApplyReply      applyRemoteSnapshot over a reply body of just under 1 MiB
//   BM_FromJson        QJsonDocument::fromJson of the same body: the floor of any reader
//   BM_BodyUncached    a reply for 400 entities built anew: the engine's export writer,
//                      the redacted filter, the framing
//   BM_BodyCached      the same reply once the body is cached for the sequence
//   BM_Export          the engine's export writer alone
//   BM_Poll50          one poll of 50 peers on loopback: resolving each entry through the
//                      fake registry, connecting, the request, the reply read and applied
//   BM_RoundTrips50    50 plain QTcpSocket request/reply round trips to the same servers,
//                      all at once as the poll makes them: the floor of any poll
//
// The times and the ratios to the baselines are printed after the runs. The 50 servers
// answer on this thread's event loop, for the poll and the round trips alike.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvern/model/system_snapshot.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleet/fleet_wire.h"
#include "halvern/ui/fleet/testing/fake_dns_sd.h"
#include "timing_reporter.h"

namespace {

halvern_model::EntitySnapshot entity(std::size_t n) {
  halvern_model::EntitySnapshot out;
  out.entity_id = "app:org.example.App" + std::to_string(n);
  out.display_name = "Application " + std::to_string(n);
  out.executable_path = "/usr/lib/app-" + std::to_string(n) + "/bin/app";
  out.friction.total_score = 0.5f * static_cast<float>(n % 40);
  out.is_adhoc = n % 7 == 0;
  for (std::uint32_t k = 0; k < 3; ++k) {
    halvern_model::ComponentSnapshot component;
    component.kind = halvern_model::ComponentKind::Process;
    component.title = "worker-" + std::to_string(k);
    component.process_id = static_cast<std::uint32_t>(1000 + n * 8 + k);
    component.command_line = "/usr/lib/app-" + std::to_string(n) + "/bin/app --profile=/home/alice/.config/app";
    out.components.push_back(std::move(component));
  }
  return out;
}

halvern_model::SystemSnapshot snapshotOf(std::size_t entities) {
  halvern_model::SystemSnapshot snapshot;
  snapshot.sequence = 1;
  snapshot.host.cpu_percent = 37.5f;
  for (std::size_t i = 0; i < entities; ++i) snapshot.entities.push_back(entity(i));
  return snapshot;
}

const QByteArray& mebibyteBody() {
  static const QByteArray body = [] {
    // The largest snapshot, in steps of 50 entities, that stays within the client's bound.
    std::string text;
    for (std::size_t entities = 50;; entities += 50) {
      auto next = halvern_model::export_snapshot_json(snapshotOf(entities));
      if (next.size() > halvern_ui::kFleetReplyLimit) break;
      text = std::move(next);
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  }();
  return body;
}

const halvern_model::SystemSnapshot& fourHundred() {
  static const auto snapshot = snapshotOf(400);
  return snapshot;
}

QByteArray freshReply() {
  const auto filtered = halvern_ui::ExportController::exportControlledJson(
      halvern_model::export_snapshot_json(fourHundred()), halvern_ui::ExportPrivacyTier::redacted);
  return halvern_ui::buildFleetReply(QByteArray(filtered.data(), static_cast<qsizetype>(filtered.size())));
}

void BM_ApplyReply(benchmark::State& state) {
  halvern_ui::FleetPeer peer;
  for (auto _ : state) benchmark::DoNotOptimize(halvern_ui::applyRemoteSnapshot(peer, mebibyteBody(), 1));
}

void BM_FromJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(mebibyteBody()));
}

void BM_BodyUncached(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(freshReply());
}

void BM_BodyCached(benchmark::State& state) {
  const auto filtered = halvern_ui::ExportController::exportControlledJson(
      halvern_model::export_snapshot_json(fourHundred()), halvern_ui::ExportPrivacyTier::redacted);
  const QByteArray cached(filtered.data(), static_cast<qsizetype>(filtered.size()));
  for (auto _ : state) benchmark::DoNotOptimize(halvern_ui::buildFleetReply(cached));
}

void BM_Export(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(halvern_model::export_snapshot_json(fourHundred()));
}

constexpr int kPeers = 50;
constexpr int kPeerEntities = 20;

// Servers on loopback that answer each connection's first bytes with one fixed reply and
// close, as a peer's fleet service does.
class LoopbackPeers {
 public:
  explicit LoopbackPeers(const QByteArray& body) : reply_(halvern_ui::buildFleetReply(body)) {
    for (int i = 0; i < kPeers; ++i) {
      auto server = std::make_unique<QTcpServer>();
      if (!server->listen(QHostAddress::LocalHost, 0)) continue;
      QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [this, raw = server.get()] {
        while (auto* socket = raw->nextPendingConnection()) {
          QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            socket->readAll();
            socket->write(reply_);
            socket->disconnectFromHost();
          });
          QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
      });
      servers_.push_back(std::move(server));
    }
  }
  [[nodiscard]] bool listening() const { return servers_.size() == static_cast<std::size_t>(kPeers); }
  [[nodiscard]] quint16 port(std::size_t i) const { return servers_[i]->serverPort(); }
  [[nodiscard]] std::size_t size() const { return servers_.size(); }

 private:
  QByteArray reply_;
  std::vector<std::unique_ptr<QTcpServer>> servers_;
};

QByteArray peerBody() {
  const auto filtered = halvern_ui::ExportController::exportControlledJson(
      halvern_model::export_snapshot_json(snapshotOf(kPeerEntities)), halvern_ui::ExportPrivacyTier::redacted);
  return QByteArray(filtered.data(), static_cast<qsizetype>(filtered.size()));
}

LoopbackPeers& loopbackPeers() {
  static LoopbackPeers peers(peerBody());
  return peers;
}

// Turns the event loop until done() holds; false after 10 s without it.
bool turnUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10'000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // The closed sockets, which no running event loop would delete.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return true;
}

// A service that browses the 50 peers through the fake registry and has listed them all.
struct PollRig {
  halvern_ui::testing::FakeDnsSdRegistry registry;
  std::unique_ptr<halvern_ui::FleetService> service;

  bool ready() {
    service = std::make_unique<halvern_ui::FleetService>(
        std::make_unique<halvern_ui::testing::FakeDnsSd>(registry, QStringLiteral("bench-host")));
    auto& peers = loopbackPeers();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      registry.addEntry({.name = QStringLiteral("peer-%1").arg(i)}, {QHostAddress::LocalHost, peers.port(i)});
    }
    service->start(std::make_shared<halvern_ui::testing::FixedFleetSource>("{}"));
    // The 50 peers and this host's own entry.
    return turnUntil([&] { return static_cast<std::size_t>(service->peers().size()) == peers.size() + 1; });
  }
  // One poll to its end: every connection closed and its reply applied.
  bool poll() {
    service->pollPeers();
    return turnUntil([&] { return service->activeConnectionCount() == 0; });
  }
  // Every remote peer shows the servers' figures.
  [[nodiscard]] bool allApplied() const {
    for (const auto& peer : service->peers()) {
      if (!peer.isLocal && peer.entityCount != kPeerEntities) return false;
    }
    return true;
  }
};

void BM_Poll50(benchmark::State& state) {
  PollRig rig;
  if (!loopbackPeers().listening() || !rig.ready()) {
    state.SkipWithError("the peers did not come up");
    return;
  }
  for (auto _ : state) {
    if (!rig.poll()) {
      state.SkipWithError("a poll did not finish");
      return;
    }
  }
  if (!rig.allApplied()) state.SkipWithError("a reply was not applied");
}

// 50 sockets at once: connect, the request, read until the server closes.
bool roundTrips() {
  auto& peers = loopbackPeers();
  std::size_t done = 0;
  std::size_t answered = 0;
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  std::vector<QByteArray> received(peers.size());
  for (std::size_t i = 0; i < peers.size(); ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    auto* raw = socket.get();
    QObject::connect(raw, &QTcpSocket::connected, raw, [raw] {
      raw->write(halvern_ui::kFleetRequest.data(), static_cast<qint64>(halvern_ui::kFleetRequest.size()));
    });
    QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, &received, i] { received[i] += raw->readAll(); });
    const auto finish = [raw, &received, &done, &answered, i] {
      received[i] += raw->readAll();
      QObject::disconnect(raw, nullptr, raw, nullptr);
      raw->abort();
      ++done;
      if (halvern_ui::fleetReplyBody(received[i])) ++answered;
    };
    QObject::connect(raw, &QTcpSocket::disconnected, raw, finish);
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw, finish);
    raw->connectToHost(QHostAddress::LocalHost, peers.port(i));
    sockets.push_back(std::move(socket));
  }
  return turnUntil([&] { return done == peers.size(); }) && answered == peers.size();
}

void BM_RoundTrips50(benchmark::State& state) {
  if (!loopbackPeers().listening()) {
    state.SkipWithError("the peers did not come up");
    return;
  }
  for (auto _ : state) {
    if (!roundTrips()) {
      state.SkipWithError("a round trip did not finish");
      return;
    }
  }
}

BENCHMARK(BM_ApplyReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Poll50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrips50)->Unit(benchmark::kMillisecond);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const auto ms = [&](const char* name) { return halvern_bench::seconds_of(seconds, name) * 1e3; };
  const double apply = ms("BM_ApplyReply"), parse = ms("BM_FromJson");
  const double uncached = ms("BM_BodyUncached"), cached = ms("BM_BodyCached"), exported = ms("BM_Export");
  if (apply > 0 && parse > 0) {
    std::printf("reply body: %lld bytes\n", static_cast<long long>(mebibyteBody().size()));
    std::printf("apply %.2f ms, fromJson %.2f ms: apply/fromJson %.2f\n", apply, parse, apply / parse);
  }
  if (uncached > 0 && cached > 0 && exported > 0) {
    std::printf("400 entities: uncached %.2f ms, cached %.3f ms, export %.2f ms: uncached/export %.2f, "
                "cached/export %.4f\n",
                uncached, cached, exported, uncached / exported, cached / exported);
  }
  const double poll = ms("BM_Poll50"), trips = ms("BM_RoundTrips50");
  if (poll > 0 && trips > 0) {
    std::printf("%d loopback peers, %lld-byte replies: poll %.2f ms, bare round trips %.2f ms: poll/round trips %.2f\n",
                kPeers, static_cast<long long>(halvern_ui::buildFleetReply(peerBody()).size()), poll, trips,
                poll / trips);
    // Beyond the bytes on the wire: resolving, the checks, and reading and applying each reply.
    std::printf("poll cost per peer beyond its round trip: %.3f ms\n", (poll - trips) / kPeers);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  halvern_ui::FleetPeer peer;
  if (!halvern_ui::applyRemoteSnapshot(peer, mebibyteBody(), 1) || peer.entityCount == 0) {
    std::fprintf(stderr, "the reply body did not read\n");
    return 1;
  }
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
