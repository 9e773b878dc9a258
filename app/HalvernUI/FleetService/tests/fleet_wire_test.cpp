// The exchange on the wire: crafted replies from a scripted server, the reply this
// server sends read raw, and who gets one.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "fleet_test_support.h"
#include "halvern/model/testing/command_text_fixture.h"
#include "halvern/platform/testing/socket_server.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/fleet/fleet_wire.h"

namespace halvern_ui::testing {
namespace {

using halvern_platform::testing::Reply;
using halvern_platform::testing::SocketServer;

constexpr const char* kGood =
    R"({"entities":[{"friction":{"total_score":7.5},"is_adhoc":true},{"signing_classification":"unsigned"},)"
    R"({"signing_classification":"developer_id"}],"host":{"cpu_percent":42.5}})";

std::string reply(std::string_view body) { return buildFleetReply(QByteArray(body.data(), body.size())).toStdString(); }

TEST(FleetWire, RequestAndReplyBytes) {
  EXPECT_EQ(kFleetRequest, "GET / HTTP/1.0\r\nHost: local\r\n\r\n");
  EXPECT_EQ(buildFleetReply("{\"a\":1}"),
            QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Type: application/json\r\n\r\n{\"a\":1}"));
  EXPECT_EQ(buildFleetReply({}), QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: application/json\r\n\r\n"));
  EXPECT_EQ(fleetReplyBody("X: 1\r\nY: 2\r\n\r\n{}\r\n\r\n[]"), QByteArray("{}\r\n\r\n[]"));
  EXPECT_EQ(fleetReplyBody(buildFleetReply("{}")), QByteArray("{}"));
  EXPECT_FALSE(fleetReplyBody(""));
  EXPECT_FALSE(fleetReplyBody("HTTP/1.1 200 OK\r\n{}"));
  EXPECT_FALSE(fleetReplyBody("HTTP/1.1 200 OK\r\n\r\n{\"a\":\"\xff\"}"));
}

TEST(FleetWire, UnsignedRule) {
  struct Case {
    const char* entity;
    bool counts;
  };
  for (const auto& c : {Case{R"({"is_adhoc":true,"signing_classification":"developer_id"})", true},
                        Case{R"({"is_adhoc":false,"signing_classification":"Unsigned"})", false},
                        Case{R"({})", false},
                        Case{R"({"signing_classification":"unsigned"})", true},
                        Case{R"({"is_adhoc":1})", true},
                        Case{R"({"is_adhoc":0})", false},
                        Case{R"({"is_adhoc":"1"})", false},
                        Case{R"({"signing_classification":7})", false}}) {
    EXPECT_EQ(fleetEntityIsUnsigned(QJsonDocument::fromJson(c.entity).object()), c.counts) << c.entity;
  }
}

TEST(FleetWire, NumbersOutsideTheFloatRangeReadZero) {
  for (const auto* text : {R"({"v":1e300})", R"({"v":-1e300})", R"({"v":"5"})", R"({"v":null})"}) {
    EXPECT_EQ(fleetFloat(QJsonDocument::fromJson(text).object().value("v")), 0.0F) << text;
  }
  EXPECT_EQ(fleetFloat(QJsonValue(3.25)), 3.25F);
}

TEST(FleetWire, OnlyThisHostsNetworksGetAnAnswer) {
  QNetworkAddressEntry lan;
  lan.setIp(QHostAddress("192.168.7.20"));
  lan.setPrefixLength(24);
  QNetworkAddressEntry v6;
  v6.setIp(QHostAddress("2001:db8:1::5"));
  v6.setPrefixLength(64);
  const QList<QNetworkAddressEntry> entries{lan, v6};
  struct Case {
    const char* address;
    bool allowed;
  };
  for (const auto& c : {Case{"127.0.0.1", true}, Case{"127.8.0.3", true}, Case{"::1", true},
                        Case{"::ffff:127.0.0.1", true}, Case{"fe80::1%1", true}, Case{"192.168.7.99", true},
                        Case{"::ffff:192.168.7.99", true}, Case{"192.168.8.1", false}, Case{"8.8.8.8", false},
                        Case{"2001:db8:1::77", true}, Case{"2001:db8:2::77", false}, Case{"169.254.3.3", false}}) {
    EXPECT_EQ(fleetSourceAllowed(QHostAddress(QString::fromLatin1(c.address)), entries), c.allowed) << c.address;
  }
}

// A peer answering first with kGood, then with the case's bytes.
struct CraftedCase {
  const char* label;
  std::shared_ptr<const std::string> second;
  bool applied;
  float cpu = 0;
  qint64 entities = 0;
  qint64 unsignedCount = 0;
  float friction = 0;
};

TEST(FleetCraftedReplies, OnlyWellFormedObjectsUpdateThePeer) {
  auto text = [](std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); };
  const std::string mebibyte(kFleetReplyLimit, '[');
  const std::vector<CraftedCase> cases{
      {"good", text(reply(R"({"entities":[{"friction":{"total_score":2.5}}],"host":{"cpu_percent":3}})")), true, 3, 1, 0, 2.5},
      {"extra headers",
       text("HTTP/1.1 200 OK\r\nX-One: 1\r\nX-Two: 2\r\nContent-Length: 2\r\n\r\n{\"host\":{\"cpu_percent\":9}}"), true,
       9, 0, 0, 7.5},
      {"no blank line", text("HTTP/1.1 200 OK\r\n{\"host\":{\"cpu_percent\":9}}"), false},
      {"invalid UTF-8", text(reply("{\"host\":{\"cpu_percent\":9},\"x\":\"\xc3\x28\"}")), false},
      {"top-level array", text(reply("[1,2]")), false},
      {"not JSON", text(reply("nope")), false},
      {"non-object entity", text(reply(R"({"entities":[{"friction":{"total_score":2}},3],"host":{"cpu_percent":4}})")),
       true, 4, 0, 0, 7.5},
      {"empty entities keep friction", text(reply(R"({"entities":[],"host":{"cpu_percent":5}})")), true, 5, 0, 0,
       7.5},
      {"cpu 1e300", text(reply(R"({"entities":[{"friction":{"total_score":1e300}}],"host":{"cpu_percent":1e300}})")),
       true, 0, 1, 0, 0},
      {"1 MiB + 1", text(reply(std::string(R"({"host":{"cpu_percent":6},"pad":")") + std::string(kFleetReplyLimit, 'x') +
                               "\"}")),
       false},
      {"1 MiB of [", text(reply(mebibyte).substr(0, kFleetReplyLimit)), false},
      {"deep nesting in bounds", text(reply(std::string(5000, '[') + std::string(5000, ']'))), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FleetRig rig;
    int served = 0;
    SocketServer server(SocketServer::Transport::LoopbackTcp, [&](const std::string&) {
      return served++ == 0 ? Reply().send(reply(kGood)) : Reply().send(c.second);
    });
    rig.registry.addEntry({.name = QStringLiteral("crafted")}, {QHostAddress(QHostAddress::LocalHost), server.port()});
    auto a = rig.member(QStringLiteral("alpha"));
    a.service->start(a.source);
    ASSERT_TRUE(waitFor([&] { return a.service->peers().size() == 2; }));
    rig.clock.advance(5s);
    a.service->pollPeers();
    ASSERT_TRUE(waitFor([&] { return a.service->activeConnectionCount() == 0; }));
    ASSERT_EQ(findPeer(*a.service, "crafted")->entityCount, 3);
    rig.clock.advance(5s);
    a.service->pollPeers();
    ASSERT_TRUE(waitFor([&] { return served == 2 && a.service->activeConnectionCount() == 0; }));
    const auto& peer = *findPeer(*a.service, "crafted");
    if (!c.applied) {
      EXPECT_EQ(peer.lastSeen, kFleetNow + 5000);
      EXPECT_EQ(peer.entityCount, 3);
      EXPECT_EQ(peer.cpuPercent, 42.5F);
      continue;
    }
    EXPECT_EQ(peer.lastSeen, kFleetNow + 10'000);
    EXPECT_EQ(peer.cpuPercent, c.cpu);
    EXPECT_EQ(peer.entityCount, c.entities);
    EXPECT_EQ(peer.unsignedCount, c.unsignedCount);
    EXPECT_EQ(peer.friction, c.friction);
  }
}

// ---- The server, read raw ----

TEST(FleetServer, AnswersWithTheGoldenBytesAndFailsClosed) {
  FleetRig rig;
  auto a = rig.member(QStringLiteral("alpha"), R"({"a":1})");
  a.service->start(a.source);
  auto exchange = rawExchange(a.service->serverPort(), QByteArray(kFleetRequest.data(), kFleetRequest.size()));
  EXPECT_TRUE(exchange.closed);
  EXPECT_EQ(exchange.received,
            QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Type: application/json\r\n\r\n{\"a\":1}"));
  for (const auto* body : {"not json", "[1]", ""}) {
    a.source->setBody(body);
    EXPECT_EQ(fleetReplyBody(rawExchange(a.service->serverPort(), "x").received), QByteArray("{}")) << body;
  }
  // A client that closes its side at once is answered as well.
  a.source->setBody(R"({"b":2})");
  QTcpSocket half;
  QByteArray got;
  QObject::connect(&half, &QTcpSocket::readyRead, [&] { got += half.readAll(); });
  QObject::connect(&half, &QTcpSocket::connected, [&] { half.write("GET"); });
  half.connectToHost(QHostAddress::LocalHost, a.service->serverPort());
  ASSERT_TRUE(waitFor([&] { return got.endsWith(R"({"b":2})"); }));
}

TEST(FleetServer, SilentConnectionsCloseAndAtMostSixteenStayOpen) {
  EXPECT_EQ(FleetService::kIncomingTimeout, 5000ms);
  FleetRig rig;
  auto a = rig.member(QStringLiteral("alpha"), R"({"a":1})");
  a.service->setIncomingTimeout(300ms);
  a.service->start(a.source);
  auto silent = rawExchange(a.service->serverPort(), {});
  EXPECT_TRUE(silent.connected);
  EXPECT_TRUE(silent.closed);
  EXPECT_TRUE(silent.received.isEmpty());

  a.service->setIncomingTimeout(60s);
  std::vector<std::unique_ptr<QTcpSocket>> open;
  for (int i = 0; i < FleetService::kMaxIncoming; ++i) {
    open.push_back(std::make_unique<QTcpSocket>());
    open.back()->connectToHost(QHostAddress::LocalHost, a.service->serverPort());
  }
  ASSERT_TRUE(waitFor([&] { return a.service->incomingConnectionCount() == FleetService::kMaxIncoming; }));
  auto seventeenth = rawExchange(a.service->serverPort(), "GET");
  EXPECT_TRUE(seventeenth.closed);
  EXPECT_TRUE(seventeenth.received.isEmpty());
  // One of the sixteen still gets its answer, and makes room.
  QByteArray got;
  QObject::connect(open.front().get(), &QTcpSocket::readyRead, [&] { got += open.front()->readAll(); });
  open.front()->write("GET");
  ASSERT_TRUE(waitFor([&] { return got.endsWith(R"({"a":1})"); }));
  ASSERT_TRUE(waitFor([&] { return a.service->incomingConnectionCount() == FleetService::kMaxIncoming - 1; }));
  a.service->stop();
  EXPECT_EQ(a.service->incomingConnectionCount(), 0);
}

TEST(FleetServer, TheApplicationsSnapshotIsExportedOncePerSequence) {
  StateRig<> state;
  state.engine->answers.texts["exportSnapshotJson"] = R"({"host":{"frontmost_window_title":"Payroll"},"sequence":5})";
  FakeDnsSdRegistry registry;
  FleetService service(std::make_unique<FakeDnsSd>(registry, QStringLiteral("alpha")), state.clock);
  service.start(state.state.get());
  const auto port = service.serverPort();
  const auto first = fleetReplyBody(rawExchange(port, "GET").received);
  const auto second = fleetReplyBody(rawExchange(port, "GET").received);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  const auto expected = ExportController::exportControlledJson(
      R"({"host":{"frontmost_window_title":"Payroll"},"sequence":5})", ExportPrivacyTier::redacted);
  EXPECT_EQ(first->toStdString(), expected);
  EXPECT_EQ(first->indexOf("Payroll"), -1);
  EXPECT_EQ(state.engine->callsOf("exportSnapshotJson").size(), 1u);

  // A new sequence: exported anew; an engine error goes out as it is.
  state.engine->answers.texts["exportSnapshotJson"] = R"({"error":"snapshot unavailable"})";
  state.engine->publish(snapshotOf(6, kNowMillis));
  const auto third = fleetReplyBody(rawExchange(port, "GET").received);
  EXPECT_EQ(third->toStdString(),
            ExportController::exportControlledJson(R"({"error":"snapshot unavailable"})", ExportPrivacyTier::redacted));
  EXPECT_EQ(state.engine->callsOf("exportSnapshotJson").size(), 2u);

  // The state gone: closed without a reply.
  state.state.reset();
  auto gone = rawExchange(port, "GET");
  EXPECT_TRUE(gone.closed);
  EXPECT_TRUE(gone.received.isEmpty());
  service.stop();
}

// A peer reads the redacted snapshot: no text that quotes a process's arguments, and
// never the engine's text when it is no document.
TEST(FleetServer, TheAnswerToAPeerHoldsNoCommandText) {
  StateRig<> state;
  state.engine->answers.texts["exportSnapshotJson"] = halvern_model::testing::command_text_document();
  FakeDnsSdRegistry registry;
  FleetService service(std::make_unique<FakeDnsSd>(registry, QStringLiteral("alpha")), state.clock);
  service.start(state.state.get());
  const auto port = service.serverPort();
  const auto body = fleetReplyBody(rawExchange(port, "GET").received);
  ASSERT_TRUE(body);
  const auto answer = nlohmann::json::parse(body->toStdString());
  const auto document = nlohmann::json::parse(halvern_model::testing::command_text_document());
  for (const auto& row : halvern_model::testing::command_text_rows()) {
    const nlohmann::json::json_pointer pointer(row.pointer);
    EXPECT_EQ(answer.at(pointer), row.redacted_hides ? nlohmann::json("<redacted>") : document.at(pointer))
        << row.pointer;
  }

  state.engine->answers.texts["exportSnapshotJson"] = "engine failure: tool16 --token=Hunter2";
  state.engine->publish(snapshotOf(6, kNowMillis));
  const auto failed = fleetReplyBody(rawExchange(port, "GET").received);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->toStdString(), "{}");
  service.stop();
}

TEST(FleetServer, LocalFiguresComeFromTheApplicationsSnapshot) {
  StateRig<> state;
  auto snapshot = snapshotOf(5, kNowMillis, 3);
  snapshot.entities[0].friction.total_score = 4.5F;
  snapshot.entities[1].is_adhoc = true;
  snapshot.entities[2].signing_classification = "unsigned";
  state.engine->publish(snapshot);
  state.state->refresh(true);
  AppStateFleetSource source(state.state.get());
  const auto figures = source.localFigures();
  EXPECT_EQ(figures.cpuPercent, 12.5F);
  EXPECT_EQ(figures.entityCount, 3);
  EXPECT_EQ(figures.friction, 4.5F);
  EXPECT_EQ(figures.unsignedCount, 2);
  EXPECT_EQ(source.sequence(), 5u);
  state.state.reset();
  EXPECT_FALSE(source.available());
  EXPECT_EQ(source.localFigures().entityCount, 0);
}

}  // namespace
}  // namespace halvern_ui::testing
