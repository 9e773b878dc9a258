#include "halvern/core/adapters/chromium_websocket.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

namespace halvern_core::adapters {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr std::string_view kTimedOut = "timed out";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::expected<WebSocketUrl, std::string> parse_websocket_url(std::string_view url) {
  constexpr std::string_view kScheme = "ws://";
  if (!url.starts_with(kScheme)) return std::unexpected(std::string("scheme is not ws"));
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) {
      return std::unexpected(std::string("white space or control character in url"));
    }
  }
  if (url.find('#') != std::string_view::npos) return std::unexpected(std::string("url has a fragment"));
  std::string_view rest = url.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::unexpected(std::string("missing path"));
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view target = rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) return std::unexpected(std::string("url has user info"));
  if (authority.starts_with('[')) return std::unexpected(std::string("IPv6 hosts are not supported"));
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string("missing port"));
  const std::string_view host = authority.substr(0, colon);
  const std::string_view port_text = authority.substr(colon + 1);
  if (host.empty()) return std::unexpected(std::string("missing host"));
  if (port_text.empty() || port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), is_digit)) {
    return std::unexpected(std::string("invalid port"));
  }
  unsigned port = 0;
  std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port == 0 || port > 65535) return std::unexpected(std::string("invalid port"));
  return WebSocketUrl{std::string(host), static_cast<std::uint16_t>(port), std::string(target)};
}

struct WebSocketClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  // Set once a step was abandoned or the peer closed: nothing more goes over the wire.
  bool broken = false;

  // Starts one asynchronous step through start(handler) and runs the private context
  // until it completes or the deadline passes; on the deadline the socket is shut,
  // which ends the step with an abort, and the connection counts as broken.
  template <class Start>
  std::expected<void, beast::error_code> run(Deadline deadline, Start&& start) {
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    io.restart();
    io.run_until(deadline);
    if (!result) {
      beast::error_code ignored;
      ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
      ws.next_layer().close(ignored);
      io.restart();
      io.run();
      broken = true;
      return std::unexpected(beast::error_code(asio::error::timed_out));
    }
    if (*result) return std::unexpected(*result);
    return {};
  }
};

namespace {

std::string error_text(const beast::error_code& ec) {
  if (ec == asio::error::timed_out) return std::string(kTimedOut);
  return ec.message();
}

}  // namespace

WebSocketClient::WebSocketClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketClient::WebSocketClient(WebSocketClient&&) noexcept = default;
WebSocketClient& WebSocketClient::operator=(WebSocketClient&&) noexcept = default;
WebSocketClient::~WebSocketClient() {
  if (!impl_) return;
  beast::error_code ignored;
  impl_->ws.next_layer().close(ignored);
}

std::expected<WebSocketClient, std::string> WebSocketClient::connect(std::string_view address,
                                                                     const WebSocketUrl& url,
                                                                     Deadline deadline) {
  beast::error_code ec;
  const auto ip = asio::ip::make_address(std::string(address), ec);
  if (ec) return std::unexpected("invalid address: " + error_text(ec));
  auto impl = std::make_unique<Impl>();
  const tcp::endpoint endpoint(ip, url.port);
  if (auto done = impl->run(deadline, [&](auto handler) { impl->ws.next_layer().async_connect(endpoint, handler); });
      !done) {
    return std::unexpected(error_text(done.error()));
  }
  impl->ws.read_message_max(kWebSocketMessageMax);
  impl->ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(beast::http::field::user_agent, "halvern");
  }));
  const std::string host = url.host + ":" + std::to_string(url.port);
  // The handshake refuses any answer but 101, so a redirect is never followed.
  if (auto done = impl->run(deadline, [&](auto handler) { impl->ws.async_handshake(host, url.target, handler); });
      !done) {
    return std::unexpected(error_text(done.error()));
  }
  return WebSocketClient(std::move(impl));
}

std::expected<void, std::string> WebSocketClient::send_text(std::string_view text, Deadline deadline) {
  if (impl_->broken) return std::unexpected(std::string("connection is closed"));
  impl_->ws.text(true);
  auto done = impl_->run(deadline, [&](auto handler) {
    impl_->ws.async_write(asio::buffer(text.data(), text.size()), handler);
  });
  if (!done) return std::unexpected(error_text(done.error()));
  return {};
}

std::expected<WebSocketMessage, std::string> WebSocketClient::read(Deadline deadline) {
  if (impl_->broken) return std::unexpected(std::string("connection is closed"));
  impl_->buffer.clear();
  auto done = impl_->run(deadline, [&](auto handler) { impl_->ws.async_read(impl_->buffer, handler); });
  if (!done) {
    if (done.error() == websocket::error::closed) {
      impl_->broken = true;
      return WebSocketMessage{WebSocketMessage::Kind::Close, std::string(impl_->ws.reason().reason.c_str())};
    }
    impl_->broken = true;
    return std::unexpected(error_text(done.error()));
  }
  WebSocketMessage message;
  message.kind = impl_->ws.got_text() ? WebSocketMessage::Kind::Text : WebSocketMessage::Kind::Binary;
  message.payload = beast::buffers_to_string(impl_->buffer.data());
  return message;
}

void WebSocketClient::close(Deadline deadline) {
  if (!impl_->broken && impl_->ws.is_open()) {
    (void)impl_->run(deadline, [&](auto handler) {
      impl_->ws.async_close(websocket::close_code::normal, handler);
    });
  }
  impl_->broken = true;
  beast::error_code ignored;
  impl_->ws.next_layer().close(ignored);
}

std::expected<halvern_model::Json, std::string> read_cdp_response(WebSocketClient& socket,
                                                                  std::uint64_t expected_id,
                                                                  WebSocketClient::Deadline deadline) {
  for (;;) {
    auto message = socket.read(deadline);
    if (!message) return std::unexpected("websocket read failed: " + message.error());
    switch (message->kind) {
      case WebSocketMessage::Kind::Close:
        return std::unexpected(std::string("websocket closed before expected response"));
      case WebSocketMessage::Kind::Binary:
        continue;
      case WebSocketMessage::Kind::Text:
        break;
    }
    halvern_model::Json reply;
    try {
      reply = halvern_model::Json::parse(message->payload);
    } catch (const halvern_model::Json::exception& e) {
      return std::unexpected(std::string("invalid cdp payload: ") + e.what());
    }
    if (!reply.is_object()) continue;
    const auto id = reply.find("id");
    if (id != reply.end() && id->is_number_unsigned() && id->get<std::uint64_t>() == expected_id) {
      return reply;
    }
  }
}

}  // namespace halvern_core::adapters
