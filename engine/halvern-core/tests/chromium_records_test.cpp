// The DevTools list reader, the page entries made from it, the kept five, the CPU
// order, sample pruning, the rates, the debugger URL parser and the metric lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "halvern/core/adapters/chromium.h"
#include "halvern/core/adapters/chromium_records.h"
#include "halvern/core/adapters/chromium_websocket.h"

// Cases name only the fields they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace halvern_core::adapters {
namespace {

using halvern_model::Json;

TEST(ChromiumTargetList, ReadsStrictly) {
  const struct {
    const char* why;
    const char* body;
    bool ok;
  } cases[] = {
      {"full element, other members skipped",
       R"([{"description":"","devtoolsFrontendUrl":"/x","id":"A","parentId":{"deep":[1,2]},"title":"t","type":"page","url":"http://x/","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/A"}])",
       true},
      {"empty list", "[]", true},
      {"trailing white space", "[{}] \t\r\n", true},
      {"null members are absent", R"([{"id":null,"title":null}])", true},
      {"repeated other key", R"([{"faviconUrl":"a","faviconUrl":"b"}])", true},
      {"repeated id", R"([{"id":"a","id":"b"}])", false},
      {"repeated webSocketDebuggerUrl", R"([{"webSocketDebuggerUrl":"a","webSocketDebuggerUrl":"b"}])", false},
      {"title a number", R"([{"type":"page","title":"ok"},{"type":"page","title":7}])", false},
      {"trailing text", "[] x", false},
      {"not an array", R"({"id":"a"})", false},
      {"element an array", R"([["a","page"]])", false},
      {"element a string", R"(["page"])", false},
      {"cut short", R"([{"id":"a")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto list = read_chromium_target_list(c.body);
    EXPECT_EQ(list.has_value(), c.ok) << (list ? std::string("ok") : list.error());
  }
  const auto list = read_chromium_target_list(cases[0].body);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front(), (ChromiumTarget{"A", "page", "t", "http://x/", "ws://127.0.0.1:9222/devtools/page/A"}));
}

TEST(ChromiumPageEntries, KeepPagesWithDefaults) {
  const std::vector<ChromiumTarget> targets = {
      {"sw", "service_worker", "worker", "http://a/sw.js", std::nullopt},
      {"p1", "page", std::nullopt, "", "ws://h:1/p1"},
      {std::nullopt, "page", "", std::nullopt, std::nullopt},
      {"", "page", "Empty id", "http://b/", std::nullopt},
      {"cap", "Page", "capital", "http://c/", std::nullopt},
      {"none", std::nullopt, "no type", "http://d/", std::nullopt},
      {"if", "iframe", "frame", "http://e/", std::nullopt},
  };
  const auto pages = make_chromium_page_targets(targets);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], (ChromiumPageTarget{.id = "p1", .title = "Untitled page", .url = "about:blank",
                                          .web_socket_debugger_url = "ws://h:1/p1"}));
  EXPECT_EQ(pages[1], (ChromiumPageTarget{.id = "?", .title = "Untitled page", .url = "about:blank"}));
  EXPECT_EQ(pages[2], (ChromiumPageTarget{.id = "", .title = "Empty id", .url = "http://b/"}));
}

TEST(ChromiumPageEntries, KeepsFiveByTitleThenIdAndSortsByCpu) {
  std::vector<ChromiumPageTarget> pages;
  for (const char* title : {"g", "f", "e", "d", "c", "b", "a"}) pages.push_back({.id = title, .title = title});
  pages.push_back({.id = "0", .title = "b"});  // same title as "b": the smaller id first
  keep_first_chromium_pages(pages);
  std::vector<std::string> kept;
  for (const auto& p : pages) kept.push_back(p.title + "/" + p.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"a/a", "b/0", "b/b", "c/c", "d/d"}));

  std::vector<ChromiumPageTarget> by_cpu = {
      {.id = "1", .title = "z", .cpu_percent = 1.0f},
      {.id = "2", .title = "b", .cpu_percent = 50.0f},
      {.id = "3", .title = "a", .cpu_percent = 1.0f},
      {.id = "4", .title = "n", .cpu_percent = std::numeric_limits<float>::quiet_NaN()},
      {.id = "5", .title = "m", .cpu_percent = 0.0f},
      {.id = "6", .title = "k", .cpu_percent = -0.0f},
  };
  sort_chromium_pages_by_cpu(by_cpu);
  std::vector<std::string> order;
  for (const auto& p : by_cpu) order.push_back(p.id);
  // Total order: NaN above every number, +0 above -0.
  EXPECT_EQ(order, (std::vector<std::string>{"4", "2", "3", "1", "5", "6"}));
}

TEST(ChromiumSamples, PruneKeepsVisitedOnly) {
  std::map<std::string, ChromiumMetricSample> samples = {{"a", {1, 0, 0}}, {"b", {2, 0, 0}}, {"c", {3, 0, 0}}};
  prune_chromium_samples(samples, {"a", "c", "new"});
  EXPECT_EQ(samples.size(), 2u);
  EXPECT_TRUE(samples.contains("a") && samples.contains("c"));
  prune_chromium_samples(samples, {});
  EXPECT_TRUE(samples.empty());
}

TEST(ChromiumSamples, Rates) {
  const struct {
    const char* why;
    ChromiumMetricSample before, after;
    float cpu;
    std::uint64_t bytes_per_sec;
  } cases[] = {
      {"0.5 s of tasks over 2000 ms", {1000, 1.0, 100}, {3000, 1.5, 4100}, 25.0f, 2000},
      {"task time went down (reload)", {1000, 9.0, 5000}, {3000, 1.0, 100}, 0.0f, 0},
      {"no time passed counts as 1 ms", {1000, 0.0, 0}, {1000, 0.001, 10}, 100.0f, 10000},
      {"clock went back counts as 1 ms", {5000, 0.0, 0}, {1000, 0.0, 1}, 0.0f, 1000},
      {"huge growth saturates", {0, 0.0, 0}, {0, 1e300, std::numeric_limits<std::uint64_t>::max()},
       std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ChromiumPageTarget page;
    apply_chromium_rates(page, c.before, c.after);
    EXPECT_FLOAT_EQ(page.cpu_percent, c.cpu);
    EXPECT_EQ(page.transfer_bytes_per_sec, c.bytes_per_sec);
  }
}

TEST(ChromiumSamples, SaturatingCount) {
  EXPECT_EQ(saturating_count(-5.0), 0u);
  EXPECT_EQ(saturating_count(std::nan("")), 0u);
  EXPECT_EQ(saturating_count(12.9), 12u);
  EXPECT_EQ(saturating_count(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_count(std::numeric_limits<double>::infinity()), std::numeric_limits<std::uint64_t>::max());
}

TEST(ChromiumWebSocketUrl, ParsesStrictly) {
  const auto ok = parse_websocket_url("ws://127.0.0.1:9222/devtools/page/AB12?x=1");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (WebSocketUrl{"127.0.0.1", 9222, "/devtools/page/AB12?x=1"}));
  for (const char* bad : {"wss://127.0.0.1:9222/p", "WS://127.0.0.1:9222/p", "http://127.0.0.1:9222/p",
                          "ws://127.0.0.1/p", "ws://127.0.0.1:9222", "ws://:9222/p", "ws://u@127.0.0.1:9222/p",
                          "ws://127.0.0.1:0/p", "ws://127.0.0.1:65536/p", "ws://127.0.0.1:+80/p",
                          "ws://[::1]:9222/p", "ws://127.0.0.1:9222/p q", "ws://127.0.0.1:9222/p\r\nX: y",
                          "ws://127.0.0.1:9222/p#f", ""}) {
    EXPECT_FALSE(parse_websocket_url(bad)) << bad;
  }
}

TEST(ChromiumMetrics, LookupsAndRequests) {
  const Json metrics = Json::parse(R"([
    {"name":"Nodes","value":"12"},
    {"name":"Nodes","value":40},
    {"name":"JSHeapUsedSize","value":-3},
    {"name":"JSHeapTotalSize","value":1048576.75},
    {"name":"Frames","value":1e30},
    {"value":5},
    "junk",
    {"name":"TaskDuration","value":1.25},
    {"name":"TaskDuration","value":9}
  ])");
  // The first element of a name decides, even when its value is not a number.
  EXPECT_EQ(chromium_metric_value(metrics, "Nodes"), 0u);
  EXPECT_EQ(chromium_metric_value(metrics, "JSHeapUsedSize"), 0u);
  EXPECT_EQ(chromium_metric_value(metrics, "JSHeapTotalSize"), 1048576u);
  EXPECT_EQ(chromium_metric_value(metrics, "Frames"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(chromium_metric_value(metrics, "Documents"), 0u);
  EXPECT_EQ(chromium_metric_value(Json::object(), "Nodes"), 0u);
  EXPECT_DOUBLE_EQ(chromium_task_duration(metrics), 1.25);
  EXPECT_DOUBLE_EQ(chromium_task_duration(Json::array()), 0.0);

  EXPECT_EQ(chromium_transfer_total(Json::parse(R"({"id":3,"result":{"result":{"type":"number","value":4096}}})")),
            4096u);
  for (const char* reply : {R"({"id":3,"result":{"result":{"value":-1}}})", R"({"id":3,"result":{"result":{"value":1.5}}})",
                            R"({"id":3,"result":{"result":{"value":"7"}}})", R"({"id":3,"error":{"code":-32000}})"}) {
    EXPECT_EQ(chromium_transfer_total(Json::parse(reply)), 0u) << reply;
  }

  EXPECT_EQ(chromium_enable_request(), R"({"id":1,"method":"Performance.enable"})");
  EXPECT_EQ(chromium_metrics_request(), R"({"id":2,"method":"Performance.getMetrics"})");
  EXPECT_EQ(chromium_evaluate_request(),
            R"js({"id":3,"method":"Runtime.evaluate","params":{"expression":"(()=>{const kinds=['navigation','resource'];let total=0;for(const kind of kinds){for(const entry of performance.getEntriesByType(kind)){total += entry.transferSize || entry.encodedBodySize || entry.decodedBodySize || 0;}}return Math.round(total);})()","returnByValue":true}})js");
  EXPECT_EQ(chromium_evaluate_failed("boom"), "websocket runtime evaluate failed: boom");
}

}  // namespace
}  // namespace halvern_core::adapters
