/*
 * Performs HTTP exchanges one at a time over a libcurl easy handle that an HttpClient owns and
 * reuses, so cached connections survive between calls. send() checks the URL and headers before
 * any traffic, sets its options anew on a reset handle, and lets on_body and on_header fill a
 * Transfer on its stack. A status such as 302 or 404 is an ordinary HttpResponse; an HttpError
 * carries a kind that tells bad input from connection, timeout and transfer trouble. As with any
 * easy handle, one client must not be used by two threads at once. The remaining functions are
 * helpers for loopback hosts, status texts and URLs with passwords.
 */
#include "halvern/platform/http_client.h"
#include "halvern/platform/text.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace halvern_platform {
namespace {

// Response header bytes kept; a peer that sends more is still read, the rest dropped.
constexpr std::size_t kHeaderBytesKept = 64 << 10;

// Runs the process-wide libcurl setup once, however many threads create clients. The result is
// kept, so a failed start is reported to every later caller and not tried again.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Lowercases by ASCII range rather than tolower, so the result does not depend on the
           // locale.
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_http_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool has_line_break_or_nul(std::string_view text) {
  // The explicit length 3 is needed to make the NUL part of the set; a plain literal would end
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Gives null when the URL lacks the part or libcurl fails. The text is allocated by libcurl, so
// CurlString releases it with curl_free.
CurlString url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return nullptr;
  return CurlString(text);
}

// State that both callbacks share during one curl_easy_perform. It lives on the stack of send(),
// so the handle must not keep a pointer to it afterwards.
struct Transfer {
  HttpResponse response;
  ResponseBody body_mode = ResponseBody::Keep;
  std::size_t body_limit = 0;
  std::size_t header_bytes = 0;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Claiming the whole block as consumed lets the transfer run to its end, so a discarded body is
  // not marked as truncated.
  if (transfer.body_mode == ResponseBody::Discard) return n;
  auto& body = transfer.response.body;
  // The body never grows past the limit, so this cannot wrap. With limit 10 and 8 bytes stored, a
  // block of 5 adds 2, sets body_truncated and stops; a block of 2 fits exactly and is not a
  // truncation.
  const std::size_t room = transfer.body_limit - body.size();
  if (n > room) {
    body.append(data, room);
    transfer.response.body_truncated = true;
    return 0;  // stops the transfer: nothing more is wanted
  }
  body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  auto& headers = transfer.response.headers;
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a 100 Continue, say): only the final one counts.
    headers.clear();
    transfer.header_bytes = 0;
    return n;
  }
  // A line that does not fit is skipped but reported as consumed, because any other return value
  // would make libcurl abort the transfer.
  if (transfer.header_bytes + n > kHeaderBytesKept) return n;
  transfer.header_bytes += n;
  // A line that starts with a blank continues the previous header, so its trimmed text is joined
  // to that value with a single space.
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!headers.empty()) {
      const auto more = trim_http_space(line);
      if (!more.empty()) {
        headers.back().value += ' ';
        headers.back().value += more;
      }
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;  // the blank line that ends the block
  headers.push_back({std::string(trim_http_space(line.substr(0, colon))),
                     std::string(trim_http_space(line.substr(colon + 1)))});
  return n;
}

// Name lookup, TCP and TLS failures, a rejected certificate included, share the Connect kind.
// Codes not listed here fall under Transfer.
HttpErrorKind error_kind(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpErrorKind::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::TimedOut;
    default:
      return HttpErrorKind::Transfer;
  }
}

long limit_millis(std::chrono::milliseconds limit) {
  // libcurl reads 0 as "no limit"; every exchange here has one.
  const auto ms = limit.count();
  // Zero and negative limits become 1 ms, so a deadline that has already passed fails quickly. The
  // upper bound matters where long has 32 bits.
  if (ms < 1) return 1;
  return ms > std::numeric_limits<long>::max() ? std::numeric_limits<long>::max() : long(ms);
}

}  // namespace

// Names match without regard to ASCII case and the first match wins. The view points into this
// response and dies with it.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (ascii_iequal(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// The single place where libcurl is set up before a handle is made; failures come back as text,
// not as exceptions.
std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
  if (const CURLcode code = global_init(); code != CURLE_OK) {
    return std::unexpected(std::string("libcurl did not start: ") + curl_easy_strerror(code));
  }
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return std::unexpected(std::string("libcurl gave no handle"));
  return HttpClient(handle, std::move(options));
}

HttpClient::HttpClient(void* handle, HttpClientOptions options)
    : handle_(handle), options_(std::move(options)) {}

// The source is left with a null handle, so its destructor does nothing and its send() answers
// with an error. The handle is thus cleaned up once.
HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), options_(std::move(other.options_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  // Without this check a self-assignment would free the handle and then go on using it.
  if (this != &other) {
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    options_ = std::move(other.options_);
  }
  return *this;
}

HttpClient::~HttpClient() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

// Blocks until the exchange ends or request.timeout runs out. The request must stay unchanged
// meanwhile, because libcurl reads the body from it directly.
std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) {
  const auto invalid = [](std::string message) {
    return std::unexpected(HttpError{HttpErrorKind::InvalidRequest, std::move(message)});
  };
  if (handle_ == nullptr) return invalid("HTTP client was moved from");
  if (request.method == HttpMethod::Get && !request.body.empty()) {
    return invalid("a GET request carries no body");
  }

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return invalid("out of memory parsing the URL");
  // Checked before c_str() is used below, which would stop at a NUL and let libcurl see a shorter
  // URL than the caller gave.
  if (has_line_break_or_nul(request.url)) return invalid("URL holds a line break");
  if (const CURLUcode uc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
      uc != CURLUE_OK) {
    return invalid(std::string("invalid URL: ") + curl_url_strerror(uc));
  }
  const CurlString scheme = url_part(url.get(), CURLUPART_SCHEME);
  const std::string_view scheme_text = scheme ? scheme.get() : "";
  if (scheme_text != "http" && scheme_text != "https") {
    return invalid("unsupported URL scheme: " + std::string(scheme_text));
  }
  // With this option plain http is refused before any connection is made, unless the host is this
  // machine; https is not affected.
  if (options_.plain_http_loopback_only && scheme_text == "http") {
    const CurlString host = url_part(url.get(), CURLUPART_HOST);
    if (!host || !is_loopback_host(host.get())) {
      return std::unexpected(HttpError{
          HttpErrorKind::NotAllowed,
          "plain http is allowed only to this machine: " + std::string(host ? host.get() : "")});
    }
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // curl_slist_append returns null on failure and leaves the old list intact, so headers still
  // owns it. On success the old pointer must be released first: the head is usually the same, and
  // reset(next) alone would free the list just extended.
  const auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& h : request.headers) {
    // A line break would end the header early and start another one, and a colon in the name would
    // move the border between name and value.
    if (h.name.empty() || has_line_break_or_nul(h.name) || has_line_break_or_nul(h.value) ||
        h.name.find(':') != std::string::npos) {
      return invalid("invalid header: " + h.name);
    }
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    if (!add_header(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) {
      return invalid("out of memory building headers");
    }
  }
  // No "Expect: 100-continue" round trip before large bodies.
  if (!add_header("Expect:")) return invalid("out of memory building headers");

  CURL* curl = static_cast<CURL*>(handle_);
  // Clears the options of any earlier call but keeps open connections and the DNS cache, so every
  // option needed has to be set again below.
  curl_easy_reset(curl);
  Transfer transfer;
  transfer.body_mode = request.response_body;
  transfer.body_limit = request.body_limit;
  char error_text[CURL_ERROR_SIZE] = {};

  // libcurl keeps this pointer and does not copy the URL handle, so url must live until the final
  // reset. The same holds for the header list, the error buffer and transfer.
  curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are not followed; a 302 reaches the caller with its Location header.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 0L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit_millis(request.connect_timeout));
  // This bounds the whole exchange, connecting included, while the option before it bounds the
  // connect phase alone.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit_millis(request.timeout));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // Both checks are needed: the first tests the certificate chain, the second that the certificate
  // belongs to the host in the URL.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file->c_str());
  if (!options_.use_environment_proxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (request.method == HttpMethod::Post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets the body hold NUL bytes; without it libcurl would measure the text
    // with strlen. POSTFIELDS stores the pointer and makes no copy.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status has to be read before the reset below, which clears the information about the last
  // transfer.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Drops the pointers into this call's locals; connections stay cached.
  curl_easy_reset(curl);

  // A write error together with body_truncated comes from on_body stopping at the limit, so it
  // counts as success with a shortened body. A write error without the flag stays an error.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.response.body_truncated)) {
    transfer.response.status = status;
    return std::move(transfer.response);
  }
  // The buffer may stay empty for some failures, and the general text for the code is used then.
  std::string message = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code);
  return std::unexpected(HttpError{error_kind(code), std::move(message)});
}

bool is_loopback_host(std::string_view host) {
  if (ascii_iequal(host, "localhost")) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr v6{};
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Unknown codes give an empty view, which http_status_text uses to leave out the phrase. The views
// point to literals and stay valid.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// 404 gives "404 Not Found"; a code without a phrase, such as 599, gives "599" with no trailing
// space.
std::string http_status_text(long status) {
  std::string text = std::to_string(status);
  if (const auto phrase = http_reason_phrase(status); !phrase.empty()) {
    text += ' ';
    text += phrase;
  }
  return text;
}

std::string redact_url_password(std::string_view url) {
  const auto authority = find_url_authority(url, 0, /*scheme_optional=*/true);
  if (!authority || !authority->at) return std::string(url);
  const auto colon = url.substr(authority->begin, *authority->at - authority->begin).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  // The offset of the colon is relative to the authority, so begin is added back. In the example
  // begin is 8 and the colon is at 3, so the first 12 characters are kept, colon included.
  std::string out(url.substr(0, authority->begin + colon + 1));
  out += "***";
  out += url.substr(*authority->at);
  return out;
}

}  // namespace halvern_platform
