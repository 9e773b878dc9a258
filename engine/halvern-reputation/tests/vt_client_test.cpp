// The reputation client against a loopback peer started by each test, and the
// interpretation of the service's answers.
#include <gtest/gtest.h>

#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/reputation/vt_client.h"

namespace halvern_reputation {
namespace {

using halvern_model::ReputationVerdict;
using halvern_platform::testing::LoopbackHttpServer;
using halvern_platform::testing::ScriptedResponse;

// Passes the digest check: 64 characters, all lowercase hexadecimal.
const std::string kDigest(64, 'a');
// Longer than the eight characters from which the client masks the key in error messages.
const std::string kKey = "secret-key-0123456789abcdef";

// Splices the text in unquoted, so a test can pass counters of the wrong type as well as good
// ones.
std::string stats_body(std::string_view stats) {
  return "{\"data\":{\"id\":\"x\",\"attributes\":{\"last_analysis_stats\":" + std::string(stats) + "}}}";
}

// Gives failed assertions something to print: the failure message or the permalink, and an empty
// string for not found and rate limited.
std::string text_of(const ReputationOutcome& outcome) {
  if (const auto* failed = std::get_if<ReputationFailed>(&outcome)) return failed->message;
  if (const auto* found = std::get_if<ReputationFound>(&outcome)) return found->reputation.permalink;
  return {};
}

// Each row runs through the interpreter alone, without a server. The rows cover the order of
// verdicts, counters that are no whole non-negative numbers and so add nothing (3.0, -1 and "2"
// leave a total of 0), a total that stops at the 32-bit maximum, and replies that must fail with
// an exact message.
TEST(InterpretResponse, Table) {
  const struct {
    int status;
    std::string body;
    std::optional<ReputationVerdict> verdict;  // none: not Found
    std::uint32_t total;
    std::string failure;
  } cases[] = {
      {200, stats_body(R"({"malicious":0,"suspicious":2,"harmless":60,"undetected":10})"),
       ReputationVerdict::Suspicious, 72, ""},
      {200, stats_body(R"({"malicious":1,"suspicious":2})"), ReputationVerdict::Malicious, 3, ""},
      {200, stats_body(R"({"harmless":3.0,"undetected":-1,"malicious":"2"})"), ReputationVerdict::Clean, 0, ""},
      {200, stats_body(R"({"harmless":4294967295,"undetected":4294967295,"malicious":4294967297})"),
       ReputationVerdict::Malicious, 4294967295u, ""},
      {200, R"({"data":{"id":"x"}})", std::nullopt, 0, "unparseable VirusTotal response"},
      {200, R"({"data":{"attributes":{"last_analysis_stats":[]}}})", std::nullopt, 0,
       "unparseable VirusTotal response"},
      {200, "not json", std::nullopt, 0, "unparseable VirusTotal response"},
      {401, "{}", std::nullopt, 0, "VirusTotal HTTP 401"},
      {500, "", std::nullopt, 0, "VirusTotal HTTP 500"},
  };
  for (const auto& c : cases) {
    // Adds the row's body to failure messages, since the assertions below don't name the row.
    SCOPED_TRACE(c.body);
    // The web base is left out here, so the permalink check below also covers its default.
    const auto outcome = interpret_response(static_cast<std::uint16_t>(c.status), c.body, kDigest, 77);
    if (c.verdict) {
      const auto* found = std::get_if<ReputationFound>(&outcome);
      // Has to be fatal, as the pointer is dereferenced right after.
      ASSERT_NE(found, nullptr) << text_of(outcome);
      EXPECT_EQ(found->reputation.verdict, *c.verdict);
      EXPECT_EQ(found->reputation.total_engines, c.total);
      EXPECT_EQ(found->reputation.sha256, kDigest);
      EXPECT_EQ(found->reputation.checked_at_millis, 77u);
      EXPECT_EQ(found->reputation.permalink, "https://www.virustotal.com/gui/file/" + kDigest);
    } else {
      EXPECT_EQ(outcome, ReputationOutcome(ReputationFailed{c.failure}));
    }
  }
  // Empty bodies show that these two outcomes rest on the status alone.
  EXPECT_EQ(interpret_response(404, "", kDigest, 0), ReputationOutcome(ReputationNotFound{}));
  EXPECT_EQ(interpret_response(429, "", kDigest, 0), ReputationOutcome(ReputationRateLimited{}));
}

// Starts a new loopback server for each test, so queued replies and request counts don't carry
// over.
class VtLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LoopbackHttpServer::start();
    // A fatal failure in SetUp makes GoogleTest skip the test body, which would otherwise use an
    // empty server.
    ASSERT_TRUE(started) << started.error();
    server.emplace(std::move(*started));
  }
  // Needs the running server for its base URL. Only the request timeout varies; the connect
  // timeout keeps its default.
  VtClient client(std::chrono::milliseconds timeout = std::chrono::milliseconds(8000)) {
    return VtClient(kKey, {.api_base = server->url(""), .web_base = "https://web.example", .request_timeout = timeout});
  }
  std::optional<LoopbackHttpServer> server;
};

TEST_F(VtLookup, AsksForTheDigestWithTheKeyInItsHeaderOnly) {
  // No "undetected" counter is sent; it reads as 0, so the total is 2 + 1 + 67 = 70.
  server->enqueue(ScriptedResponse::with_body(stats_body(R"({"malicious":2,"suspicious":1,"harmless":67})"),
                                              "application/json"));
  const auto outcome = client().lookup(kDigest, 1234);
  const auto* found = std::get_if<ReputationFound>(&outcome);
  ASSERT_NE(found, nullptr) << text_of(outcome);
  EXPECT_EQ(found->reputation.total_engines, 70u);
  EXPECT_EQ(found->reputation.permalink, "https://web.example/gui/file/" + kDigest);
  EXPECT_EQ(found->reputation.checked_at_millis, 1234u);

  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/v3/files/" + kDigest);
  EXPECT_EQ(requests[0].header("x-apikey"), kKey);
  // The key belongs in the header checked above and must not show up in the request path.
  EXPECT_EQ(requests[0].target.find(kKey), std::string::npos);
}

TEST_F(VtLookup, StatusesBecomeOutcomes) {
  server->enqueue(ScriptedResponse::with_status(404, R"({"error":{"code":"NotFoundError"}})"));
  server->enqueue(ScriptedResponse::with_status(429, R"({"error":{"code":"QuotaExceededError"}})"));
  server->enqueue(ScriptedResponse::with_status(401, R"({"error":{"code":"WrongCredentialsError"}})"));
  // One client serves all three lookups, which take the queued replies in order.
  auto vt = client();
  EXPECT_EQ(vt.lookup(kDigest, 1), ReputationOutcome(ReputationNotFound{}));
  EXPECT_EQ(vt.lookup(kDigest, 1), ReputationOutcome(ReputationRateLimited{}));
  // Only the status reaches the message; the error code in the body is left out.
  EXPECT_EQ(vt.lookup(kDigest, 1), ReputationOutcome(ReputationFailed{"VirusTotal HTTP 401"}));
}

TEST_F(VtLookup, TransportFailuresNameTheRequestAndNeverTheKey) {
  // A redirect is an answer, not something to follow with the key.
  server->enqueue({.status = 302, .headers = {{"Location", server->url("/elsewhere")}}});
  EXPECT_EQ(client().lookup(kDigest, 1), ReputationOutcome(ReputationFailed{"VirusTotal HTTP 302"}));
  // A count of one proves that the Location target was not requested.
  EXPECT_EQ(server->request_count(), 1u);

  server->enqueue(ScriptedResponse::silent());
  // The server accepts but doesn't answer, so the short timeout ends the wait after 300 ms instead
  // of the default 8000.
  const auto silent = client(std::chrono::milliseconds(300)).lookup(kDigest, 1);
  // Read before the stop, so that the next lookup can aim at a port where this server no longer
  // listens.
  const std::uint16_t port = server->port();
  server->stop();
  const auto refused = VtClient(kKey, {.api_base = "http://127.0.0.1:" + std::to_string(port)}).lookup(kDigest, 1);
  // Plain http elsewhere than loopback is refused before any connection.
  const auto remote = VtClient(kKey, {.api_base = "http://192.0.2.1"}).lookup(kDigest, 1);
  // Timeout, refused connection and refused plain http must share the same prefix, and none may
  // reveal the key.
  for (const auto& outcome : {silent, refused, remote}) {
    const std::string text = text_of(outcome);
    EXPECT_TRUE(text.starts_with("VirusTotal request failed: ")) << text;
    EXPECT_EQ(text.find(kKey), std::string::npos) << text;
  }
}

TEST_F(VtLookup, RefusesMalformedDigestsBeforeAnyRequest) {
  // One digest has uppercase letters, one is a path, and one has the right length but ends in "?",
  // which would start a query string in the URL.
  for (const std::string& digest : {std::string(64, 'A'), std::string("../../users/me"), std::string(63, 'a') + "?"}) {
    const auto outcome = client().lookup(digest, 1);
    EXPECT_TRUE(text_of(outcome).starts_with("VirusTotal request failed: ")) << digest;
  }
  // No reply was queued either: all three lookups have to end before anything is sent.
  EXPECT_EQ(server->request_count(), 0u);
}

TEST(Permalink, DefaultsToTheServiceWebHost) {
  // Called without a web base, so the default argument supplies the host.
  EXPECT_EQ(permalink_for(kDigest), "https://www.virustotal.com/gui/file/" + kDigest);
}

}  // namespace
}  // namespace halvern_reputation
