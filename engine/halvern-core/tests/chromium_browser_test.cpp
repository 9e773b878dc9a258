// The Chromium adapter against a real headless browser started by the test, on a fresh
// profile, with its debugging port picked by the browser, opening pages that a loopback
// page server serves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "halvern/core/adapters/chromium.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/http_response.h"
#include "halvern/platform/socket.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {
namespace {

using halvern_platform::testing::LoopbackHttpServer;
using halvern_platform::testing::RecordedRequest;
using halvern_platform::testing::ScriptedResponse;
using halvern_platform::testing::TempTree;
using namespace std::chrono_literals;

constexpr std::uint64_t kBrowserStart = 1'700'000'000'000;
constexpr const char* kBrowser = "/usr/bin/chromium";

constexpr const char* kPlainPage =
    "<!doctype html><html><head><title>Plain page</title></head><body><p>plain</p></body></html>";

// A few thousand DOM nodes, then a small resource every 200 ms.
constexpr const char* kBusyPage = R"(<!doctype html><html><head><title>loading</title></head><body>
<div id="root"></div>
<script>
const root = document.getElementById('root');
for (let i = 0; i < 3000; i++) { const d = document.createElement('div'); d.textContent = 'row ' + i; root.appendChild(d); }
let n = 0;
setInterval(() => { fetch('/resource?n=' + (n++), {cache: 'no-store'}).then(r => r.text()); }, 200);
document.title = 'Busy page';
</script></body></html>)";

ScriptedResponse answer(const RecordedRequest& request) {
  const auto path = request.path();
  ScriptedResponse r;
  if (path == "/plain") {
    r = ScriptedResponse::with_body(kPlainPage, "text/html; charset=utf-8");
  } else if (path == "/busy") {
    r = ScriptedResponse::with_body(kBusyPage, "text/html; charset=utf-8");
  } else if (path == "/resource") {
    r = ScriptedResponse::with_body(std::string(4096, 'x'), "text/plain");
    r.headers.push_back({"Cache-Control", "no-store"});
  } else {
    r = ScriptedResponse::with_status(404);
  }
  return r;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// One headless browser in a process group of its own, killed with its group at the end.
class HeadlessChromium {
 public:
  HeadlessChromium(const std::string& profile, const std::string& log, const std::vector<std::string>& urls)
      : browser_({.argv = arguments(profile, urls), .log = log}) {}
  ~HeadlessChromium() { browser_.end(0ms); }
  [[nodiscard]] bool running() { return !browser_.wait_for(0ms); }

 private:
  static std::vector<std::string> arguments(const std::string& profile, const std::vector<std::string>& urls) {
    std::vector<std::string> args = {kBrowser,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--remote-debugging-port=0",
                                     "--user-data-dir=" + profile};
    args.insert(args.end(), urls.begin(), urls.end());
    return args;
  }

  halvern_platform::testing::ChildGroup browser_;
};

class ChromiumBrowser : public ::testing::Test {
 protected:
  ChromiumBrowser() : use_clock_(clock_) { clock_.set_realtime(std::chrono::milliseconds(kBrowserStart)); }

  // The debugging port once the browser wrote it to its profile; none when it gave up.
  std::optional<std::uint16_t> wait_for_port(HeadlessChromium& browser, const std::string& file) {
    for (int i = 0; i < 1200 && browser.running(); ++i) {
      const std::string text = read_file(file);
      if (const auto newline = text.find('\n'); newline != std::string::npos && newline > 0) {
        return static_cast<std::uint16_t>(std::stoi(text.substr(0, newline)));
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // Opens one more tab; headless takes a single page on its command line.
  static void open_tab(std::uint16_t port, const std::string& url) {
    auto stream = halvern_platform::SocketStream::connect_tcp("127.0.0.1", port, 5s);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE(stream->set_read_timeout(30s));
    ASSERT_TRUE(stream->write_all(fmt::format("PUT /json/new?{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", url, port)));
    auto response = halvern_platform::read_http_response(*stream, halvern_platform::kMaxHttpResponseBytes);
    ASSERT_TRUE(response) << response.error();
    ASSERT_EQ(response->status, 200) << response->body;
  }

  // Waits until both pages are listed with the titles their documents set.
  bool wait_for_pages(const HttpEndpoint& endpoint) {
    for (int i = 0; i < 1200; ++i) {
      if (auto body = http_get_tcp(endpoint, "127.0.0.1")) {
        if (auto targets = read_chromium_target_list(*body)) {
          int seen = 0;
          for (const auto& t : *targets) {
            if (t.type == "page" && (t.title == "Plain page" || t.title == "Busy page")) ++seen;
          }
          if (seen == 2) return true;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Refreshes every 10 s of the test clock until ready(busy page) holds, at most tries times.
  template <class Ready>
  std::optional<ChromiumPageTarget> refresh_until(Ready ready, int tries, std::chrono::milliseconds pause) {
    for (int i = 0; i < tries; ++i) {
      clock_.advance(std::chrono::milliseconds(kChromiumRefreshWindowMillis));
      // The adapter's own limits: the browser must answer within them.
      refresh_chromium_cache(manager_);
      const auto s = manager_.state()->snapshot();
      EXPECT_FALSE(s.chromium_last_error) << s.chromium_last_error.value_or("");
      for (const auto& p : s.chromium_targets) {
        if (p.title == "Busy page" && ready(p)) return p;
      }
      std::this_thread::sleep_for(pause);
    }
    return std::nullopt;
  }

  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_;
  AdapterManager manager_;
};

TEST_F(ChromiumBrowser, CachesPagesWithMetricsAndRates) {
  struct stat info {};
  ASSERT_EQ(::stat(kBrowser, &info), 0) << kBrowser << " is missing: install the Debian package chromium";

  auto pages = LoopbackHttpServer::start();
  ASSERT_TRUE(pages) << pages.error();
  pages->set_handler(answer);

  TempTree tree;
  const std::string profile = tree.path() + "/profile";
  const std::string log = tree.path() + "/chromium.log";
  HeadlessChromium browser(profile, log, {pages->url("/plain")});
  const auto port = wait_for_port(browser, profile + "/DevToolsActivePort");
  ASSERT_TRUE(port) << "no DevToolsActivePort; browser log:\n" << read_file(log);
  const HttpEndpoint endpoint{"127.0.0.1", *port, "/json/list"};
  open_tab(*port, pages->url("/busy"));
  ASSERT_TRUE(wait_for_pages(endpoint)) << "pages never loaded; browser log:\n" << read_file(log);

  manager_.configure_chromium_endpoint(fmt::format("http://127.0.0.1:{}/json/list", *port));
  const auto measured = refresh_until(
      [](const ChromiumPageTarget& p) {
        return p.js_heap_used_bytes > 0 && p.dom_nodes > 0 && p.documents > 0 && p.frames > 0;
      },
      20, 200ms);
  ASSERT_TRUE(measured) << "busy page never measured";
  EXPECT_GE(measured->dom_nodes, 3000u);
  EXPECT_GE(measured->js_heap_total_bytes, measured->js_heap_used_bytes);
  EXPECT_TRUE(measured->web_socket_debugger_url &&
              measured->web_socket_debugger_url->starts_with(fmt::format("ws://127.0.0.1:{}/", *port)));
  const auto s = manager_.state()->snapshot();
  EXPECT_EQ(s.chromium_targets.size(), 2u);
  for (const auto& p : s.chromium_targets) {
    if (p.title == "Plain page") {
      EXPECT_EQ(p.url, pages->url("/plain"));
      EXPECT_GT(p.dom_nodes, 0u);
    }
  }

  // Once the busy page has fetched more (every 200 ms), its transfer rate shows.
  const auto rated =
      refresh_until([](const ChromiumPageTarget& p) { return p.transfer_bytes_per_sec > 0; }, 50, 200ms);
  ASSERT_TRUE(rated) << "no transfer rate";
  EXPECT_GT(rated->transfer_bytes_per_sec, 0u);
}

}  // namespace
}  // namespace halvern_core::adapters
