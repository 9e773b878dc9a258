#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "halvern/platform/http_client.h"
#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

LoopbackHttpServer start_server() {
  auto server = LoopbackHttpServer::start();
  if (!server) throw std::runtime_error(server.error());
  return std::move(*server);
}

HttpClient make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::create(std::move(options));
  if (!client) throw std::runtime_error(client.error());
  return std::move(*client);
}

// A loopback port nobody listens on: bound, then released.
std::uint16_t unused_port() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    throw std::runtime_error("no port");
  }
  return ntohs(a.sin_port);
}

TEST(HttpClient, PostsHeadersAndBodyAndReadsTheWholeResponse) {
  auto server = start_server();
  ScriptedResponse reply = ScriptedResponse::with_status(202, "taken");
  reply.headers.push_back({"X-Reply", "yes"});
  server.enqueue(reply);
  auto client = make_client();

  auto response = client.send({.method = HttpMethod::Post,
                               .url = server.url("/v1/metrics?tenant=a"),
                               .headers = {{"Content-Type", "application/json"}, {"x-apikey", "k1"}},
                               .body = R"({"resourceMetrics":[]})"});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 202);
  EXPECT_TRUE(response->success());
  EXPECT_EQ(response->header("x-reply"), "yes");
  EXPECT_EQ(response->body, "taken");
  EXPECT_FALSE(response->body_truncated);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/metrics?tenant=a");
  EXPECT_EQ(requests[0].path(), "/v1/metrics");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("X-APIKEY"), "k1");
  EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
  EXPECT_EQ(requests[0].body, R"({"resourceMetrics":[]})");
}

TEST(HttpClient, ReadsEveryResponseFramingAndKeepsTheConnection) {
  auto server = start_server();
  ScriptedResponse chunked = ScriptedResponse::with_body("chunked body", "text/plain");
  chunked.chunked = true;
  chunked.after = ScriptedResponse::After::KeepAlive;
  ScriptedResponse sized = ScriptedResponse::with_status(404, "missing");
  sized.after = ScriptedResponse::After::KeepAlive;
  ScriptedResponse held = ScriptedResponse::with_status(200, "then silence");
  held.after = ScriptedResponse::After::HoldOpen;  // ends at its Content-Length
  server.enqueue(chunked);
  server.enqueue(sized);
  server.enqueue(held);
  auto client = make_client();

  const struct {
    long status;
    const char* body;
  } expected[] = {{200, "chunked body"}, {404, "missing"}, {200, "then silence"}};
  for (const auto& e : expected) {
    auto r = client.send({.url = server.url("/x"), .timeout = 30s});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, e.status);
    EXPECT_EQ(r->body, e.body);
  }
  EXPECT_EQ(server.connection_count(), 1u);  // one connection carried all three
  EXPECT_EQ(server.requests().at(0).method, "GET");
}

TEST(HttpClient, DiscardsOrCapsTheBody) {
  auto server = start_server();
  server.set_default(ScriptedResponse::with_status(200, "abcdefgh"));
  auto client = make_client();
  const struct {
    ResponseBody mode;
    std::size_t limit;
    const char* body;
    bool truncated;
  } cases[] = {
      {ResponseBody::Discard, 1, "", false},
      {ResponseBody::Keep, 8, "abcdefgh", false},
      {ResponseBody::Keep, 3, "abc", true},
      {ResponseBody::Keep, 0, "", true},
  };
  for (const auto& c : cases) {
    auto r = client.send({.url = server.url(), .response_body = c.mode, .body_limit = c.limit});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, c.body) << c.limit;
    EXPECT_EQ(r->body_truncated, c.truncated) << c.limit;
  }
}

TEST(HttpClient, FollowsNoRedirect) {
  auto server = start_server();
  ScriptedResponse moved = ScriptedResponse::with_status(302);
  moved.headers.push_back({"Location", server.url("/elsewhere")});
  server.enqueue(moved);
  auto client = make_client();
  auto r = client.send({.method = HttpMethod::Post, .url = server.url("/here"), .body = "x"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 302);
  EXPECT_FALSE(r->success());
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(HttpClient, RefusesRequestsItMustNotMake) {
  auto server = start_server();
  const std::string port = std::to_string(server.port());
  const struct {
    HttpRequest request;
    HttpErrorKind kind;
  } cases[] = {
      {{.url = "ftp://127.0.0.1:" + port + "/"}, HttpErrorKind::InvalidRequest},
      {{.url = "file:///etc/passwd"}, HttpErrorKind::InvalidRequest},
      {{.url = "gopher://127.0.0.1:" + port + "/"}, HttpErrorKind::InvalidRequest},
      {{.url = "127.0.0.1:" + port + "/no-scheme"}, HttpErrorKind::InvalidRequest},
      {{.url = ""}, HttpErrorKind::InvalidRequest},
      {{.url = server.url("/a\r\nX-Evil: 1")}, HttpErrorKind::InvalidRequest},
      {{.url = server.url(), .headers = {{"X-Key", "a\r\nX-Evil: 1"}}}, HttpErrorKind::InvalidRequest},
      {{.url = server.url(), .headers = {{"X:Key", "a"}}}, HttpErrorKind::InvalidRequest},
      {{.method = HttpMethod::Get, .url = server.url(), .body = "x"}, HttpErrorKind::InvalidRequest},
  };
  auto client = make_client();
  for (const auto& c : cases) {
    auto r = client.send(c.request);
    ASSERT_FALSE(r) << c.request.url;
    EXPECT_EQ(r.error().kind, c.kind) << c.request.url << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty());
  }
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST(HttpClient, ReportsTransportFailuresWithLibcurlsText) {
  auto server = start_server();
  ScriptedResponse cut = ScriptedResponse::with_status(200, std::string(100, 'x'));
  cut.cut_after = 60;  // the status line and part of the headers or body
  const struct {
    const char* name;
    std::optional<ScriptedResponse> script;  // none: a port without a listener
    HttpErrorKind kind;
    const char* text;
  } cases[] = {
      {"refused", std::nullopt, HttpErrorKind::Connect, "connect"},
      {"closed", ScriptedResponse::closing(), HttpErrorKind::Transfer, "Empty reply"},
      {"cut short", cut, HttpErrorKind::Transfer, ""},
      {"silent", ScriptedResponse::silent(), HttpErrorKind::TimedOut, "timed out"},
  };
  auto client = make_client();
  for (const auto& c : cases) {
    std::string url = "http://127.0.0.1:" + std::to_string(unused_port()) + "/";
    if (c.script) {
      server.enqueue(*c.script);
      url = server.url();
    }
    auto r = client.send({.url = url, .timeout = 500ms});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_NE(r.error().message.find(c.text), std::string::npos) << r.error().message;
  }
}

TEST(HttpClient, HttpsSpeaksTlsAndFailsAgainstAPlainServer) {
  auto server = start_server();
  auto client = make_client();
  auto r = client.send({.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/",
                        .timeout = 5s});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Connect) << r.error().message;
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, LoopbackOnlyClientsRefusePlainHttpElsewhere) {
  auto server = start_server();
  auto strict = make_client({.plain_http_loopback_only = true});
  const std::string port = std::to_string(server.port());
  for (const std::string& url : {server.url(), "http://localhost:" + port + "/"}) {
    auto r = strict.send({.url = url});
    ASSERT_TRUE(r) << url << ": " << r.error().message;
    EXPECT_EQ(r->status, 200);
  }
  for (const char* url : {"http://192.0.2.1/", "http://example.invalid:4318/v1/metrics",
                          "http://127.0.0.1.example.invalid/"}) {
    auto r = strict.send({.url = url});
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().kind, HttpErrorKind::NotAllowed) << r.error().message;
  }
}

TEST(HttpClient, IgnoresProxiesFromTheEnvironment) {
  auto server = start_server();
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(unused_port());
  ::setenv("http_proxy", dead_proxy.c_str(), 1);
  ::setenv("HTTP_PROXY", dead_proxy.c_str(), 1);
  auto client = make_client();
  auto r = client.send({.url = server.url()});
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
}

TEST(HttpText, LoopbackHostsStatusTextsAndRedaction) {
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.0.9", "[::1]", "::1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"", "localhost.", "128.0.0.1", "10.0.0.1", "[::2]", "example.com",
                           "127.0.0.1.nip.io", "[::ffff:127.0.0.1]"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }

  const struct {
    long status;
    const char* text;
  } statuses[] = {{200, "200 OK"},
                  {202, "202 Accepted"},
                  {400, "400 Bad Request"},
                  {404, "404 Not Found"},
                  {429, "429 Too Many Requests"},
                  {503, "503 Service Unavailable"},
                  {299, "299"},
                  {499, "499"},
                  {0, "0"}};
  for (const auto& s : statuses) EXPECT_EQ(http_status_text(s.status), s.text);

  const struct {
    const char* url;
    const char* shown;
  } urls[] = {
      {"http://127.0.0.1:4318/v1/metrics", "http://127.0.0.1:4318/v1/metrics"},
      {"https://ann:s3cret@collector:4318/v1", "https://ann:***@collector:4318/v1"},
      {"https://:s3cret@collector/", "https://:***@collector/"},
      {"https://ann@collector/", "https://ann@collector/"},
      {"https://ann:p@ss@collector?q=a:b@c", "https://ann:***@collector?q=a:b@c"},
      {"http://collector/path?user=a:b@c", "http://collector/path?user=a:b@c"},
      {"ann:pw@collector/x", "ann:***@collector/x"},
  };
  for (const auto& u : urls) EXPECT_EQ(redact_url_password(u.url), u.shown) << u.url;
}

TEST(LoopbackHttpServer, AnswersByHandlerAfterDelaysAndReadsChunkedRequests) {
  auto server = start_server();
  server.set_handler([](const testing::RecordedRequest& request) {
    ScriptedResponse r = ScriptedResponse::with_body(std::string(request.path()), "text/plain");
    if (request.path() == "/slow") r.delay = 200ms;
    return r;
  });
  auto client = make_client();
  for (const char* path : {"/slow", "/fast"}) {
    auto r = client.send({.url = server.url(path), .timeout = 30s});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, path);
  }

  // A chunked request body, as some clients send one, written by hand.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.port());
  ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string request =
      "POST /chunks HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n4;ext=1\r\ndefg\r\n0\r\n\r\n";
  ASSERT_EQ(::send(fd.get(), request.data(), request.size(), 0), ssize_t(request.size()));
  ASSERT_TRUE(server.wait_for_requests(3, 10s));
  EXPECT_EQ(server.requests().at(2).body, "abcdefg");
}

TEST(LoopbackHttpServer, StopEndsSilentConnections) {
  auto server = start_server();
  server.set_default(ScriptedResponse::silent());
  auto waiting = std::async(std::launch::async, [url = server.url()] {
    auto client = make_client();
    return client.send({.url = url, .timeout = 120s});
  });
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  server.stop();
  auto r = waiting.get();  // back long before its own limit
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Transfer) << r.error().message;
}

}  // namespace
}  // namespace halvern_platform
