// The reset of local data over libhalvern_ffi.so in a home of its own, ticking every
// 500 ms: after persisted ticks and a recorded event, no snapshot and no older event is
// left, and the confirmation says so. And "Send test metrics" over the same engine
// against a loopback collector that answers 200, then 500, then is gone.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <future>
#include <mutex>

#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/testing/wait_until.h"
#include "real_engine_rig.h"
#include "settings_view_test_support.h"

namespace halvern_ui::settingsview {
namespace {

// Runs one query and compares event_type exactly, so it finds an event only among the up to 1000
// that the query returns. The reset test calls it before and after the reset with the same query,
// which makes the later "not found" comparable with the earlier "found".
bool hasEventOfType(halvern_bridge::EngineBridge& bridge, const std::string& type) {
  halvern_bindings::DiagnosticsQuery query;
  query.limit = 1000;
  query.include_persisted = true;
  for (const auto& event : bridge.queryDiagnostics(query)) {
    if (event.event_type == type) return true;
  }
  return false;
}

TEST(SettingsLocalDataResetRealEngine, ClearsPersistedHistoryAndDiagnostics) {
  halvern_ui::testing::RealEngineStateRig rig;
  // Set before the wait below, so that the 500 ms ticks deliver a persisted sample well within its
  // 30 seconds.
  rig.bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  auto settings = testing::memoryStore(rig.defaults, rig.home.tree.at("app/bin"));
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        // UINT64_MAX / 2 equals the largest signed 64-bit value, so the range from 0 covers every
        // timestamp that fits one. An empty summary counts as "not yet" and is asked for again.
        const auto summary = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2);
        return summary && summary->snapshot_count >= 1;
      },
      30'000))
      << "the engine persisted no sample";
  rig.state->recordAppDiagnosticsEvent(halvern_bindings::DiagnosticsLevel::Info, "settings-reset-probe",
                                       "Recorded before the reset.");
  // Proves the probe was there to be removed. Without this, the EXPECT_FALSE after the reset would
  // also pass if the event had never been recorded.
  ASSERT_TRUE(hasEventOfType(rig.bridge, "settings-reset-probe"));

  SettingsViewModel model;
  // A fixed "no" replaces the question whether a reputation key is stored, so the answer does not
  // depend on the machine the test runs on.
  model.setReputationKeyCheck([] { return false; });
  model.setAppStateObject(rig.state.get());
  model.setSettingsObject(settings.get());
  model.resetLocalHalvernData();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !model.resetInFlight(); }));

  const auto summary = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2);
  // Must stop the test here: the next line dereferences the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->snapshot_count, 0u);
  EXPECT_FALSE(hasEventOfType(rig.bridge, "settings-reset-probe"));
  // Compared as a whole sentence, so a confirmation that named an item left behind would fail even
  // if it also spoke of cleared data.
  EXPECT_EQ(model.applyConfirmation(), QStringLiteral("Local Halvern data cleared and defaults restored."));
  EXPECT_FALSE(rig.state->lastError().has_value()) << rig.state->lastError().value_or("");
}

// A metrics collector on a free loopback port, on a thread of its own: the engine's export
// blocks the main thread while it waits for the answer. Every request gets status.
class LoopbackCollector final : public QThread {
 public:
  // Starts the thread, then blocks until run() has fulfilled the promise. port_ is therefore
  // written and read outside the collector's thread and needs no lock. The thread starts in the
  // body, after all members have been built, so run() can use each of them.
  explicit LoopbackCollector(int status) : status_(status) {
    start();
    port_ = portPromise_.get_future().get();
  }
  // Ends the event loop and joins the thread before the members go, because the handlers in run()
  // still use mutex_ and lines_. Once this returns, the port is closed too, which the last metrics
  // check relies on.
  ~LoopbackCollector() override {
    quit();
    wait();
  }
  [[nodiscard]] quint16 port() const { return port_; }
  // Returns a copy made under the lock, since the collector's thread may append while the test
  // reads.
  [[nodiscard]] std::vector<std::string> requestLines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void run() override {
    // Created inside run() so that it belongs to this thread and its signals are handled by the
    // exec() below, even while the main thread is blocked.
    QTcpServer server;
    // Port 0 lets the system choose a free port, so parallel runs do not collide.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
      // The promise has to be fulfilled on failure as well, or the constructor would wait forever.
      // Port 0 then tells the caller that nothing is listening.
      portPromise_.set_value(0);
      return;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      // One signal may stand for several waiting connections, so the queue is drained.
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        // A request can arrive in pieces. The buffer is shared with the handler, which keeps it
        // alive between calls, and each connection has its own.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          // The blank line ends the headers. Until it has arrived, the handler returns and waits
          // for the next readyRead.
          const auto end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          // Stays 0 when no length header is sent, so such a request is complete at the end of its
          // headers.
          qsizetype length = 0;
          for (const QByteArray& line : buffer->left(end).split('\n')) {
            // "content-length:" has 15 characters, so "Content-Length: 42\r" leaves " 42\r" and,
            // trimmed, 42. Lowering the case first accepts any spelling of the name.
            if (line.trimmed().toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
          }
          // The 4 is the blank line's "\r\n\r\n". With headers ending at 120 and a length of 30,
          // the request is complete at 154 bytes.
          if (buffer->size() < end + 4 + length) return;
          {
            std::lock_guard lock(mutex_);
            // Stored before the answer is written, so a client that has seen the answer can rely
            // on its line being in the list.
            lines_.push_back(buffer->left(buffer->indexOf("\r\n")).toStdString());
          }
          socket->write("HTTP/1.1 " + QByteArray::number(status_) + " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          // Closes only after the pending answer has been written.
          socket->disconnectFromHost();
        });
        // Frees the socket when its connection ends, by way of the event loop, since the signal
        // may come from inside the socket's own handler.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // Published only after listening has begun and the handler is connected, so no client can
    // learn the port too early.
    portPromise_.set_value(server.serverPort());
    exec();
  }

 private:
  int status_;
  quint16 port_ = 0;
  std::promise<quint16> portPromise_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The model's line once the check is done.
QString checkedLine(SettingsViewModel& model) {
  // The line has to read "Verifying..." as soon as this returns. That also shows that the result
  // read below belongs to this check and not to an earlier one.
  model.sendTestMetrics();
  EXPECT_EQ(model.telemetryVerificationLine(), QStringLiteral("Verifying..."));
  // The wait's own result is not used: after 30 seconds without an answer the function returns
  // "Verifying...", and the caller's comparison fails with that text.
  halvern_ui::testing::waitFor([&] { return model.telemetryVerificationLine() != QStringLiteral("Verifying..."); }, 30'000);
  return model.telemetryVerificationLine();
}

TEST(SettingsMetricsCheckRealEngine, SucceedsOn200AndFailsOn500AndAClosedPort) {
  halvern_ui::testing::RealEngineStateRig rig;
  auto settings = testing::memoryStore(rig.defaults, rig.home.tree.at("app/bin"));
  SettingsViewModel model;
  model.setReputationKeyCheck([] { return false; });
  model.setAppStateObject(rig.state.get());
  model.setSettingsObject(settings.get());
  settings->setTelemetryEnabled(true);
  // The checks begin only once the engine holds a first snapshot.
  ASSERT_TRUE(halvern_ui::testing::waitFor([&] { return rig.bridge.latestSnapshot().has_value(); }, 30'000));

  {
    // The block limits the collector's life: its destructor closes the port before the next one
    // starts.
    LoopbackCollector collector(200);
    ASSERT_NE(collector.port(), 0);
    settings->setTelemetryEndpoint(QStringLiteral("http://127.0.0.1:%1/v1/metrics").arg(collector.port()));
    EXPECT_EQ(checkedLine(model), QStringLiteral("Verification succeeded."));
    EXPECT_FALSE(model.telemetryVerificationFailed());
    ASSERT_FALSE(collector.requestLines().empty());
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The
    // trailing space makes the path match to its end.
    EXPECT_EQ(collector.requestLines().front().rfind("POST /v1/metrics ", 0), 0u) << collector.requestLines().front();
  }
  quint16 closedPort = 0;
  {
    LoopbackCollector collector(500);
    // Kept for the failure message of the last check, when the collector itself is gone.
    closedPort = collector.port();
    settings->setTelemetryEndpoint(QStringLiteral("http://127.0.0.1:%1/v1/metrics").arg(collector.port()));
    const QString line = checkedLine(model);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Verification failed: "))) << line.toStdString();
    EXPECT_TRUE(model.telemetryVerificationFailed());
    // "Verification failed: " has 21 characters, so mid(21) is the bare reason, which must equal
    // the error the app state holds.
    EXPECT_EQ(rig.state->lastError(), std::optional<std::string>(line.mid(21).toStdString()));
  }
  // Clears the error of the 500 answer, so the one expected at the end can only come from the
  // check that follows.
  rig.state->setLastError(std::nullopt);
  // The endpoint still names the port of the collector just destroyed, so this check meets a port
  // where nobody listens.
  const QString line = checkedLine(model);
  EXPECT_TRUE(line.startsWith(QStringLiteral("Verification failed: "))) << line.toStdString() << " port " << closedPort;
  EXPECT_TRUE(rig.state->lastError().has_value());
}

}  // namespace
}  // namespace halvern_ui::settingsview
