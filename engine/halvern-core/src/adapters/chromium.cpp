#include "halvern/core/adapters/chromium.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "halvern/model/json_value.h"
#include "halvern/platform/http_response.h"
#include "halvern/platform/socket.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_model::Json;
using halvern_platform::equals_ignoring_ascii_case;

namespace {

// A path that can go into the request line as it stands: no white space or control
// characters that would end the line or start a header of its own.
bool is_plain_request_path(std::string_view path) {
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

std::string request_text(std::uint64_t id, std::string_view method, Json params = nullptr) {
  Json request = Json::object();
  request["id"] = id;
  request["method"] = std::string(method);
  if (!params.is_null()) request["params"] = std::move(params);
  return halvern_model::print_json(request);
}

// member of value when value is an object that has it, else null.
const Json& member(const Json& value, std::string_view name) {
  static const Json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(name);
  return found == value.end() ? kNull : *found;
}

const Json* first_metric(const Json& metrics, std::string_view name) {
  if (!metrics.is_array()) return nullptr;
  for (const auto& element : metrics) {
    const Json& n = member(element, "name");
    if (n.is_string() && n.get_ref<const std::string&>() == name) return &element;
  }
  return nullptr;
}

}  // namespace

std::string chromium_enable_request() { return request_text(1, "Performance.enable"); }
std::string chromium_metrics_request() { return request_text(2, "Performance.getMetrics"); }
std::string chromium_evaluate_request() {
  Json params = Json::object();
  params["expression"] = std::string(kChromiumTransferExpression);
  params["returnByValue"] = true;
  return request_text(3, "Runtime.evaluate", std::move(params));
}

std::expected<std::string, std::string> http_get_tcp(const HttpEndpoint& endpoint, std::string_view address) {
  auto stream = halvern_platform::SocketStream::connect_tcp(address, endpoint.port, kChromiumIoLimit);
  if (!stream) return std::unexpected("tcp connect failed: " + stream.error());
  const std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: {}:{}\r\nConnection: close\r\n\r\n",
                                          endpoint.path, endpoint.host, endpoint.port);
  return http_get_body(*stream, "tcp", request, kChromiumIoLimit);
}

std::uint64_t chromium_metric_value(const Json& metrics, std::string_view name) {
  const Json* element = first_metric(metrics, name);
  if (!element) return 0;
  const Json& value = member(*element, "value");
  if (!value.is_number()) return 0;
  return saturating_count(value.get<double>());
}

double chromium_task_duration(const Json& metrics) {
  const Json* element = first_metric(metrics, "TaskDuration");
  if (!element) return 0;
  const Json& value = member(*element, "value");
  return value.is_number() ? value.get<double>() : 0;
}

std::uint64_t chromium_transfer_total(const Json& reply) {
  const Json& value = member(member(member(reply, "result"), "result"), "value");
  return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
}

std::string chromium_evaluate_failed(std::string_view error) {
  return fmt::format("websocket runtime evaluate failed: {}", error);
}

std::expected<ChromiumPageMetrics, std::string> fetch_chromium_metrics(std::string_view websocket_url,
                                                                       const HttpEndpoint& endpoint,
                                                                       std::string_view address,
                                                                       WebSocketClient::Deadline deadline) {
  auto url = parse_websocket_url(websocket_url);
  if (!url) return std::unexpected("invalid websocket url: " + url.error());
  // The list names the URL; only the endpoint the user configured is ever connected to.
  if (!equals_ignoring_ascii_case(url->host, endpoint.host) || url->port != endpoint.port) {
    return std::unexpected(std::string("invalid websocket url: not the configured endpoint"));
  }
  auto socket = WebSocketClient::connect(address, *url, deadline);
  if (!socket) return std::unexpected("websocket connect failed: " + socket.error());

  auto exchange = [&]() -> std::expected<ChromiumPageMetrics, std::string> {
    if (auto sent = socket->send_text(chromium_enable_request(), deadline); !sent) {
      return std::unexpected("websocket enable failed: " + sent.error());
    }
    if (auto reply = read_cdp_response(*socket, 1, deadline); !reply) return std::unexpected(reply.error());

    if (auto sent = socket->send_text(chromium_metrics_request(), deadline); !sent) {
      return std::unexpected("websocket metrics failed: " + sent.error());
    }
    auto metrics_reply = read_cdp_response(*socket, 2, deadline);
    if (!metrics_reply) return std::unexpected(metrics_reply.error());
    const Json metrics = member(member(*metrics_reply, "result"), "metrics");
    if (!metrics.is_array()) return std::unexpected(std::string("cdp response missing metrics array"));

    if (auto sent = socket->send_text(chromium_evaluate_request(), deadline); !sent) {
      return std::unexpected(chromium_evaluate_failed(sent.error()));
    }
    auto evaluate_reply = read_cdp_response(*socket, 3, deadline);
    if (!evaluate_reply) return std::unexpected(evaluate_reply.error());

    ChromiumPageMetrics out;
    out.js_heap_used_bytes = chromium_metric_value(metrics, "JSHeapUsedSize");
    out.js_heap_total_bytes = chromium_metric_value(metrics, "JSHeapTotalSize");
    out.dom_nodes = chromium_metric_value(metrics, "Nodes");
    out.documents = chromium_metric_value(metrics, "Documents");
    out.frames = chromium_metric_value(metrics, "Frames");
    out.task_duration_seconds = chromium_task_duration(metrics);
    out.transfer_bytes = chromium_transfer_total(*evaluate_reply);
    return out;
  };
  auto result = exchange();
  socket->close(deadline);
  return result;
}

void refresh_chromium_cache(const AdapterManager& manager, const ChromiumRefreshLimits& limits) {
  refresh_chromium_cache(*manager.state(), limits);
}

void refresh_chromium_cache(AdapterStateCell& state, const ChromiumRefreshLimits& limits) {
  const std::uint64_t now = halvern_time::now_millis();
  struct Inputs {
    bool skip = false;
    HttpEndpoint endpoint;
    std::string address;
    std::map<std::string, ChromiumMetricSample> samples;
    std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics;
  };
  Inputs inputs = state.with([&](const AdapterState& s) {
    Inputs in;
    in.skip = true;
    const std::uint64_t last = s.chromium_last_attempt_millis;
    if (now < last || now - last < kChromiumRefreshWindowMillis) return in;
    if (!s.chromium_endpoint) return in;
    auto endpoint = parse_http_endpoint(*s.chromium_endpoint);
    if (!endpoint || !is_plain_request_path(endpoint->path)) return in;
    // Never a host off this machine: pages would run our script for whoever answers.
    auto address = local_endpoint_address(endpoint->host);
    if (!address) return in;
    in.skip = false;
    in.endpoint = std::move(*endpoint);
    in.address = std::move(*address);
    in.samples = s.chromium_metric_samples;
    in.diagnostics = s.diagnostics;
    return in;
  });
  if (inputs.skip) return;

  record_refresh_started(inputs.diagnostics, kChromiumRefreshEvents, now);

  auto fail = [&](std::string error) {
    state.with([&](AdapterState& s) {
      s.chromium_last_attempt_millis = now;
      s.chromium_last_error = error;
    });
    record_refresh_failed(inputs.diagnostics, kChromiumRefreshEvents, now, error);
  };

  auto body = http_get_tcp(inputs.endpoint, inputs.address);
  if (!body) return fail(body.error());
  auto targets = read_chromium_target_list(*body);
  if (!targets) return fail("invalid chromium json: " + targets.error());

  const std::uint64_t sampled_at = halvern_time::now_millis();
  const auto started = std::chrono::steady_clock::now();
  std::vector<ChromiumPageTarget> pages = make_chromium_page_targets(*targets);
  keep_first_chromium_pages(pages);

  std::set<std::string> visited;
  for (auto& page : pages) {
    visited.insert(page.id);
    const auto exchange_start = std::chrono::steady_clock::now();
    if (exchange_start - started >= limits.page_budget) break;
    if (!page.web_socket_debugger_url) continue;
    auto metrics = fetch_chromium_metrics(*page.web_socket_debugger_url, inputs.endpoint, inputs.address,
                                          exchange_start + limits.exchange_limit);
    if (!metrics) continue;  // this page keeps zero metrics; the others go on
    page.js_heap_used_bytes = metrics->js_heap_used_bytes;
    page.js_heap_total_bytes = metrics->js_heap_total_bytes;
    page.dom_nodes = metrics->dom_nodes;
    page.documents = metrics->documents;
    page.frames = metrics->frames;
    const ChromiumMetricSample sample{sampled_at, metrics->task_duration_seconds, metrics->transfer_bytes};
    if (auto [at, inserted] = inputs.samples.try_emplace(page.id, sample); !inserted) {
      apply_chromium_rates(page, at->second, sample);
      at->second = sample;
    }
  }
  prune_chromium_samples(inputs.samples, visited);
  sort_chromium_pages_by_cpu(pages);

  const std::uint64_t count = pages.size();
  state.with([&](AdapterState& s) {
    s.chromium_metric_samples = std::move(inputs.samples);
    s.chromium_targets = std::move(pages);
    s.chromium_last_attempt_millis = now;
    s.chromium_last_success_millis = now;
    s.chromium_last_error.reset();
  });
  record_refresh_succeeded(inputs.diagnostics, kChromiumRefreshEvents, now, count);
}

}  // namespace halvern_core::adapters
