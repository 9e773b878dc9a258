// halvern/platform/http_client.h
//
// One HTTP exchange at a time over libcurl, limited to what the engine's peers need:
// GET and POST to an http or https URL, request headers and a body, a connect limit and
// a whole-request limit, and the response's status, headers and body. It never follows
// a redirect (a 3xx comes back as the response) and never logs what it sends.
//
//   auto client = halvern_platform::HttpClient::create();
//   if (!client) return client.error();                      // libcurl could not start
//   auto response = client->send({.method = HttpMethod::Post,
//                                 .url = "http://127.0.0.1:4318/v1/metrics",
//                                 .headers = {{"Content-Type", "application/json"}},
//                                 .body = json,
//                                 .response_body = ResponseBody::Discard});
//   if (!response) log(response.error().message);  // "Failed to connect to ..."
//   else if (!response->success()) log(http_status_text(response->status));
//
// A client holds one libcurl handle (and its connection cache): use it from one thread
// at a time; give each thread its own client.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_platform {

enum class HttpMethod { Get, Post };

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

enum class ResponseBody {
  Keep,     // up to body_limit bytes; past it the transfer stops and the body is truncated
  Discard,  // read and dropped
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  // Sent as given; names and values may not hold CR, LF or NUL.
  std::vector<HttpHeader> headers = {};
  std::string body = {};  // POST only; a GET with a body is refused
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds timeout{4000};  // the whole exchange, connect included
  ResponseBody response_body = ResponseBody::Keep;
  std::size_t body_limit = 8 << 20;
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final response, in order, names as sent
  std::string body;
  bool body_truncated = false;  // the peer sent more than body_limit

  [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
  // The first header of that name, compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

enum class HttpErrorKind {
  InvalidRequest,  // bad URL, scheme other than http and https, bad header, GET with a body
  NotAllowed,      // plain http to a host that is not loopback, on a client that refuses it
  Connect,         // name lookup or connection failed
  TimedOut,        // a limit passed
  Transfer,        // the exchange broke off or the peer spoke something other than HTTP
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transfer;
  // libcurl's text, such as "Failed to connect to 127.0.0.1 port 9: Couldn't connect to
  // server" or "Operation timed out after 4001 milliseconds with 0 bytes received".
  std::string message;
};

struct HttpClientOptions {
  // Plain http only to "localhost", 127.0.0.0/8 and ::1; https anywhere. For clients
  // that send secrets.
  bool plain_http_loopback_only = false;
  // Trust these certificate authorities instead of the system's.
  std::optional<std::filesystem::path> ca_file = std::nullopt;
  // Go through the proxy named by http_proxy/https_proxy/all_proxy. Off: every request
  // goes straight to the host its URL names.
  bool use_environment_proxy = false;
};

class HttpClient {
 public:
  // Fails with libcurl's text when the library cannot start or gives no handle.
  [[nodiscard]] static std::expected<HttpClient, std::string> create(HttpClientOptions options = {});

  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // One exchange. Any status the peer answers is a response; only a request that
  // cannot be made or an exchange that does not complete is an error.
  [[nodiscard]] std::expected<HttpResponse, HttpError> send(const HttpRequest& request);

  [[nodiscard]] const HttpClientOptions& options() const { return options_; }

 private:
  HttpClient(void* handle, HttpClientOptions options);
  void* handle_ = nullptr;  // CURL*
  HttpClientOptions options_;
};

// Whether host, as it appears in a URL ("localhost", "127.0.0.1", "[::1]"), names this
// machine's loopback interface without a name lookup.
[[nodiscard]] bool is_loopback_host(std::string_view host);

// The standard reason phrase of a status code ("Not Found" for 404); empty for a code
// that has none.
[[nodiscard]] std::string_view http_reason_phrase(long status);

// "404 Not Found"; a code without a standard phrase stands alone ("499").
[[nodiscard]] std::string http_status_text(long status);

// The URL with the password of its user information replaced by "***"; any other URL
// unchanged. For showing a configured endpoint in events and logs.
[[nodiscard]] std::string redact_url_password(std::string_view url);

}  // namespace halvern_platform
