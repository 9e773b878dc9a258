/*
 * Talks JSON-RPC over a Unix socket, one JSON message per line. A client comes from connect, which
 * checks the peer and sets the time limits; open_session must then complete the handshake before
 * tools are called. rpc_tool_call unwraps a tool's answer from rpc_call, which writes a request
 * and takes lines from read_line until one carries its id. Bytes received past a line stay in the
 * client for the next read, so replies are read one call at a time. An optional deadline spans all
 * calls of a client, and once it is noted as passed, later calls fail with the same text.
 */
#include "halvern/core/tarnel/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include <fmt/format.h>

#include "halvern/identity/text.h"
#include "halvern/model/json_parse.h"
#include "halvern/model/json_value.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/utf8.h"

namespace halvern_core::tarnel {

using halvern_model::Json;

namespace {

constexpr std::string_view kNotificationMethod = "notifications/initialized";

// Errors worth another read attempt; read_line reports them as Transient, and rpc_call spends one
// attempt on each.
bool is_transient(int error) {
  // EDEADLK, which shares its number with a read time-out elsewhere, is not one here.
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ETIMEDOUT;
}

// Ends the message with the newline that marks its end for the peer. print_json can throw, for
// example on text that is not UTF-8, and that becomes an error value here.
std::expected<std::string, std::string> compact_line(const Json& message) {
  try {
    std::string text = halvern_model::print_json(message);
    text += '\n';
    return text;
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

// Keeps the budget beside the moment it ends, because the error text names the budget.
McpDeadline deadline_after(std::chrono::milliseconds budget) {
  return {std::chrono::steady_clock::now() + budget, budget};
}

McpUnixClient::McpUnixClient(halvern_platform::SocketStream stream, std::optional<McpDeadline> deadline)
    : stream_(std::move(stream)), deadline_(deadline) {}

McpUnixClient::~McpUnixClient() { shutdown(); }

// Returns a connected client that has sent nothing yet; the caller still has to run open_session.
std::expected<McpUnixClient, std::string> McpUnixClient::connect(std::string_view path,
                                                                 std::optional<McpDeadline> deadline) {
  auto stream = halvern_platform::SocketStream::connect_unix(path);
  if (!stream) return std::unexpected(fmt::format("connect {}: {}", path, stream.error()));
  const auto peer = stream->peer_credentials();
  if (!peer) return std::unexpected(fmt::format("connect {}: {}", path, peer.error()));
  const auto own = static_cast<std::uint32_t>(::getuid());
  // The socket path alone does not tell who is listening, so a peer under another user id is
  // refused before any request is written.
  if (peer->uid != own) {
    return std::unexpected(
        fmt::format("connect {}: peer runs as uid {}, not this user (uid {})", path, peer->uid, own));
  }
  // Limits a single read, while the deadline limits the whole exchange; without either, a silent
  // peer could block the thread for good.
  if (auto set = stream->set_read_timeout(kMcpIoLimit); !set) {
    return std::unexpected("set_read_timeout: " + set.error());
  }
  if (auto set = stream->set_write_timeout(kMcpIoLimit); !set) {
    return std::unexpected("set_write_timeout: " + set.error());
  }
  return McpUnixClient(std::move(*stream), deadline);
}

// May be called more than once: callers shut down early and the destructor calls it again. It ends
// both directions but does not close the descriptor, which stays with stream_.
void McpUnixClient::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (stream_.fd() >= 0) ::shutdown(stream_.fd(), SHUT_RDWR);
}

// The first overrun is remembered with the method that met it, such as "deadline of 3000 ms
// exceeded at tools/call", and later calls return true without reading the clock. A client without
// a deadline never runs over.
bool McpUnixClient::past_deadline(std::string_view method) {
  if (deadline_error_) return true;
  if (!deadline_ || std::chrono::steady_clock::now() < deadline_->at) return false;
  deadline_error_ = fmt::format("deadline of {} ms exceeded at {}", deadline_->budget.count(), method);
  return true;
}

// Yields one line without its newline. Transient means no full line yet; bytes received so far
// stay in buffered_, so the next call goes on where this one left off.
McpUnixClient::LineOutcome McpUnixClient::read_line(std::string& line, std::string& error) {
  char chunk[kMcpReadBufferBytes];
  for (;;) {
    // Starts at scanned_, the length already known to hold no newline, so a long line arriving in
    // pieces is not searched from its start each time.
    if (const auto end = buffered_.find('\n', scanned_); end != std::string::npos) {
      if (end > kMcpMaxLineBytes) break;
      line.assign(buffered_, 0, end);
      // Removes the line with its newline and keeps the rest: from "a\nb" the caller gets "a", and
      // "b" waits for the next call.
      buffered_.erase(0, end + 1);
      scanned_ = 0;
      return LineOutcome::Line;
    }
    scanned_ = buffered_.size();
    // Stops a peer that never sends a newline from growing the buffer without end; it can pass the
    // limit by at most one chunk.
    if (buffered_.size() > kMcpMaxLineBytes) break;

    auto wait = kMcpIoLimit;
    if (deadline_) {
      // Rounded up: a remainder under a millisecond truncated to 0 would return at once
      // and spend every read attempt before the deadline has passed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_->at - std::chrono::steady_clock::now());
      // Reported as Transient instead of an error, because past_deadline in rpc_call then words
      // the failure.
      if (left.count() <= 0) return LineOutcome::Transient;
      wait = std::min(wait, left);
    }
    pollfd ready{stream_.fd(), POLLIN, 0};
    // Waits no longer than the smaller of the I/O limit and the time left, so recv below is
    // reached when there is data, an end of stream or an error to collect.
    const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled == 0) return LineOutcome::Transient;
    if (polled < 0) {
      if (is_transient(errno)) return LineOutcome::Transient;
      error = halvern_platform::os_error_text(errno);
      return LineOutcome::Failed;
    }
    const ssize_t got = ::recv(stream_.fd(), chunk, sizeof chunk, 0);
    if (got < 0) {
      if (is_transient(errno)) return LineOutcome::Transient;
      error = halvern_platform::os_error_text(errno);
      return LineOutcome::Failed;
    }
    if (got == 0) {
      // The end of the stream: what is left is the last line, possibly empty.
      line = std::move(buffered_);
      buffered_.clear();
      scanned_ = 0;
      return LineOutcome::Line;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
  error = fmt::format("line longer than {} bytes", kMcpMaxLineBytes);
  return LineOutcome::Failed;
}

// Sends one request and returns its result member. The id must differ from those of earlier calls
// on this client, since it is the sole link between a reply and its request.
std::expected<Json, std::string> McpUnixClient::rpc_call(std::uint64_t id, std::string_view method,
                                                         const Json& params) {
  Json request = Json::object();
  request["id"] = id;
  request["jsonrpc"] = "2.0";
  request["method"] = std::string(method);
  request["params"] = params;
  auto bytes = compact_line(request);
  if (!bytes) return std::unexpected("serialize: " + bytes.error());
  // Checked before writing, so a client past its deadline sends nothing more.
  if (past_deadline(method)) return std::unexpected(*deadline_error_);
  if (auto sent = stream_.write_all(*bytes); !sent) {
    return std::unexpected(fmt::format("write {}: {}", method, sent.error()));
  }

  const Json expected_id(id);
  // Time-outs, blank lines, notifications and replies to other ids each use up an attempt, so a
  // talkative peer cannot hold the call forever. After the end of the stream, read_line gives
  // empty lines, which run the attempts out quickly.
  for (std::size_t attempt = 0; attempt < kMcpMaxReadAttempts; ++attempt) {
    if (past_deadline(method)) return std::unexpected(*deadline_error_);
    std::string line;
    std::string error;
    switch (read_line(line, error)) {
      case LineOutcome::Transient:
        continue;
      case LineOutcome::Failed:
        return std::unexpected(fmt::format("read {}: {}", method, error));
      case LineOutcome::Line:
        // Leaves the switch alone and goes on to the line below, whereas the continue above starts
        // the next attempt.
        break;
    }
    if (!halvern_platform::is_valid_utf8(line)) {
      return std::unexpected(fmt::format("read {}: stream did not contain valid UTF-8", method));
    }
    if (halvern_identity::trim_unicode_whitespace(line).empty()) continue;
    auto value = halvern_model::parse_json_limited(line);
    if (!value) return std::unexpected("parse response: " + value.error());
    if (!value->is_object()) continue;
    const auto found_id = value->find("id");
    // A message without an id is a notification and answers no request.
    if (found_id == value->end() || found_id->is_null()) continue;
    // A late reply to an earlier call that ran out of attempts is not this call's answer.
    if (*found_id != expected_id) continue;
    if (const auto failure = value->find("error"); failure != value->end()) {
      return std::unexpected(
          fmt::format("rpc error for {}: {}", method, halvern_model::print_json(*failure)));
    }
    if (const auto result = value->find("result"); result != value->end()) return *result;
    return std::unexpected(fmt::format("missing result for {}", method));
  }
  // The last attempt may have been the one that met the deadline; that cause is reported in
  // preference to the general text below.
  if (past_deadline(method)) return std::unexpected(*deadline_error_);
  return std::unexpected(fmt::format(
      "no response for {} after 24 lines (all were notifications or transient timeouts)", method));
}

// A tool's answer is JSON held as text inside the reply: from {"content":[{"text":"[1]"}]} the
// caller gets the array [1]. Items after the first are not read.
std::expected<Json, std::string> McpUnixClient::rpc_tool_call(std::uint64_t id, std::string_view tool,
                                                              const Json& arguments) {
  Json params = Json::object();
  params["arguments"] = arguments;
  params["name"] = std::string(tool);
  auto result = rpc_call(id, "tools/call", params);
  if (!result) return std::unexpected(std::move(result.error()));
  const auto shape_error = [&] {
    return std::unexpected(fmt::format("unexpected tool response shape for {}", tool));
  };
  if (!result->is_object()) return shape_error();
  const auto content = result->find("content");
  if (content == result->end() || !content->is_array() || content->empty()) return shape_error();
  const Json& first = content->front();
  if (!first.is_object()) return shape_error();
  const auto text = first.find("text");
  if (text == first.end() || !text->is_string()) return shape_error();
  auto parsed = halvern_model::parse_json_limited(text->get_ref<const std::string&>());
  if (!parsed) return std::unexpected(fmt::format("parse tool text for {}: {}", tool, parsed.error()));
  return std::move(*parsed);
}

// Carries no id, so no reply is expected and none is read.
std::expected<void, std::string> McpUnixClient::send_notification(const Json& params) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(kNotificationMethod);
  message["params"] = params;
  auto bytes = compact_line(message);
  if (!bytes) return std::unexpected("serialize notif: " + bytes.error());
  if (auto sent = stream_.write_all(*bytes); !sent) {
    return std::unexpected(fmt::format("write notif {}: {}", kNotificationMethod, sent.error()));
  }
  return {};
}

// The notification goes out after the initialize reply has arrived. The handshake uses id 1, so
// later calls on the client have to start at 2.
std::expected<void, std::string> open_session(McpUnixClient& client) {
  const Json params = {{"capabilities", Json::object()},
                       {"clientInfo", {{"name", "halvern"}, {"version", "0.1.0"}}},
                       {"protocolVersion", "2024-11-05"}};
  if (auto reply = client.rpc_call(1, "initialize", params); !reply) {
    return std::unexpected(std::move(reply.error()));
  }
  return client.send_notification(Json::object());
}

}  // namespace halvern_core::tarnel
