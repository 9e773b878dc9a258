// The service's life cycle, the peer list it builds from browse results and its polls
// over loopback between services on one fake registry.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "fleet_test_support.h"
#include "halvern/platform/testing/socket_server.h"
#include "halvern/ui/fleet/fleet_wire.h"

namespace halvern_ui::testing {
namespace {

using halvern_platform::testing::Reply;
using halvern_platform::testing::SocketServer;

QStringList names(const FleetService& service) {
  QStringList out;
  for (const auto& peer : service.peers()) out << peer.name + (peer.isLocal ? QStringLiteral(" (you)") : QString());
  return out;
}

constexpr const char* kBody =
    R"({"entities":[{"friction":{"total_score":7.5},"is_adhoc":true},{"signing_classification":"unsigned"},)"
    R"({"signing_classification":"developer_id"}],"host":{"cpu_percent":42.5}})";

TEST(FleetServiceLifecycle, EnabledOnlyOnceListeningAndStartTwiceChangesNothing) {
  FleetRig rig;
  auto a = rig.member(QStringLiteral("Lab Mac"));
  QSignalSpy enabled(a.service.get(), &FleetService::isEnabledChanged);
  a.service->start(a.source);
  EXPECT_FALSE(a.service->isEnabled());
  EXPECT_NE(a.service->serverPort(), 0);
  EXPECT_TRUE(a.service->pollTimerActive());
  EXPECT_EQ(a.service->pollIntervalMillis(), 5000);
  a.service->start(a.source);
  ASSERT_TRUE(waitFor([&] { return a.service->isEnabled(); }));
  const auto port = a.service->serverPort();
  a.service->start(a.source);
  EXPECT_EQ(a.service->serverPort(), port);
  EXPECT_EQ(a.dns->publishCount(), 1);
  EXPECT_EQ(enabled.count(), 1);
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 1; }));

  a.service->stop();
  EXPECT_FALSE(a.service->isEnabled());
  EXPECT_TRUE(a.service->peers().isEmpty());
  EXPECT_EQ(a.service->serverPort(), 0);
  EXPECT_FALSE(a.service->pollTimerActive());
  EXPECT_EQ(a.service->activeConnectionCount(), 0);
  EXPECT_TRUE(a.dns->registeredName().isEmpty());
  EXPECT_TRUE(rig.registry.records().empty());

  // Afresh: peers only from new browse results.
  a.service->start(a.source);
  EXPECT_TRUE(a.service->peers().isEmpty());
  ASSERT_TRUE(waitFor([&] { return a.service->isEnabled() && a.service->peers().size() == 1; }));
  EXPECT_EQ(a.dns->publishCount(), 2);
}

TEST(FleetServiceLifecycle, DestroyingARunningServiceWithdrawsIt) {
  FleetRig rig;
  {
    auto a = rig.member(QStringLiteral("Lab Mac"));
    a.service->start(a.source);
    EXPECT_EQ(rig.registry.records().size(), 1u);
  }
  EXPECT_TRUE(rig.registry.records().empty());
  turnFor(20);
}

TEST(FleetServicePeers, OnlyTheEstablishedNameIsLocal) {
  FleetRig rig;
  auto a = rig.member(QStringLiteral("Lab Mac"));
  auto b = rig.member(QStringLiteral("Lab Mac"));  // renamed "Lab Mac #2"
  rig.registry.addEntry({.name = QStringLiteral("Lab Mac mini")}, {QHostAddress(QHostAddress::LocalHost), 9});
  a.service->start(a.source);
  b.service->start(b.source);
  EXPECT_EQ(b.dns->registeredName(), QStringLiteral("Lab Mac #2"));
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 3 && b.service->peers().size() == 3; }));
  EXPECT_EQ(names(*a.service), (QStringList{"Lab Mac (you)", "Lab Mac #2", "Lab Mac mini"}));
  EXPECT_EQ(names(*b.service), (QStringList{"Lab Mac", "Lab Mac #2 (you)", "Lab Mac mini"}));
}

TEST(FleetServicePeers, NothingAdvertisedMeansNoPeerIsLocal) {
  FleetRig rig;
  auto other = rig.member(QStringLiteral("Lab Mac"), kBody);
  other.service->start(other.source);
  auto a = rig.member(QStringLiteral("Lab Mac"));
  a.dns->refusePublishing();  // no daemon: nothing established
  a.service->start(a.source);
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 1; }));
  EXPECT_EQ(names(*a.service), (QStringList{"Lab Mac"}));
  a.service->pollPeers();
  ASSERT_TRUE(waitFor([&] { return a.service->peers().front().entityCount == 3; }));
}

TEST(FleetServicePeers, PlainTextOrderAndTheLocalPeerFromTheOwnSnapshot) {
  FleetRig rig;
  auto a = rig.member(QStringLiteral("Beta"), "{}", {.cpuPercent = 3.5F, .friction = 0, .entityCount = 0});
  for (const auto* name : {"beta", "alpha"}) {
    rig.registry.addEntry({.name = QString::fromLatin1(name)}, {QHostAddress(QHostAddress::LocalHost), 9});
  }
  a.service->start(a.source);
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 3; }));
  EXPECT_EQ(names(*a.service), (QStringList{"Beta (you)", "alpha", "beta"}));
  const auto& local = a.service->peers().front();
  EXPECT_EQ(local.friction, 0.0F);
  EXPECT_EQ(local.cpuPercent, 3.5F);
  EXPECT_EQ(local.lastSeen, kFleetNow);
  const auto* alpha = findPeer(*a.service, QStringLiteral("alpha"));
  EXPECT_EQ(alpha->lastSeen, kFleetNow);
  EXPECT_EQ(alpha->entityCount, 0);

  // Refreshed at every poll, with a time of its own.
  a.source->setFigures({.cpuPercent = 60, .friction = 9, .entityCount = 4, .unsignedCount = 1});
  rig.clock.advance(5s);
  a.service->pollPeers();
  const auto& refreshed = a.service->peers().front();
  EXPECT_EQ(refreshed.entityCount, 4);
  EXPECT_EQ(refreshed.friction, 9.0F);
  EXPECT_EQ(refreshed.unsignedCount, 1);
  EXPECT_EQ(refreshed.lastSeen, kFleetNow + 5000);
  EXPECT_FALSE(refreshed.isStale(kFleetNow + 100'000));
  a.service->stop();
}

TEST(FleetServicePeers, StaleStrictlyAfterThirtySeconds) {
  FleetPeer remote{.lastSeen = kFleetNow};
  FleetPeer local{.lastSeen = kFleetNow, .isLocal = true};
  struct Case {
    std::int64_t after;
    bool stale;
  };
  for (const auto& c : {Case{0, false}, Case{30'000, false}, Case{30'001, true}, Case{31'000, true}}) {
    EXPECT_EQ(remote.isStale(kFleetNow + c.after), c.stale) << c.after;
    EXPECT_FALSE(local.isStale(kFleetNow + c.after)) << c.after;
  }
}

TEST(FleetServicePolling, TwoServicesSeeEachOthersFigures) {
  FleetRig rig;
  auto a = rig.member(QStringLiteral("alpha"), "{}", {.cpuPercent = 1});
  auto b = rig.member(QStringLiteral("bravo"), kBody);
  a.service->start(a.source);
  b.service->start(b.source);
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 2 && b.service->isEnabled(); }));
  // Nothing before the first poll.
  EXPECT_EQ(rig.registry.resolveCount(), 0);
  rig.clock.advance(5s);
  a.service->pollPeers();
  ASSERT_TRUE(waitFor([&] { return findPeer(*a.service, QStringLiteral("bravo"))->entityCount == 3; }));
  const auto& bravo = *findPeer(*a.service, QStringLiteral("bravo"));
  EXPECT_EQ(bravo.cpuPercent, 42.5F);
  EXPECT_EQ(bravo.friction, 7.5F);
  EXPECT_EQ(bravo.unsignedCount, 2);
  EXPECT_EQ(bravo.lastSeen, kFleetNow + 5000);
  EXPECT_FALSE(bravo.isLocal);
  EXPECT_EQ(a.service->activeConnectionCount(), 0);
  // The local peer is never asked.
  EXPECT_EQ(rig.registry.resolveCount(), 1);
}

TEST(FleetServicePolling, TheTimerPollsEveryInterval) {
  FleetRig rig;
  auto a = rig.member(QStringLiteral("alpha"));
  auto b = rig.member(QStringLiteral("bravo"), kBody);
  a.service->setPollInterval(50ms);
  a.service->start(a.source);
  b.service->start(b.source);
  ASSERT_TRUE(waitFor([&] {
    const auto* bravo = findPeer(*a.service, QStringLiteral("bravo"));
    return bravo != nullptr && bravo->entityCount == 3;
  }));
}

TEST(FleetServicePolling, ASilentPeerIsReplacedAndAVanishedOneForgotten) {
  FleetRig rig;
  SocketServer silent(SocketServer::Transport::LoopbackTcp, [](const std::string&) { return Reply().silence(); });
  SocketServer late(SocketServer::Transport::LoopbackTcp, [](const std::string&) {
    return Reply().pause(300ms).send(buildFleetReply(kBody).toStdString());
  });
  rig.registry.addEntry({.name = QStringLiteral("quiet")}, {QHostAddress(QHostAddress::LocalHost), silent.port()});
  rig.registry.addEntry({.name = QStringLiteral("late")}, {QHostAddress(QHostAddress::LocalHost), late.port()});
  auto a = rig.member(QStringLiteral("alpha"));
  a.service->start(a.source);
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 3; }));
  a.service->pollPeers();
  ASSERT_TRUE(waitFor([&] { return silent.connections() == 1 && late.connections() == 1; }));
  EXPECT_EQ(a.service->activeConnectionCount(), 2);

  // The late one vanishes before it answers: cancelled, and its reply changes nothing.
  rig.registry.removeEntries(QStringLiteral("late"));
  ASSERT_TRUE(waitFor([&] { return findPeer(*a.service, QStringLiteral("late")) == nullptr; }));
  EXPECT_EQ(a.service->activeConnectionCount(), 1);
  turnFor(400);

  // The silent one is replaced by the next poll, keeping its values.
  a.service->pollPeers();
  ASSERT_TRUE(waitFor([&] { return silent.connections() == 2; }));
  EXPECT_EQ(a.service->activeConnectionCount(), 1);
  const auto* quiet = findPeer(*a.service, QStringLiteral("quiet"));
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->entityCount, 0);
  EXPECT_EQ(quiet->lastSeen, kFleetNow);
  a.service->stop();
  EXPECT_EQ(a.service->activeConnectionCount(), 0);
}

TEST(FleetServicePolling, AnUnresolvedOrRefusedPeerIsDropped) {
  FleetRig rig;
  rig.registry.addEntry({.name = QStringLiteral("unresolved")}, {QHostAddress(QHostAddress::LocalHost), 9});
  rig.registry.failResolving(QStringLiteral("unresolved"));
  quint16 closedPort = 0;
  {
    SocketServer gone(SocketServer::Transport::LoopbackTcp, [](const std::string&) { return Reply(); });
    closedPort = gone.port();
  }
  rig.registry.addEntry({.name = QStringLiteral("refused")}, {QHostAddress(QHostAddress::LocalHost), closedPort});
  auto a = rig.member(QStringLiteral("alpha"));
  a.service->start(a.source);
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 3; }));
  a.service->pollPeers();
  ASSERT_TRUE(waitFor([&] { return a.service->activeConnectionCount() == 0; }));
  EXPECT_EQ(findPeer(*a.service, QStringLiteral("refused"))->lastSeen, kFleetNow);
}

TEST(FleetServicePeers, EntriesOfOneNameMergeIntoOnePeerIPv4First) {
  FleetRig rig;
  SocketServer v4(SocketServer::Transport::LoopbackTcp,
                  [](const std::string&) { return Reply().send(buildFleetReply(kBody).toStdString()); });
  rig.registry.addEntry({.interfaceIndex = 2, .protocol = 1, .name = QStringLiteral("twice")},
                        {QHostAddress(QHostAddress::LocalHost), 9});
  rig.registry.addEntry({.interfaceIndex = 2, .protocol = 0, .name = QStringLiteral("twice")},
                        {QHostAddress(QHostAddress::LocalHost), v4.port()});
  auto a = rig.member(QStringLiteral("alpha"));
  a.service->start(a.source);
  ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 2; }));
  a.service->pollPeers();
  ASSERT_TRUE(waitFor([&] { return findPeer(*a.service, QStringLiteral("twice"))->entityCount == 3; }));
}

}  // namespace
}  // namespace halvern_ui::testing
