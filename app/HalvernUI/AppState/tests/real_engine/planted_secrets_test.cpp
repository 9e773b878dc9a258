// Secrets in the arguments of real processes, over libhalvern_ffi.so in a home of its
// own: the engine's snapshot keeps each command line with its program and option names
// and without the secret, and no export tier's files, no support bundle, no answer of the
// fleet to a peer and no MCP answer of a tool that reports processes holds one.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QLocalSocket>
#include <QTcpSocket>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../planted_secrets.h"
#include "../test_support.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/exportcontroller/testing/scripted_save_panel.h"
#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleet/fleet_wire.h"
#include "halvern/ui/fleet/testing/fake_dns_sd.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string plantedFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// pid -> command line of every process component in the engine's snapshot text.
std::map<std::uint32_t, std::string> plantedCommandLines(const std::string& snapshotText) {
  std::map<std::uint32_t, std::string> out;
  const Json snapshot = Json::parse(snapshotText, nullptr, false);
  if (!snapshot.is_object() || !snapshot.contains("entities")) return out;
  for (const Json& entity : snapshot["entities"]) {
    for (const Json& component : entity.value("components", Json::array())) {
      if (component.contains("process_id") && component["process_id"].is_number_unsigned()) {
        const Json& line = component.contains("command_line") ? component["command_line"] : Json();
        out[component["process_id"].get<std::uint32_t>()] = line.is_string() ? line.get<std::string>() : "";
      }
    }
  }
  return out;
}

// The entity holding each pid.
std::map<std::uint32_t, std::string> plantedEntityIds(const std::string& snapshotText) {
  std::map<std::uint32_t, std::string> out;
  const Json snapshot = Json::parse(snapshotText, nullptr, false);
  if (!snapshot.is_object() || !snapshot.contains("entities")) return out;
  for (const Json& entity : snapshot["entities"]) {
    for (const Json& component : entity.value("components", Json::array())) {
      if (component.contains("process_id") && component["process_id"].is_number_unsigned()) {
        out[component["process_id"].get<std::uint32_t>()] = entity.value("entity_id", std::string());
      }
    }
  }
  return out;
}

// One tools/call over a fresh connection: the answer's line, or "" when none came.
std::string plantedToolCall(const std::string& socketPath, const std::string& tool, const Json& arguments) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath));
  if (!socket.waitForConnected(10'000)) return {};
  const Json request = {{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}};
  socket.write(QByteArray::fromStdString(request.dump() + "\n"));
  QByteArray answer;
  waitFor(
      [&] {
        answer += socket.readAll();
        return answer.contains('\n') || socket.state() != QLocalSocket::ConnectedState;
      },
      120'000);
  answer += socket.readAll();
  return answer.toStdString();
}

TEST(PlantedSecretsRealEngine, NoSecretLeavesThroughExportsTheFleetOrMcp) {
  halvern_platform::testing::TemporaryHome temporaryHome;
  const halvern_platform::testing::TempTree& home = temporaryHome.tree;
  PlantedChildren children(home.path());
  ASSERT_TRUE(children.started()) << plantedFileText(children.log());
  const auto pids = children.pids();

  halvern_platform::testing::ScopedVariable socketVariable("HALVERN_MCP_SOCKET_PATH", home.at("mcp.sock"));
  halvern_bridge::EngineBridge bridge;
  bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  UserDefaults defaults(home.at("defaults"), [](const std::string&) {});
  FakePermissions permissions;
  AppState state(bridge, permissions, realEngineEnvironment(defaults));

  // The engine's own text: every child there, its program and option names kept.
  std::map<std::uint32_t, std::string> lines;
  ASSERT_TRUE(waitFor(
      [&] {
        lines = plantedCommandLines(bridge.exportSnapshotJSON());
        for (const auto pid : pids) {
          if (!lines.contains(pid)) return false;
        }
        return true;
      },
      120'000))
      << "not every child is in the engine's snapshot: " << [&] {
           std::string missing;
           for (const auto pid : pids) {
             if (!lines.contains(pid)) missing += " " + std::to_string(pid);
           }
           return missing;
         }();
  const auto& rows = plantedSecrets();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].form);
    const std::string& line = lines.at(pids[i]);
    EXPECT_NE(line.find(plantedProgramName(i + 1) + " -c import time;"), std::string::npos) << line;
    EXPECT_NE(line.find(rows[i].kept), std::string::npos) << line;
  }
  const auto entities = plantedEntityIds(bridge.exportSnapshotJSON());

  std::vector<std::pair<std::string, std::string>> outputs;  // where, what it holds
  outputs.emplace_back("engine snapshot", bridge.exportSnapshotJSON());

  // The MCP tools that report processes, entities or what was persisted of them.
  state.startLocalMcpServer(false);
  ASSERT_TRUE(state.localMcpServerHealthy()) << state.localMcpLastProbeDetail().value_or("");
  const std::string socketPath = state.localMcpSocketPathDisplay();
  const Json everything = {{"start_millis", 0}, {"end_millis", 4'000'000'000'000ULL}};
  // History: a stored snapshot that holds the children.
  const std::string firstPid = "\"process_id\":" + std::to_string(pids.front());
  ASSERT_TRUE(waitFor(
      [&] { return plantedToolCall(socketPath, "halvern_history_page", everything).find(firstPid) != std::string::npos; },
      120'000))
      << "no stored snapshot holds the children";
  std::vector<std::pair<std::string, Json>> calls = {
      {"halvern_current_snapshot", Json::object()},
      {"halvern_host_summary", {{"top_entities", 50}}},
      {"halvern_explain_anomalies", Json::object()},
      {"halvern_top_findings", Json::object()},
      {"halvern_host_alerts", Json::object()},
      {"halvern_investigation_bundle", {{"include_process_trees", true}, {"entity_limit", 25}}},
      {"halvern_recent_changes", Json::object()},
      {"halvern_history_page", everything},
      {"halvern_recommendations", Json::object()},
      {"halvern_ai_runtime_report", Json::object()},
      {"halvern_query_diagnostics", Json::object()},
      {"halvern_diagnostics_summary", Json::object()},
      {"halvern_process_action_history", Json::object()},
  };
  for (const char* tier : {"redacted", "operator-mode", "full"}) {
    calls.push_back({"halvern_export_query",
                     {{"privacy_tier", tier}, {"include_history", true}, {"include_diagnostics", true}}});
  }
  std::set<std::string> childEntities;
  for (const auto pid : pids) childEntities.insert(entities.at(pid));
  for (const std::string& entity : childEntities) {
    for (const char* tool : {"halvern_entity_details", "halvern_entity_process_tree", "halvern_entity_group_tree",
                             "halvern_memory_breakdown"}) {
      calls.push_back({tool, {{"entity_id", entity}}});
    }
  }
  for (const auto pid : pids) {
    calls.push_back({"halvern_process_inspect", {{"pid", pid}}});
    calls.push_back({"halvern_process_open_resources", {{"pid", pid}}});
    calls.push_back({"halvern_process_action", {{"pid", pid}, {"action", "terminate"}, {"dry_run", true}}});
  }
  for (const auto& [tool, arguments] : calls) {
    const std::string answer = plantedToolCall(socketPath, tool, arguments);
    EXPECT_FALSE(answer.empty()) << tool << " " << arguments.dump();
    outputs.emplace_back(tool + " " + arguments.dump(), answer);
  }

  // The exports of the application at each tier, and its support bundles.
  state.refresh(true);
  ASSERT_TRUE(waitFor([&] {
    std::set<std::uint32_t> shown;
    for (const auto& entity : state.snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.process_id) shown.insert(*component.process_id);
      }
    }
    for (const auto pid : pids) {
      if (!shown.contains(pid)) return false;
    }
    return true;
  })) << "not every child is in the state's snapshot";
  ScriptedSavePanel panel;
  state.setExportSavePanel(&panel);
  SettingsStore settings(defaults);
  for (const auto tier : {ExportPrivacyTier::full, ExportPrivacyTier::operatorMode, ExportPrivacyTier::redacted}) {
    settings.setExportPrivacyTier(tier);
    ASSERT_EQ(SettingsStore::persistedExportPrivacyTier(defaults), tier);
    const std::string name = rawValue(tier).toStdString();
    panel.answers = {home.at(name + "-snapshot.json"), home.at(name + "-processes.csv"),
                     home.at(name + "-diagnostics.json"), home.at(name + "-bundle")};
    state.exportSnapshot();
    state.exportSnapshotCSV();
    state.exportDiagnostics(1500);
    state.exportSupportBundle(settings, 1500);
    EXPECT_EQ(state.lastError(), std::nullopt) << name;
    for (const std::string file : {"-snapshot.json", "-processes.csv", "-diagnostics.json"}) {
      ASSERT_TRUE(fs::is_regular_file(home.at(name + file))) << name + file;
      outputs.emplace_back(name + file, plantedFileText(home.at(name + file)));
    }
    const fs::path bundle = home.at(name + "-bundle.halvern-supportbundle");
    for (const char* file : {"bundle.json", "snapshot.json", "diagnostics.json", "manifest.json"}) {
      ASSERT_TRUE(fs::is_regular_file(bundle / file)) << name << " " << file;
      outputs.emplace_back(name + " bundle " + file, plantedFileText(bundle / file));
    }
  }
  // The full tier exports the engine's text as it is: the children are in it.
  EXPECT_TRUE(plantedCommandLines(plantedFileText(home.at("full-snapshot.json"))).contains(pids.front()));

  // What the fleet serves a peer on the local network.
  FakeDnsSdRegistry registry;
  FleetService fleet(std::make_unique<FakeDnsSd>(registry, QStringLiteral("alpha")));
  fleet.start(&state);
  QByteArray served;
  {
    QTcpSocket peer;
    QObject::connect(&peer, &QTcpSocket::readyRead, [&] { served += peer.readAll(); });
    QObject::connect(&peer, &QTcpSocket::connected,
                     [&] { peer.write(kFleetRequest.data(), static_cast<qint64>(kFleetRequest.size())); });
    bool closed = false;
    QObject::connect(&peer, &QTcpSocket::disconnected, [&] { closed = true; });
    peer.connectToHost(QHostAddress::LocalHost, fleet.serverPort());
    ASSERT_TRUE(waitFor([&] { return closed; }, 60'000)) << "the fleet did not answer";
    served += peer.readAll();
  }
  const auto body = fleetReplyBody(served);
  ASSERT_TRUE(body) << served.left(200).toStdString();
  EXPECT_GT(body->size(), 2) << "an empty answer proves nothing";
  outputs.emplace_back("fleet answer", served.toStdString());
  fleet.stop();
  state.stopLocalMcpServer();

  for (const auto& [where, text] : outputs) {
    for (const PlantedSecret& row : rows) {
      EXPECT_EQ(text.find(row.secret), std::string::npos) << row.form << " in " << where;
    }
  }
}

}  // namespace
}  // namespace halvern_ui::testing
