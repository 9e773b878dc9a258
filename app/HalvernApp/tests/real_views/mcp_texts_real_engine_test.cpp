// Every tool of the program's local MCP server over this machine's real engine, called as
// an AI client calls it (minimal valid arguments, over the socket in the program's home):
// what its answer says in words, identifiers and keys aside, keeps the rules of
// status_texts.h, within one answer and across the answers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "real_program.h"
#include "shown_texts.h"
#include "status_texts.h"

namespace halvern_app {
namespace {

using Json = nlohmann::json;

constexpr auto kMcpCeiling = halvern_ui::testing::kConditionCeiling * 4;

// A JSON-RPC client of the local server, one request at a time.
class McpSocketClient {
 public:
  bool connect(const std::filesystem::path& path) {
    socket_.connectToServer(QString::fromStdString(path.string()));
    if (!socket_.waitForConnected(10'000)) return false;
    const auto answer = request("initialize", {{"protocolVersion", "2025-03-26"},
                                               {"capabilities", Json::object()},
                                               {"clientInfo", {{"name", "status-texts-test"}, {"version", "1"}}}});
    if (!answer || !answer->contains("result")) return false;
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return true;
  }

  // The answer to the request, or none when the server said nothing within the ceiling.
  std::optional<Json> request(const std::string& method, const Json& params) {
    const int id = ++id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kMcpCeiling.count()) {
      while (buffer_.contains('\n')) {
        const QByteArray line = buffer_.left(buffer_.indexOf('\n'));
        buffer_.remove(0, line.size() + 1);
        Json message = Json::parse(line.toStdString(), nullptr, false);
        if (message.is_object() && message.value("id", Json()) == id) return message;
      }
      if (socket_.state() != QLocalSocket::ConnectedState) return std::nullopt;
      socket_.waitForReadyRead(200);
      buffer_ += socket_.readAll();
    }
    return std::nullopt;
  }

 private:
  void send(const Json& message) {
    socket_.write(QByteArray::fromStdString(message.dump()) + '\n');
    socket_.waitForBytesWritten(10'000);
  }

  QLocalSocket socket_;
  QByteArray buffer_;
  int id_ = 0;
};

// A string that is one token (no space): an identifier, a key's value, a path, a case
// name as stored; never a sentence a person reads.
bool isIdentifier(const std::string& text) { return text.find(' ') == std::string::npos; }

// The words of an answer: every string value that is not an identifier, the JSON inside
// a text content read the same way.
void collectWords(const Json& value, QStringList& out) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    const Json inner = Json::parse(text, nullptr, false);
    if (!inner.is_discarded() && (inner.is_object() || inner.is_array())) {
      collectWords(inner, out);
    } else if (!isIdentifier(text)) {
      for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) out << line.trimmed();
    }
  } else if (value.is_object() || value.is_array()) {
    for (const auto& item : value) collectWords(item, out);
  }
}

// Minimal valid arguments for a tool from its input schema: what it requires, and the
// shortest run where it runs for a while.
Json minimalArguments(const Json& tool, pid_t pid, const std::string& entityId, std::uint64_t nowMillis) {
  Json arguments = Json::object();
  const Json& schema = tool.value("inputSchema", Json::object());
  const Json properties = schema.value("properties", Json::object());
  for (const auto& required : schema.value("required", Json::array())) {
    const std::string name = required.get<std::string>();
    if (name == "pid") {
      arguments[name] = pid;
    } else if (name == "entity_id") {
      arguments[name] = entityId;
    } else if (name == "action") {
      // On the test's own sleep, and undone by the process's end.
      arguments[name] = "lower-priority";
    } else if (name.ends_with("_millis")) {
      const bool start = name.starts_with("start") || name.starts_with("before");
      arguments[name] = start ? nowMillis - 600'000 : nowMillis;
    } else {
      const Json& property = properties.value(name, Json::object());
      if (property.contains("enum")) arguments[name] = property["enum"][0];
    }
  }
  if (properties.contains("duration_seconds")) arguments["duration_seconds"] = 1;
  return arguments;
}

const halvern_bindings::EntitySnapshot* entityOfProcess(const halvern_bindings::SystemSnapshot& snapshot, pid_t pid) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == static_cast<std::uint32_t>(pid)) return &entity;
    }
  }
  return nullptr;
}

TEST(McpTextsRealEngine, NoToolsAnswerContradictsItselfOrAnotherOrSpeaksOfTheMac) {
  halvern_platform::testing::TempTree programs;
  testing::DetachedProgram quiet(programs.at("quiet"), "sleep", testing::sleepProgram(), {"3600"});
  ASSERT_GT(quiet.pid(), 0);
  testing::RealProgram program;
  // The window's start-up starts the local server and hands the settings to the engine.
  program.app->openMainWindow();
  ASSERT_NE(program.app->mainWindow(), nullptr);
  halvern_ui::AppState& state = program.app->state();
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return entityOfProcess(state.snapshot(), quiet.pid()) != nullptr; },
                                             kMcpCeiling))
      << "the sleep never showed in the engine's entities";
  const std::string entityId = entityOfProcess(state.snapshot(), quiet.pid())->entity_id;

  const std::filesystem::path socket = std::filesystem::path(program.home.tree.path()) / ".halvern" / "mcp.sock";
  McpSocketClient client;
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return std::filesystem::exists(socket); }, kMcpCeiling));
  ASSERT_TRUE(client.connect(socket));
  const auto listed = client.request("tools/list", Json::object());
  ASSERT_TRUE(listed && listed->contains("result")) << (listed ? listed->dump() : "no answer");
  const Json tools = (*listed)["result"]["tools"];
  ASSERT_EQ(tools.size(), 36u);

  const auto nowMillis = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::vector<std::string> faults;
  std::vector<std::pair<QString, QStringList>> answers;
  // The action last: it changes the process the others read.
  std::vector<Json> ordered(tools.begin(), tools.end());
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const Json& tool) { return tool["name"] != "halvern_process_action"; });
  for (const Json& tool : ordered) {
    const std::string name = tool["name"].get<std::string>();
    QStringList words;
    collectWords(tool.value("description", ""), words);
    testing::checkVocabulary(QString::fromStdString(name + " (its description)"), words, faults);

    const Json arguments = minimalArguments(tool, quiet.pid(), entityId, nowMillis);
    const auto answer = client.request("tools/call", {{"name", name}, {"arguments", arguments}});
    ASSERT_TRUE(answer.has_value()) << name << " never answered";
    // Accepted: a tool may still answer that it has nothing to say (no history yet), in words
    // the rules read too.
    ASSERT_TRUE(answer->contains("result")) << name << " " << arguments.dump() << ": " << answer->dump().substr(0, 600);
    const Json result = (*answer)["result"];
    QStringList texts;
    collectWords(result.value("content", Json::array()), texts);
    collectWords(result.value("structuredContent", Json::object()), texts);
    const QString view = QString::fromStdString(name);
    testing::checkPairs(testing::contradictingPairs(), view, texts, faults);
    testing::checkVocabulary(view, texts, faults);
    answers.emplace_back(view, texts);
  }
  // The Agents tab of the same program beside the answers: its banner and the session
  // health read the one Tarnel status.
  QQuickWindow* window = program.app->mainWindow();
  window->setProperty("currentTab", 2);
  halvern_ui::testing::ViewHarness harness(&program.app->qmlEngine());
  ASSERT_TRUE(harness.settle(window));
  answers.emplace_back(QStringLiteral("the Agents tab"), testing::shownTexts(window).plain());
  for (const auto& pair : testing::crossViewPairs()) {
    for (const auto& [saying, texts] : answers) {
      const auto says = std::ranges::find_if(texts, [&](const QString& t) { return pair.says.matches(t); });
      if (says == texts.end()) continue;
      for (const auto& [denying, others] : answers) {
        const auto denies = std::ranges::find_if(others, [&](const QString& t) { return pair.denies.matches(t); });
        if (denies != others.end()) {
          faults.push_back(saying.toStdString() + " says \"" + says->toStdString() + "\", " + denying.toStdString() +
                           " says \"" + denies->toStdString() + "\" (" + pair.why + ")");
        }
      }
    }
  }
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  for (const auto& fault : faults) ADD_FAILURE() << fault;
  if (const char* path = std::getenv("HALVERN_SHOWN_TEXTS")) {
    std::ofstream out(std::string(path) + ".mcp.txt");
    for (const auto& [tool, texts] : answers) {
      out << "=== " << tool.toStdString() << "\n";
      for (const QString& text : texts) out << "  " << text.toStdString() << "\n";
    }
  }
}

}  // namespace
}  // namespace halvern_app
