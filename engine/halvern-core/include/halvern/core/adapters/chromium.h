// halvern/core/adapters/chromium.h
//
// The Chromium adapter: a browser started with remote debugging on a local port
// ("--remote-debugging-port=9222") and the list endpoint configured
// ("http://127.0.0.1:9222/json/list", or HALVERN_CHROMIUM_ENDPOINT) gives page-level
// context: each open tab's JavaScript heap, DOM size, frames, CPU share and network rate.
//
//   refresh_chromium_cache(manager);   // at most once per 10 s; outcomes go to the state
//
// The list is read over plain HTTP/1.1 on TCP; then, for at most five pages and until
// 750 ms have passed since the list was read, three DevTools requests go over each
// page's WebSocket. The endpoint must be on this machine ("localhost" or 127.0.0.0/8),
// its path free of white space and control characters, and a page's debugger URL must
// name the endpoint's own host and port; anything else is never connected to.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "halvern/core/adapters/chromium_records.h"
#include "halvern/core/adapters/chromium_websocket.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/state.h"
#include "halvern/model/json_document.h"

namespace halvern_core::adapters {

inline constexpr std::uint64_t kChromiumRefreshWindowMillis = 10000;
inline constexpr std::chrono::milliseconds kChromiumIoLimit{300};       // list connect, read, write
inline constexpr std::chrono::milliseconds kChromiumPageBudget{750};    // no new page after this
inline constexpr std::chrono::milliseconds kChromiumExchangeLimit{500};  // one page, whole exchange

// Sums the transfer sizes of the page's navigation and resource timing entries.
inline constexpr std::string_view kChromiumTransferExpression =
    "(()=>{const kinds=['navigation','resource'];let total=0;for(const kind of kinds){for(const entry of "
    "performance.getEntriesByType(kind)){total += entry.transferSize || entry.encodedBodySize || "
    "entry.decodedBodySize || 0;}}return Math.round(total);})()";

// The three requests, compact with their members in name order.
[[nodiscard]] std::string chromium_enable_request();
[[nodiscard]] std::string chromium_metrics_request();
[[nodiscard]] std::string chromium_evaluate_request();

// GET endpoint.path from address:endpoint.port with "Host: <host>:<port>"; the body up
// to where its framing ends (the browser keeps the connection open after it), which
// must be UTF-8. Errors: "tcp connect failed: ...", "tcp read timeout failed: ...",
// "tcp write timeout failed: ...", "tcp write failed: ...", "read failed: ..." and
// "http response missing header terminator". Connect, read and write are limited to
// 300 ms each.
[[nodiscard]] std::expected<std::string, std::string> http_get_tcp(const HttpEndpoint& endpoint,
                                                                   std::string_view address);

// What one page's exchange measured.
struct ChromiumPageMetrics {
  std::uint64_t js_heap_used_bytes = 0;
  std::uint64_t js_heap_total_bytes = 0;
  std::uint64_t dom_nodes = 0;
  std::uint64_t documents = 0;
  std::uint64_t frames = 0;
  double task_duration_seconds = 0;
  std::uint64_t transfer_bytes = 0;
  friend bool operator==(const ChromiumPageMetrics&, const ChromiumPageMetrics&) = default;
};

// The "value" of the first element of metrics named name, as a count (saturating_count);
// 0 when metrics is not an array, no element has that name or its value is no number.
[[nodiscard]] std::uint64_t chromium_metric_value(const halvern_model::Json& metrics, std::string_view name);
// The first "TaskDuration" value in seconds; 0 when missing or not a number.
[[nodiscard]] double chromium_task_duration(const halvern_model::Json& metrics);
// result.result.value of the evaluate reply when a non-negative integer, else 0.
[[nodiscard]] std::uint64_t chromium_transfer_total(const halvern_model::Json& reply);
// "websocket runtime evaluate failed: " + error.
[[nodiscard]] std::string chromium_evaluate_failed(std::string_view error);

// One page's DevTools exchange, finished by deadline. websocket_url must name
// endpoint's host and port ("invalid websocket url: not the configured endpoint"
// otherwise, before any connection); the connection goes to address.
[[nodiscard]] std::expected<ChromiumPageMetrics, std::string> fetch_chromium_metrics(
    std::string_view websocket_url, const HttpEndpoint& endpoint, std::string_view address,
    WebSocketClient::Deadline deadline);

// The refresh's time limits for the page exchanges; the defaults are the adapter's.
struct ChromiumRefreshLimits {
  std::chrono::milliseconds page_budget = kChromiumPageBudget;
  std::chrono::milliseconds exchange_limit = kChromiumExchangeLimit;
};

// One refresh of the Chromium page cache; every outcome goes to the state and to events.
void refresh_chromium_cache(AdapterStateCell& state, const ChromiumRefreshLimits& limits = {});
void refresh_chromium_cache(const AdapterManager& manager, const ChromiumRefreshLimits& limits = {});

}  // namespace halvern_core::adapters
