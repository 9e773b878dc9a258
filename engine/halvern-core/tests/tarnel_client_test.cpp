// The Tarnel MCP client against a fake terminal on a temporary Unix socket: the exact
// request bytes, which lines count as the reply, the error texts, a line split by a
// pause, and the deadline against a silent terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "halvern/core/tarnel/client.h"
#include "halvern/platform/socket.h"
#include "tarnel_fake_terminal.h"

namespace halvern_core::tarnel {
namespace {

using namespace std::chrono_literals;
using testing::error_line;
using testing::Json;
using testing::Reply;
using testing::FakeTerminal;
using testing::result_line;
using testing::tool_line;

// The client gives up after 24 lines that are no reply. The same text is expected when the stream
// ends early, so the number is the limit and not a count of lines received.
constexpr std::string_view kNoResponse =
    "no response for initialize after 24 lines (all were notifications or transient timeouts)";

std::string repeated(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// The arguments are given as z before a and y before b, and must go out as a, z and b, y. The
// comparison covers whole lines with their newline, so added spaces or another key order would
// fail it.
TEST(TarnelClient, WritesTheHandshakeAndToolCallsCompactWithSortedKeys) {
  FakeTerminal terminal;
  terminal.text("tab_list", R"([{"tab_id":"t1"}])");
  auto client = McpUnixClient::connect(terminal.path());
  ASSERT_TRUE(client) << client.error();
  // Sends both initialize, with id 1, and the initialized notification, which has no id and gets
  // no reply. That is why the first tool call uses id 2.
  ASSERT_TRUE(open_session(*client));
  const auto tabs = client->rpc_tool_call(2, "tab_list", Json{{"z", 1}, {"a", {{"y", true}, {"b", "x"}}}});
  ASSERT_TRUE(tabs) << tabs.error();
  EXPECT_EQ(*tabs, Json::parse(R"([{"tab_id":"t1"}])"));
  client->shutdown();
  EXPECT_EQ(terminal.lines(),
            (std::vector<std::string>{
                R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"halvern","version":"0.1.0"},"protocolVersion":"2024-11-05"}})"
                "\n",
                R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})"
                "\n",
                R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":{"b":"x","y":true},"z":1},"name":"tab_list"}})"
                "\n"}));
}

TEST(TarnelClient, TakesOnlyTheReplyToItsOwnRequest) {
  const std::string note = R"({"jsonrpc":"2.0","method":"progress"})" "\n";
  const std::string reply = result_line(1, {{"ok", 1}});
  // The error is compared as a prefix, because some messages go on with details from the parser.
  const struct {
    const char* why;
    std::string bytes;
    std::string error;  // empty: the reply {"ok":1} is returned
  } cases[] = {
      {"23 notifications, then the reply", repeated(note, 23) + reply, ""},
      {"24 notifications use up every attempt", repeated(note, 24) + reply, std::string(kNoResponse)},
      {"id null, blank lines and non-objects are skipped",
       R"({"jsonrpc":"2.0","id":null,"method":"x"})" "\n\n   \n[1,2]\n\"text\"\n" + reply, ""},
      {"a reply to another request is skipped", result_line(7, {{"stale", true}}) + reply, ""},
      {"a later repeated key wins", R"({"id":1,"result":{"ok":0},"result":{"ok":1}})" "\n", ""},
      {"an error member", error_line(1, "boom"),
       R"(rpc error for initialize: {"code":-32000,"message":"boom"})"},
      {"no result", R"({"id":1,"jsonrpc":"2.0"})" "\n", "missing result for initialize"},
      {"a line that is not JSON", "{\"id\":1,\n", "parse response: "},
      {"nesting past 128 levels", "{\"id\":1,\"result\":" + std::string(200, '[') + "\n",
       "parse response: nesting deeper than 128 levels"},
      {"bytes that are not UTF-8", "{\"id\":1,\"result\":\"\xFF\"}\n",
       "read initialize: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeTerminal terminal;
    // The connection stays open after the bytes, so a failure comes from the lines themselves and
    // not from the end of the stream.
    terminal.on_initialize([&](std::uint64_t) { return Reply().send(c.bytes).keep_open(); });
    auto client = McpUnixClient::connect(terminal.path());
    ASSERT_TRUE(client) << client.error();
    const auto result = client->rpc_call(1, "initialize", Json::object());
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, Json({{"ok", 1}}));
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    }
  }
}

// Two ways for a read to end without a reply: the terminal closes the connection, or it sends a
// line beyond the size limit.
TEST(TarnelClient, EndsAtTheEndOfTheStreamAndOnOverlongLines) {
  {
    FakeTerminal terminal;
    terminal.on_initialize([](std::uint64_t) { return Reply(); });  // closes at once
    auto client = McpUnixClient::connect(terminal.path());
    ASSERT_TRUE(client) << client.error();
    const auto result = client->rpc_call(1, "initialize", Json::object());
    ASSERT_FALSE(result);
    // A closed stream has no error text of its own; it reads like a terminal that sent nothing but
    // notifications.
    EXPECT_EQ(result.error(), kNoResponse);
  }
  {
    FakeTerminal terminal;
    // The string alone has the full 16,777,216 bytes (16 MiB), so the JSON around it pushes the
    // line over the limit. It is a shared string, built once and handed to the reply by pointer.
    const auto huge = std::make_shared<const std::string>("{\"id\":1,\"result\":\"" +
                                                          std::string(kMcpMaxLineBytes, 'x') + "\"}\n");
    terminal.on_initialize([&](std::uint64_t) { return Reply().send(huge).keep_open(); });
    auto client = McpUnixClient::connect(terminal.path());
    ASSERT_TRUE(client) << client.error();
    const auto result = client->rpc_call(1, "initialize", Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "read initialize: line longer than 16777216 bytes");
  }
}

// A tool's answer is the text of its first content element, itself parsed as JSON. isError has no
// say in that: prose fails because it doesn't parse, and JSON text is returned even with the flag
// set.
TEST(TarnelClient, ToolResultsMustCarryJsonText) {
  const struct {
    const char* why;
    std::string line;  // for request id 2
    std::string error;  // empty: {"a":1} is returned
  } cases[] = {
      {"result null", result_line(2, nullptr), "unexpected tool response shape for tab_list"},
      {"empty content", result_line(2, {{"content", Json::array()}}), "unexpected tool response shape for tab_list"},
      {"no text", result_line(2, {{"content", {{{"type", "text"}}}}}), "unexpected tool response shape for tab_list"},
      {"text not a string", result_line(2, {{"content", {{{"text", 5}}}}}),
       "unexpected tool response shape for tab_list"},
      {"isError with prose", result_line(2, {{"content", {{{"text", "tab not found"}}}}, {"isError", true}}),
       "parse tool text for tab_list: "},
      {"isError with JSON text", result_line(2, {{"content", {{{"text", R"({"a":1})"}}}}, {"isError", true}}), ""},
      {"an error reply names the method", error_line(2, "no"),
       R"(rpc error for tools/call: {"code":-32000,"message":"no"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeTerminal terminal;
    // The prepared line is sent whatever id was asked for, so the call below must use id 2. With
    // another id the client would skip the line as a stranger's reply.
    terminal.script("tab_list", [&](const Json&, std::uint64_t) { return Reply().send(c.line).keep_open(); });
    auto client = McpUnixClient::connect(terminal.path());
    ASSERT_TRUE(client) << client.error();
    // No handshake goes first: the fake terminal answers tool calls without one.
    const auto result = client->rpc_tool_call(2, "tab_list", Json::object());
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, Json({{"a", 1}}));
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    }
  }
}

TEST(TarnelClient, ConnectErrorsNameThePath) {
  FakeTerminal terminal;
  // The folder exists and the file doesn't, which gives "No such file or directory", error 2 on
  // Linux.
  const std::string missing = terminal.path() + ".absent";
  auto absent = McpUnixClient::connect(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "connect " + missing + ": No such file or directory (os error 2)");
  // 5 + 200 + 5 = 210 bytes. A Unix socket address on Linux holds 108 bytes including the closing
  // zero, hence at most 107.
  const std::string long_path = "/tmp/" + std::string(200, 'x') + ".sock";
  auto too_long = McpUnixClient::connect(long_path);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "connect " + long_path + ": socket path too long: 210 bytes, at most 107");
}

TEST(TarnelClient, ContinuesALineThatATimeOutInterrupted) {
  FakeTerminal terminal;
  const std::string reply = result_line(1, {{"ok", 1}});
  terminal.on_initialize([&](std::uint64_t) {
    // The first ten bytes are {"id":1,"j and neither part is valid JSON alone. The client must
    // keep what it has read across the pause; if it dropped it, the rest would fail to parse.
    return Reply().send(reply.substr(0, 10)).pause(2s).send(reply.substr(10)).keep_open();
  });
  auto client = McpUnixClient::connect(terminal.path());
  ASSERT_TRUE(client) << client.error();
  const auto result = client->rpc_call(1, "initialize", Json::object());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, Json({{"ok", 1}}));
}

TEST(TarnelClient, ASilentTerminalEndsAtTheDeadline) {
  FakeTerminal terminal;
  terminal.on_initialize([](std::uint64_t) { return Reply().silence(); });
  // Taken before the deadline is: the connect already spends some of it.
  const auto started = std::chrono::steady_clock::now();
  // One deadline covers the connect and everything after it on this client, not each call anew.
  auto client = McpUnixClient::connect(terminal.path(), deadline_after(2000ms));
  ASSERT_TRUE(client) << client.error();
  const auto result = open_session(*client);
  ASSERT_FALSE(result);
  // The message names the whole budget of 2000 ms, not what was left when initialize began, and
  // the step that ran out of time.
  EXPECT_EQ(result.error(), "deadline of 2000 ms exceeded at initialize");
  // Only a lower bound, so a slow machine can't fail the test; it shows that the client didn't
  // give up early.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2000ms);
  // The client can give the same text afterwards, so a caller can tell a passed deadline from
  // other failures.
  EXPECT_EQ(client->deadline_error(), result.error());
}

}  // namespace
}  // namespace halvern_core::tarnel
