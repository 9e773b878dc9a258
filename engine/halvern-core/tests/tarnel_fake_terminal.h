// A fake Tarnel terminal for tests: newline JSON-RPC on a temporary Unix socket, with
// a scripted answer per tool. It answers "initialize", swallows notifications, and
// keeps every line it received.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvern/platform/testing/socket_server.h"

namespace halvern_core::tarnel::testing {

using halvern_platform::testing::Reply;
using Json = nlohmann::json;

// One reply line with result for request id.
inline std::string result_line(std::uint64_t id, const Json& result) {
  return Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}}.dump() + "\n";
}

// A tool result whose first content element carries text.
inline std::string tool_line(std::uint64_t id, std::string_view text) {
  return result_line(id, Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::string(text)}}})}});
}

inline std::string error_line(std::uint64_t id, std::string_view message) {
  return Json{{"error", {{"code", -32000}, {"message", std::string(message)}}}, {"id", id}, {"jsonrpc", "2.0"}}
             .dump() +
         "\n";
}

class FakeTerminal {
 public:
  // How a tool answers: given its arguments and the request id.
  using Script = std::function<Reply(const Json& arguments, std::uint64_t id)>;

  FakeTerminal()
      : server_(std::make_unique<halvern_platform::testing::SocketServer>(
            halvern_platform::testing::SocketServer::Transport::Unix,
            [this](const std::string& line) { return answer(line); },
            halvern_platform::testing::line_framing())) {}

  [[nodiscard]] const std::string& path() const { return server_->path(); }
  [[nodiscard]] std::vector<std::string> lines() const { return server_->requests(); }
  [[nodiscard]] std::size_t connections() const { return server_->connections(); }

  // The tool answers with text as its content.
  void text(const std::string& tool, std::string text) {
    script(tool, [text = std::move(text)](const Json&, std::uint64_t id) {
      return Reply().send(tool_line(id, text)).keep_open();
    });
  }
  void script(const std::string& tool, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[tool] = std::move(script);
  }
  void on_initialize(std::function<Reply(std::uint64_t id)> script) {
    std::lock_guard lock(mutex_);
    initialize_ = std::move(script);
  }

  // The tool calls received, as "id name arguments" with compact arguments.
  [[nodiscard]] std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      const Json request = Json::parse(line, nullptr, false);
      if (request.is_discarded() || request.value("method", "") != "tools/call") continue;
      out.push_back(request["id"].dump() + " " + request["params"]["name"].get<std::string>() + " " +
                    request["params"]["arguments"].dump());
    }
    return out;
  }
  // The names of the tools called, in order.
  [[nodiscard]] std::vector<std::string> tools() const {
    std::vector<std::string> out;
    for (const auto& call : calls()) {
      const auto first = call.find(' ');
      out.push_back(call.substr(first + 1, call.find(' ', first + 1) - first - 1));
    }
    return out;
  }

 private:
  Reply answer(const std::string& line) {
    const Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.contains("id")) return Reply().keep_open();
    const auto id = request["id"].get<std::uint64_t>();
    std::lock_guard lock(mutex_);
    if (request["method"] == "initialize") {
      if (initialize_) return initialize_(id);
      return Reply().send(result_line(id, {{"protocolVersion", "2024-11-05"}})).keep_open();
    }
    const std::string tool = request["params"]["name"];
    const auto found = scripts_.find(tool);
    if (found == scripts_.end()) return Reply().send(error_line(id, "unknown tool " + tool)).keep_open();
    return found->second(request["params"]["arguments"], id);
  }

  std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::function<Reply(std::uint64_t)> initialize_;
  // Last, so the server stops before the scripts go.
  std::unique_ptr<halvern_platform::testing::SocketServer> server_;
};

}  // namespace halvern_core::tarnel::testing
