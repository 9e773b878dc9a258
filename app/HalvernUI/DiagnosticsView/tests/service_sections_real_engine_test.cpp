// The MCP and memory sections over libhalvern_ffi.so in a home of its own: the server
// started on the home's socket reads "Live"; the built halvern-mcp, started as an AI
// client starts it, counts as one helper and one client until it exits; and a capture
// shows the engine's own smaps report for this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>

#include "halvern/platform/testing/beside_binary.h"
#include "halvern/ui/diagnostics/diagnostics_service_model.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"
#include "halvern/ui/testing/process_group.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

using diagnostics::DiagnosticsServiceModel;

QString svcRealCard(const QVariantList& cards, const char* title, const char* field) {
  for (const auto& card : cards) {
    const auto map = card.toMap();
    if (map.value("title").toString() == QLatin1String(title)) return map.value(field).toString();
  }
  return QStringLiteral("<no card>");
}

TEST(DiagnosticsServiceRealEngine, ListenerAndBridgeCountsFollowTheEngine) {
  RealEngineStateRig rig;
  // Every tick a discovery scan, so the bridge counts from the next tick on.
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);
  AppState& state = *rig.state;
  DiagnosticsServiceModel model;
  model.setAppStateObject(&state);
  state.startLocalMcpServer(false);
  EXPECT_EQ(svcRealCard(model.mcpServerCards(), "Listener", "value"), "Live")
      << svcRealCard(model.mcpServerCards(), "Listener", "subtitle").toStdString();
  EXPECT_EQ(svcRealCard(model.mcpServerCards(), "Socket path", "subtitle").toStdString(), rig.home.tree.at("mcp.sock"));

  // Started as a registered AI client starts it: the socket path its one argument.
  QProcess client;
  halvern_ui::testing::inGroupOfItsOwn(client);
  client.start(QString::fromStdString(halvern_platform::testing::beside_this_binary(HALVERN_MCP_BRIDGE_PATH)),
               {QString::fromStdString(state.localMcpController().socketPath())});
  ASSERT_TRUE(client.waitForStarted(5000));
  client.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
               R"("capabilities":{},"clientInfo":{"name":"diagnostics-test","version":"1"}}})"
               "\n");
  QByteArray answer;
  QElapsedTimer timer;
  timer.start();
  while (!answer.contains('\n') && timer.elapsed() < 15'000) {
    client.waitForReadyRead(200);
    answer += client.readAllStandardOutput();
  }
  ASSERT_TRUE(answer.contains("protocolVersion")) << client.readAllStandardError().toStdString();

  // A loaded machine stretches the ticks: the wait spans many.
  const auto counted = [&](std::uint32_t helpers, std::uint32_t clients) {
    return waitFor(
        [&] {
          state.refresh(true);
          const auto& m = state.runtimeLagMetrics();
          return m.mcp_helper_count == helpers && m.mcp_active_client_count == clients;
        },
        120'000);
  };
  ASSERT_TRUE(counted(1, 1)) << state.runtimeLagMetrics().mcp_helper_count << " helpers, "
                             << state.runtimeLagMetrics().mcp_active_client_count << " clients";
  EXPECT_EQ(svcRealCard(model.mcpLifecycleCards(), "Transport strategy", "value"), "Per-client");
  EXPECT_EQ(svcRealCard(model.mcpServerCards(), "Clients now", "value"), "1");
  EXPECT_NE(svcRealCard(model.mcpLifecycleCards(), "Last MCP observation", "value"), "Pending");

  client.closeWriteChannel();
  ASSERT_TRUE(client.waitForFinished(10'000));
  ASSERT_TRUE(counted(0, 0));
  EXPECT_EQ(svcRealCard(model.mcpLifecycleCards(), "Transport strategy", "value"), "Idle");
  state.stopLocalMcpServer();
}

TEST(DiagnosticsServiceRealEngine, CaptureShowsTheEnginesSmapsReport) {
  RealEngineStateRig rig;
  AppState& state = *rig.state;
  DiagnosticsServiceModel model;
  model.setAppStateObject(&state);
  // The report's current figures are the engine's latest self sample.
  ASSERT_TRUE(waitFor([&] {
    const auto snapshot = rig.bridge.latestSnapshot();
    return snapshot && snapshot->sequence > 0;
  }));
  ASSERT_EQ(model.captureArea(), "empty");
  model.captureSelfMemory();
  ASSERT_TRUE(waitFor([&] { return !state.selfMemoryAttributionIsLoading(); }));
  ASSERT_TRUE(state.selfMemoryAttribution()) << state.selfMemoryAttributionError().value_or("no error");
  const auto& report = *state.selfMemoryAttribution();
  EXPECT_EQ(model.captureArea(), "captured");
  EXPECT_FALSE(model.selfMemoryNote().isEmpty());
  EXPECT_EQ(model.selfMemoryNote().toStdString(), report.note);
  EXPECT_LE(model.selfMemoryRegions().size(), 6);
  EXPECT_EQ(static_cast<std::size_t>(model.selfMemoryRegions().size()), std::min<std::size_t>(report.regions.size(), 6));
  EXPECT_EQ(report.selfProcessId, static_cast<std::uint32_t>(::getpid()));
  EXPECT_NE(std::find(report.processIds.begin(), report.processIds.end(), static_cast<std::uint32_t>(::getpid())),
            report.processIds.end());
  EXPECT_GT(report.currentResidentBytes, 0u);
}

}  // namespace
}  // namespace halvern_ui::testing
