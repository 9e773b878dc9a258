// halvern/core/adapters/chromium_records.h
//
// The browser's DevTools target list as fixed records, the Chromium adapter's cache
// entry for one page, and the per-page sample the adapter keeps to compute rates.
//
//   auto targets = read_chromium_target_list(body);       // strict, objects only
//   auto pages = make_chromium_page_targets(*targets);    // "page" targets, defaults
//   keep_first_chromium_pages(pages);                      // by title, id; first five
//
// The list is read strictly: of the five keys below, a repeated one, a value that is
// neither a string nor null, or any text after the array but white space fails the
// whole list; other members are skipped whatever they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/record.h"

namespace halvern_core::adapters {

inline constexpr std::size_t kChromiumMaxPages = 5;

// One element of the DevTools list ("/json/list").
struct ChromiumTarget {
  std::optional<std::string> id;
  std::optional<std::string> type;  // "page", "service_worker", "iframe", ...
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> web_socket_debugger_url;
  friend bool operator==(const ChromiumTarget&, const ChromiumTarget&) = default;
};
HALVERN_RECORD(ChromiumTarget,
               none_if_absent("id", &Self::id),
               none_if_absent("type", &Self::type),
               none_if_absent("title", &Self::title),
               none_if_absent("url", &Self::url),
               none_if_absent("webSocketDebuggerUrl", &Self::web_socket_debugger_url));

// One cached page. The five metrics stay 0 until the page's DevTools exchange
// succeeds; the two rates stay 0 until its second successful sample.
struct ChromiumPageTarget {
  std::string id;     // "?" when the target has none
  std::string title;  // "Untitled page" when missing or empty
  std::string url;    // "about:blank" when missing or empty
  std::optional<std::string> web_socket_debugger_url;  // as listed
  std::uint64_t js_heap_used_bytes = 0;   // "JSHeapUsedSize"
  std::uint64_t js_heap_total_bytes = 0;  // "JSHeapTotalSize"
  std::uint64_t dom_nodes = 0;            // "Nodes"
  std::uint64_t documents = 0;            // "Documents"
  std::uint64_t frames = 0;               // "Frames"
  std::uint64_t transfer_bytes_per_sec = 0;  // since the previous sample
  float cpu_percent = 0;  // main-thread task time per wall time since the previous sample; 100 is one CPU
  friend bool operator==(const ChromiumPageTarget&, const ChromiumPageTarget&) = default;
};
HALVERN_RECORD(ChromiumPageTarget,
               required("id", &Self::id),
               required("title", &Self::title),
               required("url", &Self::url),
               none_if_absent("web_socket_debugger_url", &Self::web_socket_debugger_url),
               required("js_heap_used_bytes", &Self::js_heap_used_bytes),
               required("js_heap_total_bytes", &Self::js_heap_total_bytes),
               required("dom_nodes", &Self::dom_nodes),
               required("documents", &Self::documents),
               required("frames", &Self::frames),
               required("transfer_bytes_per_sec", &Self::transfer_bytes_per_sec),
               required("cpu_percent", &Self::cpu_percent));

// The previous sample of one page, under its target id.
struct ChromiumMetricSample {
  std::uint64_t sampled_at_millis = 0;
  double task_duration_seconds = 0;  // cumulative "TaskDuration"
  std::uint64_t transfer_bytes = 0;  // cumulative transfer size of the page's timing entries
  friend bool operator==(const ChromiumMetricSample&, const ChromiumMetricSample&) = default;
};

// The list document; errors are the JSON reader's texts with their position.
[[nodiscard]] std::expected<std::vector<ChromiumTarget>, std::string> read_chromium_target_list(
    std::string_view body);

// One entry per target whose type is exactly "page", in list order, metrics zero.
[[nodiscard]] std::vector<ChromiumPageTarget> make_chromium_page_targets(
    const std::vector<ChromiumTarget>& targets);

// Sorted by title, then id (bytes, ascending), and cut to the first five.
void keep_first_chromium_pages(std::vector<ChromiumPageTarget>& pages);

// Highest cpu_percent first (the floats' total order), ties by title; stable otherwise.
void sort_chromium_pages_by_cpu(std::vector<ChromiumPageTarget>& pages);

// Removes every sample whose id is not in visited.
void prune_chromium_samples(std::map<std::string, ChromiumMetricSample>& samples,
                            const std::set<std::string>& visited);

// Fills the page's two rates from its earlier and its new sample: growth per elapsed
// second (at least 1 ms), a shrinking counter counting as no growth.
void apply_chromium_rates(ChromiumPageTarget& page, const ChromiumMetricSample& previous,
                          const ChromiumMetricSample& current);

// A metric value as a count: negative and NaN give 0, values past 2^64 - 1 stop there,
// the rest is truncated.
[[nodiscard]] std::uint64_t saturating_count(double value);

}  // namespace halvern_core::adapters
