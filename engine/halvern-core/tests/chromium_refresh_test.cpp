// The Chromium cache refresh against a fake DevTools server on a loopback port: the
// list over HTTP (held open after its body, as the browser does) and each page's
// WebSocket on the same port, scripted per page for what a real browser will not do.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "halvern/core/adapters/chromium.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/model/json_value.h"
#include "halvern/platform/clock.h"
#include "halvern/time/time.h"

// Cases name only the fields they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace halvern_core::adapters {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using halvern_model::Json;
using namespace std::chrono_literals;

// Drives the Chromium refresh end to end over real loopback sockets while the realtime clock is
// set by hand. A case stores a page list and per-page scripts in the fake server, calls
// refresh_at, then checks the manager's snapshot, the recorded events and what the server was
// sent. One server thread accepts; each connection gets its own thread, which reads one request
// and either sends the stored list bytes or upgrades and answers calls from that page's script.
// Server state is shared under one mutex, and a list or script has to be set before the refresh
// that should see it.
constexpr std::uint64_t kRefreshStart = 1'700'000'000'000;

// Takes doubles so that a case can send negative or fractional counts. Timestamp is the same in
// every reply, so the rates the cases expect come from the manual clock, not from this entry.
Json metrics_json(double heap_used, double heap_total, double nodes, double documents, double frames,
                  double task_seconds) {
  return Json::array({
      {{"name", "Timestamp"}, {"value", 1234.5}},
      {{"name", "Documents"}, {"value", documents}},
      {{"name", "Frames"}, {"value", frames}},
      {{"name", "Nodes"}, {"value", nodes}},
      {{"name", "JSHeapUsedSize"}, {"value", heap_used}},
      {{"name", "JSHeapTotalSize"}, {"value", heap_total}},
      {{"name", "TaskDuration"}, {"value", task_seconds}},
  });
}

// How one page answers over its WebSocket.
struct PageScript {
  // Applied to each message a page receives, in serve_page. Answer and MetricsNotArray both take
  // the normal reply path and differ in the metrics value alone. SingleExchangeErrorTexts builds
  // page ids from the numeric values, so CloseBeforeReply is "p1" and Huge is "p5".
  enum class Mode { Answer, CloseBeforeReply, InvalidPayload, MetricsNotArray, Silent, Huge };
  Mode mode = Mode::Answer;
  // Before each reply: an event, a reply to another id, a binary message and a ping;
  // the reply itself then comes in three fragments.
  bool noise = false;
  // The failing-pages case relies on this default: its unscripted page "a" is expected to report
  // 30 nodes.
  Json metrics = metrics_json(1000, 2000, 30, 2, 1, 0);
  std::uint64_t transfer = 0;
};

// Cases fill this by position, as in {"t5", "e", std::nullopt, true}, so the field order matters.
struct ListedPage {
  std::string id;
  std::string title;
  std::optional<std::string> debugger_url;  // default: this server's own URL for the id
  // Wins over debugger_url: the key is then left out of the listed target altogether.
  bool no_debugger_url = false;
};

// Serves "/json/list" (or whatever it is asked for) and WebSocket upgrades on one port.
class FakeDevTools {
 public:
  FakeDevTools() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below reads back
    // which. Several servers can therefore live at once.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 64), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Lets the destructor wake the accept thread, which otherwise waits in poll with no timeout.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because accept_loop uses listener_ and stop_fd_ straight away.
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~FakeDevTools() {
    {
      // The lock covers the flag and the sweep together: a connection is either in open_fds_ and
      // shut down here, or accept_loop sees stopped_ and closes it. It must be released before the
      // joins, since serve takes the same mutex on its way out.
      std::lock_guard lock(mutex_);
      stopped_ = true;
      // Shutdown makes a worker's blocked read return. The descriptor itself is still closed by
      // the worker that owns it.
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    // The accept thread goes first: it is the one that adds to workers_, so after this join the
    // vector can be walked without the lock.
    accept_thread_.join();
    for (auto& t : workers_) t.join();
    ::close(listener_);
    ::close(stop_fd_);
  }

  std::uint16_t port() const { return port_; }
  std::string endpoint(std::string_view path = "/json/list") const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  std::string page_url(std::string_view id) const {
    return fmt::format("ws://127.0.0.1:{}/devtools/page/{}", port_, id);
  }

  // Builds the body as a JSON array and hands it over as a complete response whose Content-Length
  // matches. extra_targets is raw JSON text, for targets that are not pages.
  void list(std::vector<ListedPage> pages, std::string extra_targets = "") {
    Json array = Json::array();
    for (const auto& p : pages) {
      Json t = {{"description", ""}, {"devtoolsFrontendUrl", "/devtools/inspector.html"},
                {"id", p.id}, {"title", p.title}, {"type", "page"}, {"url", "http://127.0.0.1/" + p.id}};
      if (!p.no_debugger_url) t["webSocketDebuggerUrl"] = p.debugger_url.value_or(page_url(p.id));
      array.push_back(t);
    }
    std::string body = halvern_model::print_json(array);
    // Inserts just before the closing bracket. With no pages "[]" becomes "[X]", with pages "[A]"
    // becomes "[A,X]".
    if (!extra_targets.empty()) body.insert(body.size() - 1, (pages.empty() ? "" : ",") + extra_targets);
    set_list_response(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n"
                                  "Content-Length: {}\r\n\r\n{}",
                                  body.size(), body));
  }
  // The bytes are sent exactly as given, so a case can send a header block that never ends or a
  // body that is not JSON.
  void set_list_response(std::string raw) {
    std::lock_guard lock(mutex_);
    list_response_ = std::move(raw);
  }
  // WebSocket handshakes then get the stored list response too, which is how a case answers an
  // upgrade with a redirect.
  void answer_upgrades_with_list() {
    std::lock_guard lock(mutex_);
    upgrades_get_list_ = true;
  }
  void close_after_list() {
    std::lock_guard lock(mutex_);
    hold_open_ = false;
  }
  // serve_page copies the script when the page connects, so a later change affects new connections
  // and not one already open.
  void script(const std::string& id, PageScript s) {
    std::lock_guard lock(mutex_);
    scripts_[id] = std::move(s);
  }

  // Requests in arrival order: "GET <target>" lines with their Host, and per page the
  // methods it was sent.
  std::vector<std::string> list_requests() const {
    std::lock_guard lock(mutex_);
    return list_requests_;
  }
  // A page that was never sent a call gives an empty vector, which is how cases check that it was
  // left alone.
  std::vector<std::string> methods(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = methods_.find(id);
    return found == methods_.end() ? std::vector<std::string>{} : found->second;
  }
  // Counts every connection taken on, whether it asks for the list or for a page.
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // Checked before the listener, so a pending connection does not delay shutdown.
      if (fds[1].revents) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      if (stopped_) {
        ::close(fd);
        return;
      }
      ++connections_;
      open_fds_.push_back(fd);
      // Added under the lock together with the entry in open_fds_, so the worker cannot remove its
      // descriptor before it has been recorded.
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    asio::io_context io;
    // The socket takes over the descriptor, so it is closed through this object from here on.
    tcp::socket socket(io, tcp::v4(), fd);
    try {
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request);
      // Copied out under the lock, which is released before any network call; a slow client
      // therefore never holds up the accept thread or the case's own queries.
      bool upgrades_get_list = false;
      {
        std::lock_guard lock(mutex_);
        upgrades_get_list = upgrades_get_list_;
      }
      if (websocket::is_upgrade(request) && !upgrades_get_list) {
        serve_page(socket, request);
      } else {
        std::string response;
        bool hold_open = true;
        {
          std::lock_guard lock(mutex_);
          // Recorded before the response is written, so a client that has its list finds the
          // request already here.
          list_requests_.push_back(fmt::format("GET {} Host: {} Connection: {}", std::string(request.target()),
                                               std::string(request[http::field::host]),
                                               std::string(request[http::field::connection])));
          response = list_response_;
          hold_open = hold_open_;
        }
        asio::write(socket, asio::buffer(response));
        // Like the browser: the connection stays open after the body until the client leaves.
        if (hold_open) {
          char byte;
          boost::system::error_code ec;
          // Blocks until the client closes or the destructor shuts the socket down. The error_code
          // form is used because either ending is normal here.
          asio::read(socket, asio::buffer(&byte, 1), ec);
        }
      }
    } catch (const std::exception&) {
    }
    // Removing the descriptor and closing it happen under one lock. Otherwise its number could be
    // reused after the close and the destructor would shut down an unrelated descriptor.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    boost::system::error_code ignored;
    socket.close(ignored);
  }

  void serve_page(tcp::socket& socket, const http::request<http::string_body>& request) {
    const std::string target(request.target());
    // The id is whatever follows the last slash: "/devtools/page/A1" gives "A1".
    const std::string id = target.substr(target.rfind('/') + 1);
    PageScript s;
    {
      std::lock_guard lock(mutex_);
      // A page without a script keeps the defaults and answers normally.
      if (auto found = scripts_.find(id); found != scripts_.end()) s = found->second;
      origins_[id] = std::string(request[http::field::origin]);
    }
    websocket::stream<tcp::socket&> ws(socket);
    // The handshake request has already been read from the socket by serve, so it is passed in; a
    // plain accept would wait for a second one.
    ws.accept(request);
    // One call per round. The loop ends by the return below or when a read or write throws because
    // the peer has gone, which serve catches.
    for (;;) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      const Json call = Json::parse(beast::buffers_to_string(buffer.data()));
      const std::uint64_t call_id = call.at("id").get<std::uint64_t>();
      const std::string method = call.at("method").get<std::string>();
      {
        std::lock_guard lock(mutex_);
        // Recorded before the mode is looked at, so calls to a silent or closing page show up in
        // methods() as well.
        methods_[id].push_back(method);
        if (method == "Runtime.evaluate") evaluations_.push_back(halvern_model::print_json(call));
      }
      // Selects text each time, because the message type stays set on the stream and the noise
      // below switches it to binary.
      auto send = [&](const Json& j) {
        ws.text(true);
        ws.write(asio::buffer(halvern_model::print_json(j)));
      };
      switch (s.mode) {
        case PageScript::Mode::CloseBeforeReply:
          ws.close(websocket::close_code::going_away);
          return;
        case PageScript::Mode::InvalidPayload:
          ws.text(true);
          // Truncated JSON: the object never closes, so parsing fails whatever the id is.
          ws.write(asio::buffer(std::string("{\"id\":1,")));
          continue;
        case PageScript::Mode::Silent:
          // Reads on without answering, so the client's own deadline has to end the exchange.
          continue;
        case PageScript::Mode::Huge:
          ws.text(true);
          // One byte above the limit, the smallest message that must be refused.
          ws.write(asio::buffer(std::string(kWebSocketMessageMax + 1, ' ')));
          continue;
        default:
          break;
      }
      if (s.noise) {
        send({{"method", "Performance.metrics"}, {"params", {{"metrics", Json::array()}, {"title", "x"}}}});
        // Ids the client did not ask for. For call 2 these are 102 and -1, and the client has to
        // skip both and keep waiting.
        send({{"id", call_id + 100}, {"result", Json::object()}});
        send({{"id", -1}, {"result", Json::object()}});
        ws.binary(true);
        // Carries the right id but no result, and arrives as binary. A client that took it for the
        // reply would lose the real one.
        const std::string binary = fmt::format(R"({{"id":{}}})", call_id);
        ws.write(asio::buffer(binary));
        ws.ping({});
      }
      Json result = Json::object();
      if (method == "Performance.getMetrics") {
        // The key is present but holds an object, so this tests the type check and not a lookup
        // that finds nothing.
        result = s.mode == PageScript::Mode::MetricsNotArray ? Json{{"metrics", Json::object()}}
                                                             : Json{{"metrics", s.metrics}};
      } else if (method == "Runtime.evaluate") {
        result = {{"result", {{"type", "number"}, {"value", s.transfer}, {"description", "n"}}}};
      }
      const std::string reply = halvern_model::print_json(Json{{"id", call_id}, {"result", result}});
      if (!s.noise) {
        send(Json::parse(reply));
        continue;
      }
      // Needed because the binary noise message changed the type; the fragments have to go out as
      // text.
      ws.text(true);
      // The last fragment takes the remainder: 32 bytes go out as 10, 10 and 12. The true in the
      // third write marks the end of the message.
      const std::size_t third = reply.size() / 3;
      ws.write_some(false, asio::buffer(reply.substr(0, third)));
      ws.write_some(false, asio::buffer(reply.substr(third, third)));
      ws.write_some(true, asio::buffer(reply.substr(2 * third)));
    }
  }

  int listener_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;
  // Guards the server state below that both the worker threads and the case touch. Mutable so that
  // the const queries can lock it.
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
  bool stopped_ = false;
  bool upgrades_get_list_ = false;
  bool hold_open_ = true;
  std::size_t connections_ = 0;
  // A valid empty list, served until a case sets another.
  std::string list_response_ = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]";
  std::map<std::string, PageScript> scripts_;
  std::vector<std::string> list_requests_;
  std::map<std::string, std::vector<std::string>> methods_;

 public:
  // Origin header per page (empty when none was sent) and the evaluate requests as sent.
  std::map<std::string, std::string> origins_;
  std::vector<std::string> evaluations_;
};

// Points a manager at a fresh server for each case. Members are destroyed in reverse order, so the
// server stops its threads first, and use_clock_ goes before the clock_ it was built from.
class ChromiumRefresh : public ::testing::Test {
 protected:
  ChromiumRefresh() : use_clock_(clock_) {
    clock_.set_realtime(std::chrono::milliseconds(kRefreshStart));
    store_.set_sink(sink_);
    manager_.set_diagnostics(store_);
    manager_.configure_chromium_endpoint(server_.endpoint());
  }

  // Limits generous enough for a loaded machine, unless a case is about the limits.
  void refresh_at(std::uint64_t millis, ChromiumRefreshLimits limits = {60s, 20s}) {
    // Sets the realtime clock alone. Time limits on the exchanges still run in real time, which is
    // why the defaults are long.
    clock_.set_realtime(std::chrono::milliseconds(millis));
    refresh_chromium_cache(manager_, limits);
  }

  AdapterState state() const { return manager_.state()->snapshot(); }

  // The pointer goes into the snapshot passed in, so keep that snapshot in a variable; with a
  // temporary it would dangle.
  const ChromiumPageTarget* page(const AdapterState& s, const std::string& id) const {
    for (const auto& p : s.chromium_targets) {
      if (p.id == id) return &p;
    }
    return nullptr;
  }

  std::vector<std::string> event_types() const {
    std::vector<std::string> types;
    for (const auto& e : sink_->entries()) types.push_back(e.event.event_type);
    return types;
  }

  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_;
  AdapterManager manager_;
  halvern_diagnostics::DiagnosticsStore store_;
  std::shared_ptr<halvern_diagnostics::RecordingSink> sink_ = std::make_shared<halvern_diagnostics::RecordingSink>();
  FakeDevTools server_;
};

// A1 gets its answers amid noise, B2 sends out-of-range numbers, and the service worker must show
// up neither among the pages nor in the item count.
TEST_F(ChromiumRefresh, CachesPagesThroughNoiseAndKeepsServiceWorkersOut) {
  server_.list({{"A1", "Alpha"}, {"B2", "Beta"}},
               R"({"id":"SW","type":"service_worker","title":"sw","url":"http://x/sw.js","webSocketDebuggerUrl":"ws://127.0.0.1:1/x"})");
  server_.script("A1", {.noise = true, .metrics = metrics_json(5e6, 8e6, 3000, 2, 3, 0.5), .transfer = 900});
  server_.script("B2", {.metrics = metrics_json(-5, -1, 10.9, 1, 1, 0)});
  refresh_at(kRefreshStart);

  const auto s = state();
  ASSERT_FALSE(s.chromium_last_error) << *s.chromium_last_error;
  ASSERT_EQ(s.chromium_targets.size(), 2u);
  const auto* a = page(s, "A1");
  ASSERT_NE(a, nullptr);
  // Compares the whole struct. The rate fields stay at their defaults because a first sample has
  // nothing to be compared with.
  EXPECT_EQ(*a, (ChromiumPageTarget{.id = "A1", .title = "Alpha", .url = "http://127.0.0.1/A1",
                                    .web_socket_debugger_url = server_.page_url("A1"),
                                    .js_heap_used_bytes = 5000000, .js_heap_total_bytes = 8000000,
                                    .dom_nodes = 3000, .documents = 2, .frames = 3}));
  const auto* b = page(s, "B2");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->js_heap_used_bytes, 0u);  // negative counts as 0
  EXPECT_EQ(b->js_heap_total_bytes, 0u);
  // Fractions are cut off, not rounded: 10.9 gives 10.
  EXPECT_EQ(b->dom_nodes, 10u);
  // The raw totals are kept, 0.5 seconds of task time and 900 bytes, so that the next refresh can
  // form rates from them.
  EXPECT_EQ(s.chromium_metric_samples.at("A1"), (ChromiumMetricSample{kRefreshStart, 0.5, 900}));
  EXPECT_EQ(s.chromium_last_success_millis, kRefreshStart);

  EXPECT_EQ(server_.list_requests(),
            (std::vector<std::string>{fmt::format("GET /json/list Host: 127.0.0.1:{} Connection: close", server_.port())}));
  EXPECT_EQ(server_.methods("A1"),
            (std::vector<std::string>{"Performance.enable", "Performance.getMetrics", "Runtime.evaluate"}));
  // No Origin header may be sent with the handshake.
  EXPECT_EQ(server_.origins_.at("A1"), "");
  ASSERT_FALSE(server_.evaluations_.empty());
  // The server stores the call parsed and printed again, so the expected text has to be in
  // print_json's form.
  EXPECT_EQ(server_.evaluations_.front(), chromium_evaluate_request());

  EXPECT_EQ(event_types(), (std::vector<std::string>{"adapter-refresh-started", "adapter-refresh-succeeded"}));
  const auto entries = sink_->entries();
  const auto& done = entries.back().event;
  EXPECT_EQ(done.message, "Chromium adapter refresh succeeded.");
  EXPECT_EQ(done.fields, (std::vector<halvern_diagnostics::DiagnosticsField>{{"item_count", "2"}}));
  EXPECT_EQ(done.adapter, "chromium");

  // Within ten seconds nothing is asked again.
  refresh_at(kRefreshStart + 9999);
  EXPECT_EQ(server_.list_requests().size(), 1u);
}

// One good page and four that fail in different ways share a refresh. Each failure must stay with
// its own page and not reach chromium_last_error.
TEST_F(ChromiumRefresh, AFailingPageKeepsZeroMetricsAndTheRefreshSucceeds) {
  server_.list({{"a", "a good"}, {"b", "b closes"}, {"c", "c invalid"}, {"d", "d not an array"}, {"e", "e silent"}});
  server_.script("b", {.mode = PageScript::Mode::CloseBeforeReply});
  server_.script("c", {.mode = PageScript::Mode::InvalidPayload});
  server_.script("d", {.mode = PageScript::Mode::MetricsNotArray});
  server_.script("e", {.mode = PageScript::Mode::Silent});
  // The silent page is given up on at its deadline.
  refresh_at(kRefreshStart, {60s, 3s});

  const auto s = state();
  ASSERT_FALSE(s.chromium_last_error) << *s.chromium_last_error;
  ASSERT_EQ(s.chromium_targets.size(), 5u);
  EXPECT_EQ(page(s, "a")->dom_nodes, 30u);
  for (const char* id : {"b", "c", "d", "e"}) {
    SCOPED_TRACE(id);
    // Title and URL are taken from the page itself, so what this really checks is the debugger URL
    // and that the metrics are all at their defaults.
    EXPECT_EQ(*page(s, id), (ChromiumPageTarget{.id = id, .title = page(s, id)->title, .url = page(s, id)->url,
                                                .web_socket_debugger_url = server_.page_url(id)}));
    EXPECT_FALSE(s.chromium_metric_samples.contains(id));
  }
  // After the unusable metrics reply the exchange stops, and Runtime.evaluate is not sent.
  EXPECT_EQ(server_.methods("d"), (std::vector<std::string>{"Performance.enable", "Performance.getMetrics"}));
}

// Calls the single-page fetch directly, because a refresh keeps a page's failure to itself and the
// error text would not be visible there.
TEST_F(ChromiumRefresh, SingleExchangeErrorTexts) {
  server_.list({});
  const HttpEndpoint endpoint{"127.0.0.1", server_.port(), "/json/list"};
  const struct {
    PageScript::Mode mode;
    const char* error_start;
  } cases[] = {
      {PageScript::Mode::CloseBeforeReply, "websocket closed before expected response"},
      {PageScript::Mode::InvalidPayload, "invalid cdp payload: "},
      {PageScript::Mode::MetricsNotArray, "cdp response missing metrics array"},
      {PageScript::Mode::Silent, "websocket read failed: timed out"},
      {PageScript::Mode::Huge, "websocket read failed: The WebSocket message exceeded"},
  };
  for (const auto& c : cases) {
    const std::string id = fmt::format("p{}", static_cast<int>(c.mode));
    server_.script(id, {.mode = c.mode});
    // The silent page has to run into its deadline, so it gets the limit under test. The others
    // should fail long before theirs.
    const auto limit = c.mode == PageScript::Mode::Silent ? kChromiumExchangeLimit : 20s;
    const auto got = fetch_chromium_metrics(server_.page_url(id), endpoint, "127.0.0.1",
                                            std::chrono::steady_clock::now() + limit);
    ASSERT_FALSE(got) << id;
    EXPECT_TRUE(got.error().starts_with(c.error_start)) << got.error();
  }
  const auto before = server_.connections();
  for (const auto& [url, error] : std::vector<std::pair<std::string, std::string>>{
           {fmt::format("ws://127.0.0.1:{}/devtools/page/x", server_.port() == 65535 ? 1 : server_.port() + 1),
            "invalid websocket url: not the configured endpoint"},
           {fmt::format("ws://127.0.0.2:{}/devtools/page/x", server_.port()),
            "invalid websocket url: not the configured endpoint"},
           {"wss://127.0.0.1:1/x", "invalid websocket url: scheme is not ws"}}) {
    // A bad URL is turned down for what it says, so the short deadline is not expected to matter.
    const auto got = fetch_chromium_metrics(url, endpoint, "127.0.0.1", std::chrono::steady_clock::now() + 500ms);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
  }
  EXPECT_EQ(server_.connections(), before);

  // A handshake answered with a redirect is not followed.
  FakeDevTools plain;
  plain.answer_upgrades_with_list();
  plain.set_list_response("HTTP/1.1 302 Found\r\nLocation: ws://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n");
  const WebSocketUrl url{"127.0.0.1", plain.port(), "/devtools/page/x"};
  const auto redirected = WebSocketClient::connect("127.0.0.1", url, std::chrono::steady_clock::now() + 500ms);
  ASSERT_FALSE(redirected);
  // One connection means the handshake was not tried again on this server either.
  EXPECT_EQ(plain.connections(), 1u);
}

// Seeds samples from two seconds earlier and checks the rates formed against them, the page order,
// and which samples survive.
TEST_F(ChromiumRefresh, RatesOrderAndSampleMemory) {
  // Seven pages: the five whose titles sort first are visited; "t5" has no debugger URL.
  std::vector<ListedPage> listed = {{"t7", "g"}, {"t6", "f"}, {"t5", "e", std::nullopt, true}, {"t4", "d"},
                                    {"t3", "c"}, {"t2", "b"}, {"t1", "a"}};
  // Listed in reverse title order, so passing depends on the refresh sorting before it picks five.
  server_.list(listed);
  server_.script("t1", {.metrics = metrics_json(1, 1, 1, 1, 1, 1.5), .transfer = 5000});  // +0.5 s in 2 s
  server_.script("t2", {.metrics = metrics_json(1, 1, 1, 1, 1, 1.0), .transfer = 100});   // went down
  server_.script("t3", {.metrics = metrics_json(1, 1, 1, 1, 1, 2.0), .transfer = 0});     // first sample
  server_.script("t4", {.metrics = metrics_json(1, 1, 1, 1, 1, 1.1), .transfer = 0});     // +0.1 s
  // Written straight into the state, which saves a first refresh. "gone" stands for a tab that is
  // no longer listed.
  manager_.with_state([&](AdapterState& s) {
    s.chromium_metric_samples = {
        {"t1", {kRefreshStart - 2000, 1.0, 1000}}, {"t2", {kRefreshStart - 2000, 9.0, 900}}, {"t4", {kRefreshStart - 2000, 1.0, 0}},
        {"t5", {kRefreshStart - 5000, 7.0, 7}},    {"t6", {kRefreshStart - 2000, 1.0, 0}},   {"gone", {kRefreshStart - 2000, 1.0, 0}}};
  });
  refresh_at(kRefreshStart);

  const auto s = state();
  ASSERT_FALSE(s.chromium_last_error) << *s.chromium_last_error;
  std::vector<std::string> order;
  for (const auto& p : s.chromium_targets) order.push_back(p.id);
  // Highest CPU first: t1 with 25 and t4 with 5. The three at zero follow as b, c, e, which is
  // also their title order.
  EXPECT_EQ(order, (std::vector<std::string>{"t1", "t4", "t2", "t3", "t5"}));
  // 0.5 s of task time over 2 s is 25 percent.
  EXPECT_FLOAT_EQ(page(s, "t1")->cpu_percent, 25.0f);
  // From 1000 to 5000 bytes in 2 s is 2000 per second.
  EXPECT_EQ(page(s, "t1")->transfer_bytes_per_sec, 2000u);
  EXPECT_FLOAT_EQ(page(s, "t4")->cpu_percent, 5.0f);
  // Task time fell from 9.0 to 1.0 and transfer from 900 to 100. A counter that went down gives a
  // rate of zero, not a negative or wrapped value.
  EXPECT_EQ(page(s, "t2")->cpu_percent, 0.0f);
  EXPECT_EQ(page(s, "t2")->transfer_bytes_per_sec, 0u);
  EXPECT_EQ(page(s, "t3")->cpu_percent, 0.0f);
  EXPECT_EQ(page(s, "t5")->dom_nodes, 0u);

  std::vector<std::string> sampled;
  for (const auto& [id, sample] : s.chromium_metric_samples) sampled.push_back(id);
  // t5 keeps its old sample; t6, t7 (not among the five) and the closed tab lose theirs.
  EXPECT_EQ(sampled, (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5"}));
  EXPECT_EQ(s.chromium_metric_samples.at("t5"), (ChromiumMetricSample{kRefreshStart - 5000, 7.0, 7}));
  EXPECT_EQ(s.chromium_metric_samples.at("t1"), (ChromiumMetricSample{kRefreshStart, 1.5, 5000}));
  EXPECT_TRUE(server_.methods("t6").empty());
  EXPECT_TRUE(server_.methods("t7").empty());
}

// One success fills the cache, then each row fails in its own way and must leave pages, samples
// and the last success time as they were.
TEST_F(ChromiumRefresh, AFailedRefreshKeepsThePages) {
  server_.list({{"A", "Alpha"}});
  refresh_at(kRefreshStart);
  ASSERT_EQ(state().chromium_targets.size(), 1u);

  // The second row has extra content after a complete array. The third holds the byte 0xff, which
  // is not valid UTF-8 and counts as a read failure, not as a JSON error.
  const struct {
    std::string response;  // empty: nothing listens
    std::string error_start;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n[{\"id\":1}]", "invalid chromium json: "},
      {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n[] [1]", "invalid chromium json: "},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\"\xff\"x", "read failed: "},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "read failed: "},  // held open, never ends
      {"", "tcp connect failed: "},
  };
  std::uint64_t at = kRefreshStart;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_start);
    // Moves on by a full refresh window each time; any less and the refresh would be skipped.
    at += kChromiumRefreshWindowMillis;
    if (c.response.empty()) {
      // Set directly in the state, because configure_chromium_endpoint would clear the very pages
      // and samples this row expects to keep.
      manager_.with_state([](AdapterState& s) { s.chromium_endpoint = "http://127.0.0.1:1/json/list"; });
    } else {
      server_.set_list_response(c.response);
    }
    refresh_at(at);
    const auto s = state();
    ASSERT_TRUE(s.chromium_last_error);
    EXPECT_TRUE(s.chromium_last_error->starts_with(c.error_start)) << *s.chromium_last_error;
    EXPECT_EQ(s.chromium_targets.size(), 1u);
    EXPECT_TRUE(s.chromium_metric_samples.contains("A"));
    EXPECT_EQ(s.chromium_last_success_millis, kRefreshStart);
    // The attempt time moves on even though the success time does not.
    EXPECT_EQ(s.chromium_last_attempt_millis, at);
    const auto entries = sink_->entries();
    const auto& failed = entries.back().event;
    EXPECT_EQ(failed.event_type, "adapter-refresh-failed");
    EXPECT_EQ(failed.fields, (std::vector<halvern_diagnostics::DiagnosticsField>{{"error", *s.chromium_last_error}}));
  }

  // A peer that closes without a header block.
  FakeDevTools headless;
  // The server must close here. Left open, the client would wait for the rest of the header and
  // report a failed read instead.
  headless.close_after_list();
  headless.set_list_response("HTTP/1.1 200 OK\r\n");
  const auto body = http_get_tcp({"127.0.0.1", headless.port(), "/json/list"}, "127.0.0.1");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "http response missing header terminator");

  // Configuring the endpoint again forgets pages and samples.
  manager_.configure_chromium_endpoint(server_.endpoint());
  EXPECT_TRUE(state().chromium_targets.empty());
  EXPECT_TRUE(state().chromium_metric_samples.empty());
}

// Rows with a request must produce exactly one more GET, the others nothing at all. An endpoint
// without a path falls back to /json/list, and the host name is passed on as written.
TEST_F(ChromiumRefresh, EndpointsThatAreReadAndThoseLeftIdle) {
  server_.list({});
  const struct {
    std::optional<std::string> endpoint;
    // The braces take the server's port, filled in at run time when the row is checked.
    std::optional<std::string> request;  // none: idle, no event
  } cases[] = {
      {fmt::format("http://127.0.0.1:{}", server_.port()), "GET /json/list Host: 127.0.0.1:{}"},
      {fmt::format("http://127.0.0.1:{}/json", server_.port()), "GET /json Host: 127.0.0.1:{}"},
      {fmt::format("http://localhost:{}/json/list", server_.port()), "GET /json/list Host: localhost:{}"},
      {"http://127.0.0.1/json", std::nullopt},
      {fmt::format("http://127.0.0.1:{}/json\r\nX-Injected: 1", server_.port()), std::nullopt},
      {fmt::format("http://127.0.0.1:{}/json list", server_.port()), std::nullopt},
      {fmt::format("http://10.1.2.3:{}/json/list", server_.port()), std::nullopt},
      {fmt::format("http://example.com:{}/json/list", server_.port()), std::nullopt},
      {fmt::format("https://127.0.0.1:{}/json/list", server_.port()), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint.value_or("none"));
    manager_.configure_chromium_endpoint(c.endpoint);
    const auto events_before = sink_->entries().size();
    // The clock stands still between rows. The refresh is due again because configuring the
    // endpoint clears the last attempt.
    refresh_at(kRefreshStart);
    const auto requests = server_.list_requests();
    if (c.request) {
      ++expected_requests;
      // An ASSERT, since back() below needs a request to be there.
      ASSERT_EQ(requests.size(), expected_requests);
      EXPECT_EQ(requests.back(), fmt::format(fmt::runtime(*c.request), server_.port()) + " Connection: close");
      EXPECT_FALSE(state().chromium_last_error);
    } else {
      EXPECT_EQ(requests.size(), expected_requests);
      EXPECT_EQ(sink_->entries().size(), events_before);
      // Zero even though earlier rows did make attempts: an idle endpoint does not count as tried.
      EXPECT_EQ(state().chromium_last_attempt_millis, 0u);
    }
  }
}

}  // namespace
}  // namespace halvern_core::adapters
