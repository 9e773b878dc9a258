// The HTTP/1.1 response reader: framing by chunks, by length and by the end of the
// stream, and the errors of cut or malformed responses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "halvern/platform/http_response.h"
#include "halvern/platform/testing/socket_server.h"

namespace halvern_platform {
namespace {

using namespace std::chrono_literals;
using testing::http_chunked;
using testing::http_content_length;
using testing::http_to_close;
using testing::Reply;
using testing::SocketServer;

struct Case {
  const char* why;
  std::string raw;
  std::string body_or_error;  // "error: ..." for a failure
};

std::string outcome(const std::string& raw) {
  auto response = parse_http_response(raw);
  return response ? response->body : "error: " + response.error();
}

TEST(ParsedHttpResponse, DecodesEveryFraming) {
  const Case cases[] = {
      {"length", http_content_length(R"({"a":1})"), R"({"a":1})"},
      {"bytes past the length are ignored", http_content_length("abc") + "junk", "abc"},
      {"to the end", http_to_close("[1,2]"), "[1,2]"},
      {"chunks joined", http_chunked({"[1,", "2", "]"}), "[1,2]"},
      {"chunk extension and trailer dropped",
       http_chunked({"ab", "cd"}, "name=value", {"X-Checksum: 1", "X-Other: 2"}), "abcd"},
      {"header names ignore case, chunked wins over a length",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\ncontent-length: 99\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       "abc"},
      {"upper-case hex size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "A\r\n0123456789\r\n0\r\n\r\n",
       "0123456789"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", ""},
      {"no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nab",
       "error: http response missing header terminator"},
      {"empty stream", "", "error: http response missing header terminator"},
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", "error: invalid http status line"},
      {"length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       "error: http response body ended early"},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n1x",
       "error: invalid Content-Length header"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "error: invalid chunked body: bad chunk size"},
      {"chunk data longer than its size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
       "error: invalid chunked body: missing CRLF after chunk data"},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
       "error: invalid chunked body: the stream ended inside the body"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.raw), c.body_or_error) << c.why;
}

TEST(ParsedHttpResponse, StatusAndHeaders) {
  auto response = parse_http_response(
      "HTTP/1.1 404 Not Found\r\nApi-Version: 1.43\r\nContent-Length: 2\r\n\r\n{}");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->reason, "Not Found");
  EXPECT_EQ(response->header("api-VERSION"), "1.43");
  EXPECT_FALSE(response->header("Server"));
}

TEST(ParsedHttpResponse, IncompleteUntilTheStreamEnds) {
  const std::string full = http_chunked({"abc", "def"});
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    auto partial = decode_http_response(std::string_view(full).substr(0, cut), false);
    ASSERT_TRUE(partial) << cut << ": " << partial.error();
    EXPECT_FALSE(*partial) << cut;
  }
  auto whole = decode_http_response(full, false);
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ((*whole)->body, "abcdef");
}

SocketStream connect(const SocketServer& server) {
  auto stream = SocketStream::connect_unix(server.path());
  EXPECT_TRUE(stream) << stream.error();
  EXPECT_TRUE(stream->set_read_timeout(5s));
  EXPECT_TRUE(stream->write_all("GET / HTTP/1.1\r\nHost: t\r\n\r\n"));
  return std::move(*stream);
}

TEST(ParsedHttpResponse, ReadsPiecewiseDeliveryAndStopsAtTheFraming) {
  // The peer splits the response across writes and then keeps the connection open:
  // the reader finishes by the framing and does not wait for the end of the stream.
  const std::string chunked = http_chunked({std::string(5000, 'x'), "tail"}, "ext=1", {"T: 1"});
  SocketServer server(SocketServer::Transport::Unix, [&](const std::string&) {
    return Reply()
        .send(chunked.substr(0, 20))
        .pause(20ms)
        .send(chunked.substr(20, 4000))
        .pause(20ms)
        .send(chunked.substr(4020))
        .silence();
  });
  SocketStream stream = connect(server);
  auto response = read_http_response(stream, kMaxHttpResponseBytes);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, std::string(5000, 'x') + "tail");
}

TEST(ParsedHttpResponse, RefusesResponsesOverTheCap) {
  SocketServer server(SocketServer::Transport::Unix, [](const std::string&) {
    return Reply().send(http_to_close(std::string(3000, 'a')));
  });
  SocketStream stream = connect(server);
  auto response = read_http_response(stream, 2048);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "response larger than 2048 bytes");
}

}  // namespace
}  // namespace halvern_platform
