/*
 * Feeds JSON-RPC messages to an in-process server and compares the encoded replies as exact text.
 * The Dispatch fixture shares a fake data source and a set of counters with its server, so a test
 * can check both the reply and what reached the source. Encoding is also tested alone, on
 * hand-built responses. The waiting tests use a source that reports sequence 0 until a chosen
 * read, or a fake told to fail, to show when the wait ends and with what.
 */
#include "halvern/mcp/server/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/tools/catalogue.h"
#include "halvern/model/json_parse.h"
#include "halvern/model/json_value.h"

namespace halvern_mcp {
namespace {

using halvern_model::Json;
using testing::FakeDataSource;

// Expected for both initialize rows, one asking for protocol 2025-11-25 and one without
// parameters: the server names its own protocol version either way.
constexpr const char* kInitializeReply =
    R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"prompts":{"listChanged":false},)"
    R"("resources":{"listChanged":false,"subscribe":false},"tools":{"listChanged":false}},)"
    R"("protocolVersion":"2024-11-05","serverInfo":{"name":"halvern","version":"0.1.0"}}})";

// A raw request and the exact reply text. Replies are compared as strings, so the order of members
// matters too.
struct Dispatched {
  const char* request;
  std::optional<std::string> reply;  // none: nothing is written
};

// googletest builds a new fixture for each test, so counters and recorded calls start fresh.
// Within one test, the messages all go to the same server.
class Dispatch : public ::testing::Test {
 protected:
  // Takes one message the whole way: parse, handle, encode. An empty result means that the server
  // chose not to respond, which is different from a reply with an empty result object.
  std::optional<std::string> answer(const std::string& request_text) {
    auto request = halvern_model::parse_json_limited(request_text);
    EXPECT_TRUE(request) << request_text;
    auto response = server.handle_message(*request);
    if (!response) return std::nullopt;
    auto encoded = encode_response(*response);
    EXPECT_TRUE(encoded);
    return *encoded;
  }

  std::shared_ptr<FakeDataSource> source = std::make_shared<FakeDataSource>();
  std::shared_ptr<McpRuntimeStats> counters = std::make_shared<McpRuntimeStats>();
  // Must stay the last member: members are initialised in declaration order, and the server is
  // built from the two pointers above it.
  HalvernMcpServer server{source, counters};
};

TEST_F(Dispatch, AnswersEachMessageByTheTable) {
  // An id is echoed as it came, whatever its JSON type. A null id still makes a request that is
  // answered, while a missing id makes a notification. The method is checked first, so
  // {"method":12} gets an error although it has no id. Such an error carries the message's own id
  // where there is one, as with 7, and null otherwise. An unknown tool is no protocol error but a
  // result flagged isError.
  const std::vector<Dispatched> table = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"a-1","method":"ping"})", R"({"id":"a-1","jsonrpc":"2.0","result":{}})"},
      {R"({"id":-2.5,"method":"ping"})", R"({"id":-2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"k":[1,true]},"method":"ping"})", R"({"id":{"k":[1,true]},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})", kInitializeReply},
      {R"({"id":0,"method":"initialize"})", kInitializeReply},
      {R"({"id":3,"method":"tools/list","params":{"cursor":"x"}})",
       R"({"id":3,"jsonrpc":"2.0","result":{"tools":)" + halvern_model::print_json(tools::tool_definitions()) + "}}"},
      {R"({"id":4,"method":"prompts/list"})", R"({"id":4,"jsonrpc":"2.0","result":{"prompts":[]}})"},
      {R"({"id":5,"method":"resources/list"})", R"({"id":5,"jsonrpc":"2.0","result":{"resources":[]}})"},
      {R"({"id":6,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"Unknown method: Ping"},"id":6,"jsonrpc":"2.0"})"},
      // Invalid requests are answered with id null whatever they carry.
      {R"([{"id":1,"method":"ping"}])",
       R"({"error":{"code":-32600,"message":"Invalid request: missing method"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":12})",
       R"({"error":{"code":-32600,"message":"Invalid request: missing method"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"method":12})",
       R"({"error":{"code":-32600,"message":"Invalid request: missing method"},"id":null,"jsonrpc":"2.0"})"},
      {R"("ping")",
       R"({"error":{"code":-32600,"message":"Invalid request: missing method"},"id":null,"jsonrpc":"2.0"})"},
      // Notifications, whatever their method, get nothing; so does initialized with an id.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":8,"method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", std::nullopt},
      {R"({"method":"ping"})", std::nullopt},
      {R"({"method":"tools/call","params":{"name":"halvern_host_summary"}})", std::nullopt},
      // tools/call
      {R"({"id":9,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"tools/call missing name"},"id":9,"jsonrpc":"2.0"})"},
      {R"({"id":10,"method":"tools/call","params":{"name":7}})",
       R"({"error":{"code":-32602,"message":"tools/call missing name"},"id":10,"jsonrpc":"2.0"})"},
      {R"({"id":11,"method":"tools/call","params":{"name":"halvern_nope","arguments":null}})",
       R"({"id":11,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: halvern_nope","type":"text"}],"isError":true}})"},
  };
  // Compares optionals, so a row that expects silence fails even if the reply is an empty string.
  for (const auto& row : table) EXPECT_EQ(answer(row.request), row.reply) << row.request;
}

TEST(Responses, AParseErrorQuotesNothingAndAnIdTextGoesOutOnlyAsANumber) {
  EXPECT_EQ(encode_response(parse_error_response()),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  // 2^64 is one more than the largest unsigned 64-bit integer, so the id is held as a double. The
  // digits are kept next to it in id_text, and the encoder prints those, giving the client back
  // the number it sent and not an exponent form.
  McpResponse response{Json(1.8446744073709552e19), Json::object()};
  response.id_text = "18446744073709551616";
  EXPECT_EQ(encode_response(response), R"({"id":18446744073709551616,"jsonrpc":"2.0","result":{}})");
  // Whoever fills it in, text that is not a number's never reaches the reply.
  response.id = Json(7);
  // Pasted in unchanged, this text would turn the reply into {"id":1,"x":2,...} with an extra
  // member. The encoder has to recognise that it is not a single number and fall back to the id
  // value, here 7.
  response.id_text = R"(1,"x":2)";
  EXPECT_EQ(encode_response(response), R"({"id":7,"jsonrpc":"2.0","result":{}})");
}

TEST_F(Dispatch, ToolCallPassesArgumentsOrAnEmptyObject) {
  // The seam answers every name as unknown; what matters is what reaches it.
  const Json absent = Json::parse(R"({"name":"t"})");
  const Json null_arguments = Json::parse(R"({"name":"t","arguments":null})");
  const Json array_arguments = Json::parse(R"({"name":"t","arguments":[1]})");
  // Missing, null and array arguments all have to get as far as the tool lookup; none of them may
  // be refused as a malformed call.
  for (const Json* params : {&absent, &null_arguments, &array_arguments}) {
    auto outcome = server.handle_tool_call(*params);
    // The outer value says that the call was well formed. That the tool is unknown is told inside
    // it, by is_error and the text.
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(outcome->text, "Unknown tool: t");
  }
}

TEST_F(Dispatch, EveryMessageCountsOnceAndTheEngineSeesItAtOnce) {
  // No transport runs in this test, so the connection figures are set by hand. They must arrive
  // unchanged in each observation while the request count grows.
  counters->total_connections = 3;
  counters->active_clients = 2;
  // One message of each kind: a success, a notification without a reply, an invalid request, an
  // unknown method and a tool call without a name. Counting must not depend on the outcome.
  const std::vector<std::string> messages = {
      R"({"id":1,"method":"ping"})", R"({"method":"notifications/initialized"})", R"([1,2])",
      R"({"id":2,"method":"nope"})", R"({"id":3,"method":"tools/call"})"};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    (void)answer(messages[i]);
    const auto seen = source->mcp_observations();
    // Exactly one new observation per message, already there when the call returns. The check also
    // guards back() against an empty list.
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen.back().total_requests, i + 1);
    EXPECT_EQ(seen.back().total_connections, 3u);
    EXPECT_EQ(seen.back().active_clients, 2u);
  }
  EXPECT_EQ(counters->total_requests.load(), messages.size());
}

// Publishes a snapshot on a chosen read.
class PublishingSource final : public HalvernMcpDataSource {
 public:
  explicit PublishingSource(int published_on_read) : published_on_read_(published_on_read) {}
  // Lets a test tell how often the server polled.
  int reads() const { return reads_; }

  DataResult<halvern_model::SystemSnapshot> latest_snapshot() const override {
    halvern_model::SystemSnapshot snapshot;
    // The count is raised before the comparison, so reads are numbered from 1. With a threshold of
    // 5, reads one to four return sequence 0 and the fifth returns 12.
    snapshot.sequence = ++reads_ >= published_on_read_ ? 12 : 0;
    return snapshot;
  }
  // This and the overrides below pass straight to the private fake and leave the read count alone,
  // so reads() counts calls of latest_snapshot and nothing else.
  DataResult<std::optional<halvern_model::SystemSnapshot>> latest_snapshot_if_newer(std::uint64_t s) const override {
    return fake.latest_snapshot_if_newer(s);
  }
  DataResult<std::uint64_t> latest_sequence() const override { return fake.latest_sequence(); }
  DataResult<halvern_model::RuntimeLagMetrics> latest_runtime_lag_metrics() const override {
    return fake.latest_runtime_lag_metrics();
  }
  DataResult<halvern_persistence::HistoryRangeSummary> history_range_summary(std::uint64_t a,
                                                                             std::uint64_t b) const override {
    return fake.history_range_summary(a, b);
  }
  DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_page(std::uint64_t a, std::uint64_t b,
                                                                           std::optional<std::uint64_t> c,
                                                                           std::uint32_t d) const override {
    return fake.load_history_page(a, b, c, d);
  }
  DataResult<halvern_diagnostics::DiagnosticsOverview> diagnostics_overview() const override {
    return fake.diagnostics_overview();
  }
  DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery q) const override {
    return fake.query_diagnostics(std::move(q));
  }
  void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent e) const override {
    fake.record_diagnostics_event(std::move(e));
  }
  void record_mcp_runtime_observation(std::uint64_t a, std::size_t b, std::uint64_t c) const override {
    fake.record_mcp_runtime_observation(a, b, c);
  }

 private:
  FakeDataSource fake;
  int published_on_read_;
  // Mutable because latest_snapshot is const yet has to count its calls.
  mutable std::atomic<int> reads_{0};
};

TEST(WaitForNonzeroSnapshot, ReturnsTheFirstPublishedSnapshot) {
  auto source = std::make_shared<PublishingSource>(5);
  HalvernMcpServer server(source);
  auto snapshot = server.wait_for_nonzero_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->sequence, 12u);
  // Exactly five: the wait stops at the first non-zero sequence and does not read again to confirm
  // it.
  EXPECT_EQ(source->reads(), 5);
}

TEST(WaitForNonzeroSnapshot, GivesUpAfterTheLimitWithTheInitialSnapshot) {
  // A threshold far beyond the number of reads the wait gets to, so that time and not a snapshot
  // ends it. The test therefore takes at least 2.5 seconds of real time.
  auto source = std::make_shared<PublishingSource>(1'000'000);
  HalvernMcpServer server(source);
  const auto start = std::chrono::steady_clock::now();
  auto snapshot = server.wait_for_nonzero_snapshot();
  // Running out of time is not an error: the caller gets the snapshot with sequence 0 and has to
  // look at the sequence to notice.
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->sequence, 0u);
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_GE(source->reads(), 2);
}

TEST(WaitForNonzeroSnapshot, ADataSourceFailureIsAToolError) {
  auto source = std::make_shared<FakeDataSource>();
  // The fake looks up failures by method name, so just this one call fails.
  source->errors["latest_snapshot"] = "engine lock poisoned";
  HalvernMcpServer server(source);
  auto snapshot = server.wait_for_nonzero_snapshot();
  ASSERT_FALSE(snapshot);
  // The source's message goes into the tool result word for word, with isError set.
  EXPECT_EQ(tool_result_text(snapshot.error()),
            R"({"content":[{"text":"engine lock poisoned","type":"text"}],"isError":true})");
  // A single recorded call shows that a failure ends the wait at once instead of being polled
  // again like a sequence of 0.
  EXPECT_EQ(source->calls(), std::vector<std::string>{"latest_snapshot"});
}

}  // namespace
}  // namespace halvern_mcp
