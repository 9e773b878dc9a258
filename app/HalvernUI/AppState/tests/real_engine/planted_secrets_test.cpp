// Secrets in the arguments of real processes, started by path, under another argv[0], as
// scripts and from shell lines, over libhalvern_ffi.so in a home of its own. The engine's
// own command lines (its snapshot, the MCP snapshot, entity details and inspections, the
// full export tier) keep each child's program, its option names and the masked form; the
// operator tier keeps the program's name; the redacted tier (its exports, its support
// bundle, the fleet's answer to a peer) keeps no argument of a child at all; and no output
// of any tier, no MCP answer of a tool that reports processes, holds a secret.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QLocalSocket>
#include <QTcpSocket>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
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
#include "halvern/ui/testing/wait_until.h"

namespace halvern_ui::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Many children in a sanitized engine: its first stored snapshot can take a while.
constexpr auto kPlantedCeiling = 4 * kConditionCeiling;

std::string plantedFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JSON documents in an output: the text itself, or an MCP answer's result and the
// documents its content texts hold, or the body of the fleet's HTTP answer.
std::vector<Json> plantedDocuments(const std::string& text) {
  std::vector<Json> out;
  const std::size_t body = text.find("\r\n\r\n");
  Json whole = Json::parse(body != std::string::npos && text.starts_with("HTTP/") ? text.substr(body + 4) : text,
                           nullptr, false);
  if (whole.is_discarded()) return out;
  if (whole.is_object() && whole.contains("result") && whole["result"].is_object()) {
    for (const Json& content : whole["result"].value("content", Json::array())) {
      if (content.contains("text") && content["text"].is_string()) {
        Json inner = Json::parse(content["text"].get<std::string>(), nullptr, false);
        if (!inner.is_discarded()) out.push_back(std::move(inner));
      }
    }
  }
  out.push_back(std::move(whole));
  return out;
}

// Every value of "command_line" given beside "process_id" (or an inspection's "pid"), by
// pid, wherever it is nested.
void plantedCommandLinesInto(const Json& value, std::map<std::uint32_t, std::set<std::string>>& out) {
  if (value.is_object()) {
    auto pid = value.find("process_id");
    if (pid == value.end()) pid = value.find("pid");
    const auto line = value.find("command_line");
    if (pid != value.end() && pid->is_number_unsigned() && line != value.end()) {
      out[pid->get<std::uint32_t>()].insert(line->is_string() ? line->get<std::string>() : line->dump());
    }
    for (const auto& member : value) plantedCommandLinesInto(member, out);
  } else if (value.is_array()) {
    for (const auto& element : value) plantedCommandLinesInto(element, out);
  }
}

std::map<std::uint32_t, std::set<std::string>> plantedCommandLines(const std::string& text) {
  std::map<std::uint32_t, std::set<std::string>> out;
  for (const Json& document : plantedDocuments(text)) plantedCommandLinesInto(document, out);
  return out;
}

// The entity holding each pid, in the engine's snapshot text.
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

// The text around at, on one line, cut at whole characters.
std::string plantedContext(const std::string& text, std::size_t at, std::size_t length) {
  const auto continuation = [&](std::size_t i) { return i < text.size() && (text[i] & 0xC0) == 0x80; };
  std::size_t from = at > 60 ? at - 60 : 0;
  while (continuation(from)) --from;
  std::size_t to = std::min(text.size(), at + length + 60);
  while (continuation(to)) ++to;
  std::string out = text.substr(from, to - from);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return (from > 0 ? "\u2026" : "") + out + (to < text.size() ? "\u2026" : "");
}

// The string members of an output's JSON documents, by name (an array's elements by the
// array's); an MCP answer's texts are walked as the documents they hold.
std::vector<std::pair<std::string, std::string>> plantedMembers(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::function<void(const Json&, const std::string&)> walk = [&](const Json& value, const std::string& key) {
    if (value.is_string()) {
      if (key != "text") out.emplace_back(key, value.get<std::string>());
    } else if (value.is_object()) {
      for (const auto& [name, inner] : value.items()) walk(inner, name);
    } else if (value.is_array()) {
      for (const auto& element : value) walk(element, key);
    }
  };
  for (const Json& document : plantedDocuments(text)) walk(document, "");
  return out;
}

// Where needle is in an output: the members that hold it ("detail: psql -c …"), one of
// each name, else the text around its first place.
std::string plantedPlaces(const std::string& text, const std::vector<std::pair<std::string, std::string>>& members,
                          std::size_t at, const std::string& needle) {
  std::map<std::string, std::string> places;
  for (const auto& [key, member] : members) {
    if (!places.contains(key) && member.find(needle) != std::string::npos) places[key] = member;
  }
  if (places.empty()) return plantedContext(text, at, needle.size());
  std::string out;
  for (const auto& [key, member] : places) {
    const std::size_t in = member.find(needle);
    out += (out.empty() ? "" : "; ") + key + ": \"" +
           (member.size() > 240 ? plantedContext(member, in, needle.size()) : member) + "\"";
  }
  return out;
}

// One tools/call over a fresh connection: the answer's line, or "" when none came.
std::string plantedToolCall(const std::string& socketPath, const std::string& tool, const Json& arguments) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath));
  if (!socket.waitForConnected(static_cast<int>(kConditionCeiling.count()))) return {};
  const Json request = {
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
  socket.write(QByteArray::fromStdString(request.dump() + "\n"));
  QByteArray answer;
  (void)waitUntil(
      [&] {
        answer += socket.readAll();
        return answer.contains('\n') || socket.state() != QLocalSocket::ConnectedState;
      },
      kPlantedCeiling);
  answer += socket.readAll();
  return answer.toStdString();
}

// What an output is held to.
enum class PlantedTier {
  engine,        // the engine's own command lines: program, option names and masked form kept
  full,          // the full export tier: the same
  operatorMode,  // the operator tier: the program's name is the command line
  redacted,      // no argument of a child at all
  other,         // an MCP report, the unfiltered process list: only no secret
};

struct PlantedOutput {
  std::string where;
  PlantedTier tier;
  std::string text;
  bool holdsChildren = false;  // a snapshot, so each child's component must be there
};

// The findings of one check in one output, as one failure that lists them.
class PlantedFindings {
 public:
  void add(const PlantedChild& child, std::string what) {
    lines_.push_back("  " + child.describe() + " (pid " + std::to_string(child.pid) + "): " + std::move(what));
  }
  void report(const std::string& where, const char* check) const {
    if (lines_.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < lines_.size() && i < kShown; ++i) text += lines_[i] + "\n";
    if (lines_.size() > kShown) text += "  and " + std::to_string(lines_.size() - kShown) + " more\n";
    ADD_FAILURE() << where << ": " << check << " (" << lines_.size() << " children)\n" << text;
  }

 private:
  // Every child, so one run tells every form and way that fails.
  static constexpr std::size_t kShown = 200;
  std::vector<std::string> lines_;
};

TEST(PlantedSecretsRealEngine, NoSecretLeavesThroughExportsTheFleetOrMcp) {
  halvern_platform::testing::TemporaryHome temporaryHome;
  const halvern_platform::testing::TempTree& home = temporaryHome.tree;
  // Running before the engine's first discovery scan.
  PlantedChildren planted(home.path());
  ASSERT_TRUE(planted.started()) << plantedFileText(planted.log());
  const std::vector<PlantedChild>& children = planted.children();
  ASSERT_GE(plantedSecrets().size(), 20U);

  halvern_platform::testing::ScopedVariable socketVariable("HALVERN_MCP_SOCKET_PATH", home.at("mcp.sock"));
  halvern_bridge::EngineBridge bridge;
  bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  UserDefaults defaults(home.at("defaults"), [](const std::string&) {});
  FakePermissions permissions;
  AppState state(bridge, permissions, realEngineEnvironment(defaults));

  std::string snapshotText;
  std::map<std::uint32_t, std::set<std::string>> lines;
  ASSERT_TRUE(waitUntil(
      [&] {
        snapshotText = bridge.exportSnapshotJSON();
        lines = plantedCommandLines(snapshotText);
        return std::all_of(children.begin(), children.end(),
                           [&](const PlantedChild& child) { return lines.contains(child.pid); });
      },
      kPlantedCeiling))
      << "not every child is in the engine's snapshot: " << [&] {
           std::string missing;
           for (const PlantedChild& child : children) {
             if (!lines.contains(child.pid)) missing += "\n  " + child.describe();
           }
           return missing;
         }();
  const auto entities = plantedEntityIds(snapshotText);

  std::vector<PlantedOutput> outputs;
  outputs.push_back({"engine snapshot", PlantedTier::engine, snapshotText, true});

  // The MCP tools that report processes, entities or what was persisted of them.
  state.startLocalMcpServer(false);
  ASSERT_TRUE(state.localMcpServerHealthy()) << state.localMcpLastProbeDetail().value_or("");
  const std::string socketPath = state.localMcpSocketPathDisplay();
  const Json everything = {{"start_millis", 0}, {"end_millis", 4'000'000'000'000ULL}};
  // History: a stored snapshot that holds the children.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string page = plantedToolCall(socketPath, "halvern_history_page", everything);
        return std::all_of(children.begin(), children.end(), [&](const PlantedChild& child) {
          return page.find("\"process_id\":" + std::to_string(child.pid) + ",") != std::string::npos;
        });
      },
      kPlantedCeiling))
      << "no stored snapshot holds the children";
  struct Call {
    std::string tool;
    Json arguments;
    PlantedTier tier = PlantedTier::other;
    bool holdsChildren = false;
  };
  std::vector<Call> calls = {
      {"halvern_current_snapshot", Json::object(), PlantedTier::engine, true},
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
  for (const auto& [tier, name] :
       {std::pair{PlantedTier::redacted, "redacted"}, std::pair{PlantedTier::operatorMode, "operator-mode"},
        std::pair{PlantedTier::full, "full"}}) {
    calls.push_back({"halvern_export_query",
                     {{"privacy_tier", name}, {"include_history", true}, {"include_diagnostics", true}},
                     tier,
                     true});
  }
  std::set<std::string> childEntities;
  for (const PlantedChild& child : children) childEntities.insert(entities.at(child.pid));
  for (const std::string& entity : childEntities) {
    // The details hold the entity's command lines as the engine keeps them.
    calls.push_back({"halvern_entity_details", {{"entity_id", entity}}, PlantedTier::engine});
    for (const char* tool : {"halvern_entity_process_tree", "halvern_entity_group_tree", "halvern_memory_breakdown"}) {
      calls.push_back({tool, {{"entity_id", entity}}});
    }
  }
  for (const PlantedChild& child : children) {
    calls.push_back({"halvern_process_inspect", {{"pid", child.pid}}, PlantedTier::engine});
    calls.push_back({"halvern_process_open_resources", {{"pid", child.pid}}});
    calls.push_back({"halvern_process_action", {{"pid", child.pid}, {"action", "terminate"}, {"dry_run", true}}});
  }
  for (const Call& call : calls) {
    const std::string answer = plantedToolCall(socketPath, call.tool, call.arguments);
    EXPECT_FALSE(answer.empty()) << call.tool << " " << call.arguments.dump();
    outputs.push_back({call.tool + " " + call.arguments.dump(), call.tier, answer, call.holdsChildren});
  }

  // The exports of the application at each tier, and its support bundles.
  state.refresh(true);
  ASSERT_TRUE(waitUntil(
      [&] {
        std::set<std::uint32_t> shown;
        for (const auto& entity : state.snapshot().entities) {
          for (const auto& component : entity.components) {
            if (component.process_id) shown.insert(*component.process_id);
          }
        }
        return std::all_of(children.begin(), children.end(),
                           [&](const PlantedChild& child) { return shown.contains(child.pid); });
      },
      kPlantedCeiling))
      << "not every child is in the state's snapshot";
  ScriptedSavePanel panel;
  state.setExportSavePanel(&panel);
  SettingsStore settings(defaults);
  for (const auto& [tier, checked] : {std::pair{ExportPrivacyTier::full, PlantedTier::full},
                                      std::pair{ExportPrivacyTier::operatorMode, PlantedTier::operatorMode},
                                      std::pair{ExportPrivacyTier::redacted, PlantedTier::redacted}}) {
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
    for (const std::string file : {"-snapshot.json", "-diagnostics.json"}) {
      ASSERT_TRUE(fs::is_regular_file(home.at(name + file))) << name + file;
      outputs.push_back({name + file, checked, plantedFileText(home.at(name + file)), file == "-snapshot.json"});
    }
    // The process list is written as the engine gave it at every tier.
    ASSERT_TRUE(fs::is_regular_file(home.at(name + "-processes.csv")));
    outputs.push_back({name + "-processes.csv", PlantedTier::other, plantedFileText(home.at(name + "-processes.csv"))});
    const fs::path bundle = home.at(name + "-bundle.halvern-supportbundle");
    for (const std::string file : {"bundle.json", "snapshot.json", "diagnostics.json", "manifest.json"}) {
      ASSERT_TRUE(fs::is_regular_file(bundle / file)) << name << " " << file;
      outputs.push_back({name + " bundle " + file, checked, plantedFileText(bundle / file), file == "snapshot.json"});
    }
  }

  // What the fleet serves a peer on the local network: the redacted tier.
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
    ASSERT_TRUE(waitUntil([&] { return closed; }, kPlantedCeiling)) << "the fleet did not answer";
    served += peer.readAll();
  }
  const auto body = fleetReplyBody(served);
  ASSERT_TRUE(body) << served.left(200).toStdString();
  EXPECT_GT(body->size(), 2) << "an empty answer proves nothing";
  outputs.push_back({"fleet answer", PlantedTier::redacted, served.toStdString(), true});
  fleet.stop();
  state.stopLocalMcpServer();

  const std::string tierNames[] = {"engine", "full tier", "operator tier", "redacted tier", "report"};
  for (const PlantedOutput& output : outputs) {
    const std::string where = tierNames[static_cast<int>(output.tier)] + ": " + output.where;
    PlantedFindings secrets;
    PlantedFindings arguments;
    PlantedFindings missing;
    PlantedFindings shown;
    const auto commandLines = plantedCommandLines(output.text);
    std::optional<std::vector<std::pair<std::string, std::string>>> members;  // read when something is found
    const auto places = [&](std::size_t at, const std::string& needle) {
      if (!members) members = plantedMembers(output.text);
      return plantedPlaces(output.text, *members, at, needle);
    };
    for (const PlantedChild& child : children) {
      // The secret's own part: a cut secret leaks too.
      if (const std::size_t at = output.text.find(child.core); at != std::string::npos) {
        secrets.add(child, places(at, child.core));
      }
      if (output.tier == PlantedTier::redacted) {
        if (const std::size_t at = output.text.find(child.marker); at != std::string::npos) {
          arguments.add(child, places(at, child.marker));
        }
      }
      if (output.holdsChildren && !commandLines.contains(child.pid)) missing.add(child, "no component");
      const auto found = commandLines.find(child.pid);
      if (found == commandLines.end()) continue;
      for (const std::string& line : found->second) {
        if (output.tier == PlantedTier::engine || output.tier == PlantedTier::full) {
          // Program, option names and the masked form, in the order they were given.
          const std::string label = "--label " + child.marker + " ";
          const std::size_t labelAt = line.find(label);
          if (!line.starts_with(child.head()) || labelAt == std::string::npos ||
              line.find(child.form().kept, labelAt) == std::string::npos) {
            shown.add(child, "\"" + line + "\", not \"" + child.head() + label + "\u2026" + child.form().kept + "\"");
          }
        } else if (output.tier == PlantedTier::operatorMode && line != child.programName()) {
          shown.add(child, "\"" + line + "\", not \"" + child.programName() + "\"");
        }
      }
    }
    secrets.report(where, "a planted secret");
    arguments.report(where, "a planted argument (the child's --label)");
    missing.report(where, "the child is not there");
    shown.report(where, output.tier == PlantedTier::operatorMode
                            ? "the command line is not the program's name"
                            : "the command line lost its program, options or masked form");
  }
}

}  // namespace
}  // namespace halvern_ui::testing
