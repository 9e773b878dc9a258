// The Docker cache refresh against a fake Docker Engine API on a temporary Unix socket:
// framings, failures, the freshness gate, the five kept containers, the stats budget
// and the CPU percentage across refreshes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvern/core/adapters/docker.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/socket_server.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {
namespace {

using namespace std::chrono_literals;
using halvern_platform::testing::http_chunked;
using halvern_platform::testing::http_content_length;
using halvern_platform::testing::http_to_close;
using halvern_platform::testing::Reply;
using halvern_platform::testing::SocketServer;

// Milliseconds since the Unix epoch. Refresh times in these tests are offsets from it, so the
// distance to the ten-second gate can be read off each call.
constexpr std::uint64_t kDockerStart = 1'700'000'000'000;

// 64 lower-case hex digits padded with zeros: 10 becomes 63 zeros and an "a". The padding makes
// ids sort in the order of their numbers.
std::string container_id(int n) { return fmt::format("{:064x}", n); }

// The id and name go in unescaped, so a caller can pass JSON escapes, as
// OnlyPlainIdsEnterARequestLine does. The padding sits in a label, which makes the document longer
// without changing the record read from it. Doubled braces are literal ones to fmt.
std::string summary_json(const std::string& id, const std::string& name, const std::string& padding = "") {
  return fmt::format(
      R"({{"Id":"{}","Names":["/{}"],"Image":"nginx:1.25","State":"running","Status":"Up 2 hours",)"
      R"("Ports":[{{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"}}],)"
      R"("Labels":{{"note":"{}"}}}})",
      id, name, padding);
}

// An empty list gives "[]". The padding is repeated for every container, so the size grows with
// both.
std::string list_json(const std::vector<std::pair<std::string, std::string>>& containers,
                      const std::string& padding = "") {
  std::string out = "[";
  for (std::size_t i = 0; i < containers.size(); ++i) {
    if (i) out += ",";
    out += summary_json(containers[i].first, containers[i].second, padding);
  }
  return out + "]";
}

// One-shot statistics: no previous system time, as the engine sends them.
std::string stats_json(std::uint64_t total, std::uint64_t system) {
  // Only the two CPU counters vary; the other figures are fixed, and the tests look for them as 3
  // pids, 4096 bytes read and 200 bytes sent. With no system time under precpu_stats, a percentage
  // can only come from a sample kept since an earlier refresh.
  return fmt::format(
      R"({{"read":"2024-01-01T00:00:00Z","cpu_stats":{{"cpu_usage":{{"total_usage":{}}},"system_cpu_usage":{},"online_cpus":8}},)"
      R"("precpu_stats":{{"cpu_usage":{{"total_usage":0}}}},"memory_stats":{{"usage":1048576,"limit":2147483648}},)"
      R"("networks":{{"eth0":{{"rx_bytes":100,"tx_bytes":200}}}},)"
      R"("blkio_stats":{{"io_service_bytes_recursive":[{{"op":"read","value":4096}}]}},"pids_stats":{{"current":3}}}})",
      total, system);
}

// The complete request, compared byte for byte with what the server received, so a changed or
// added header fails the test.
std::string request_for(std::string_view path) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: docker\r\nConnection: close\r\n\r\n", path);
}

// The space at the end closes the path, so a list request with further query parameters does not
// match.
bool is_list(const std::string& request) { return request.starts_with("GET /containers/json?all=1 "); }

// The id a stats request asks for, or empty.
std::string stats_id(const std::string& request) {
  constexpr std::string_view kPrefix = "GET /containers/";
  // The list request shares the prefix and has to be ruled out first, or "json?all=1 HTTP" would
  // be taken for an id.
  if (!request.starts_with(kPrefix) || is_list(request)) return "";
  // The search starts after the 16 characters of the prefix: for "GET
  // /containers/abc/stats?stream=0" it finds the slash after "abc" and the id is "abc".
  const auto end = request.find('/', kPrefix.size());
  return request.substr(kPrefix.size(), end - kPrefix.size());
}

// Each test gets its own clock, manager, diagnostics sink and server. The usual order is serve,
// then refresh_at, then checks on the state, the recorded requests and the events.
class DockerRefresh : public ::testing::Test {
 protected:
  // The clock is installed and set before a test body runs, so every time in the state and the
  // events is one the test chose. The sink already exists here, because member initializers run
  // before the constructor body.
  DockerRefresh() : use_clock_(clock_) {
    clock_.set_realtime(std::chrono::milliseconds(kDockerStart));
    store_.set_sink(sink_);
    manager_.set_diagnostics(store_);
  }

  // Serves the list from list_reply and every stats request from stats_reply.
  void serve(std::function<Reply()> list_reply, std::function<Reply(const std::string& id)> stats_reply) {
    // A second call replaces the server, and the request record starts empty again. The manager
    // has to be given the new path afterwards. That also reopens the freshness gate:
    // ReadsEveryBodyFraming refreshes three times at the same instant and each one goes through.
    server_ = std::make_unique<SocketServer>(
        SocketServer::Transport::Unix, [list_reply, stats_reply](const std::string& request) {
          if (is_list(request)) return list_reply();
          return stats_reply(stats_id(request));
        });
    manager_.configure_docker_socket_path(server_->path());
  }

  void refresh_at(std::uint64_t millis) {
    // The clock has to move before the refresh, since the gate and the recorded times both read
    // it. Only the time of day is set; pauses in the fake server's replies take real time.
    clock_.set_realtime(std::chrono::milliseconds(millis));
    refresh_docker_cache(manager_);
  }

  // Returned by value, so a state held by a test does not change with a later refresh.
  AdapterState state() const { return manager_.state()->snapshot(); }

  // Ids in the order their requests were recorded, which lets a test check the order of the calls
  // as well as their number.
  std::vector<std::string> stats_requests() const {
    std::vector<std::string> ids;
    for (const auto& r : server_->requests()) {
      if (!is_list(r)) ids.push_back(stats_id(r));
    }
    return ids;
  }

  std::vector<std::string> event_types() const {
    std::vector<std::string> types;
    for (const auto& e : sink_->entries()) types.push_back(e.event.event_type);
    return types;
  }

  // Declared before use_clock_, which is built from it. Members are destroyed in reverse, so the
  // scoped clock goes before the clock it refers to.
  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_;
  AdapterManager manager_;
  halvern_diagnostics::DiagnosticsStore store_;
  std::shared_ptr<halvern_diagnostics::RecordingSink> sink_ =
      std::make_shared<halvern_diagnostics::RecordingSink>();
  std::unique_ptr<SocketServer> server_;
};

TEST_F(DockerRefresh, ReadsEveryBodyFraming) {
  const std::string id = container_id(1);
  // Padding takes the list past the size at which the engine switches to chunks.
  const std::string list = list_json({{id, "web"}}, std::string(3000, 'p'));
  const std::string stats = stats_json(2'000'000, 10'000'000'000);
  const struct {
    const char* why;
    std::function<std::string(const std::string&)> frame;
  } framings[] = {
      {"content length", [](const std::string& body) { return http_content_length(body); }},
      {"chunked, split, extension and trailer",
       [](const std::string& body) {
         // Three chunks: seven bytes, the rest of the first half, and the second half. For the
         // list the first chunk ends right after the "Id" key and its colon, so the JSON can only
         // be parsed once the chunks are joined. The extension and the trailer must not end up in
         // the body.
         const std::size_t middle = body.size() / 2;
         return http_chunked({body.substr(0, 7), body.substr(7, middle - 7), body.substr(middle)}, "x=1",
                             {"X-Trailer: done"});
       }},
      {"to close", [](const std::string& body) { return http_to_close(body); }},
  };
  for (const auto& f : framings) {
    SCOPED_TRACE(f.why);
    // The list and the statistics use the same framing, so the figures checked below prove that
    // both kinds of answer were decoded.
    serve([&] { return Reply().send(f.frame(list)); }, [&](const std::string&) { return Reply().send(f.frame(stats)); });
    refresh_at(kDockerStart);
    const auto s = state();
    ASSERT_FALSE(s.docker_last_error) << *s.docker_last_error;
    ASSERT_EQ(s.docker_containers.size(), 1u);
    const auto& c = s.docker_containers[0];
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(c.name, "web");
    EXPECT_EQ(c.ports, std::vector<std::string>{"0.0.0.0:8080->80 tcp"});
    EXPECT_EQ(c.memory_usage_bytes, 1048576u);
    EXPECT_EQ(c.network_tx_bytes, 200u);
    EXPECT_EQ(c.block_read_bytes, 4096u);
    EXPECT_EQ(c.pids, 3u);
    EXPECT_EQ(s.docker_last_attempt_millis, kDockerStart);
    EXPECT_EQ(s.docker_last_success_millis, kDockerStart);
    // The server is new in every round, so exactly these two requests are expected, the list
    // first.
    EXPECT_EQ(server_->requests(),
              (std::vector<std::string>{request_for("/containers/json?all=1"),
                                        request_for("/containers/" + id + "/stats?stream=0&one-shot=1")}));
  }
  const auto entries = sink_->entries();
  // The sink belongs to the fixture and collects over all three rounds, unlike the server's
  // requests. The check is fatal because the entries are indexed below.
  ASSERT_EQ(entries.size(), 6u);  // started and succeeded, three times
  const auto& started = entries[0].event;
  EXPECT_EQ(started.event_type, "adapter-refresh-started");
  EXPECT_EQ(started.level, halvern_diagnostics::DiagnosticsLevel::Debug);
  EXPECT_EQ(started.subsystem, halvern_diagnostics::DiagnosticsSubsystem::AdapterDocker);
  EXPECT_EQ(started.adapter, "docker");
  EXPECT_EQ(started.message, "Starting Docker adapter refresh.");
  EXPECT_EQ(started.timestamp_millis, kDockerStart);
  const auto& succeeded = entries[1].event;
  EXPECT_EQ(succeeded.event_type, "adapter-refresh-succeeded");
  EXPECT_EQ(succeeded.message, "Docker adapter refresh succeeded.");
  EXPECT_EQ(succeeded.fields, (std::vector<halvern_diagnostics::DiagnosticsField>{{"item_count", "1"}}));
}

TEST_F(DockerRefresh, FailuresKeepTheCacheAndRecordTheError) {
  // The answer that fills the cache before each failure, so there is something that could be lost.
  const std::string good = http_content_length(list_json({{container_id(1), "web"}}));
  // Built ahead, so the peer answers at once.
  const auto huge = std::make_shared<const std::string>(http_to_close(std::string(16 * 1024 * 1024 + 1, ' ')));
  // The cases fail at successive stages: reading, finding the end of the headers, decoding the
  // text, parsing the JSON and checking the records. A 0xFF byte cannot occur in UTF-8 and is
  // reported as a read failure before any JSON error. The last body is 16'777'217 bytes, one over
  // the limit in its error text, and is sent without a length.
  const struct {
    const char* why;
    std::function<Reply()> list;
    std::string error;
  } cases[] = {
      {"silence", [] { return Reply().silence(); }, "read failed: Resource temporarily unavailable (os error 11)"},
      {"no header terminator", [] { return Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"); },
       "http response missing header terminator"},
      {"invalid UTF-8", [] { return Reply().send(http_content_length("[\"\xFF\"]")); },
       "read failed: stream did not contain valid UTF-8"},
      {"not JSON", [] { return Reply().send(http_content_length("[{]")); },
       "invalid docker json: key must be a string at line 1 column 3"},
      {"a record as an array", [] { return Reply().send(http_content_length(R"([["a",[],"i","s","t"]])")); },
       "invalid docker json: invalid type: sequence, expected struct DockerContainerSummary at line 1 column 2"},
      {"too large", [&huge] { return Reply().send(huge); },
       "read failed: response larger than 16777216 bytes"},
  };
  std::uint64_t now = kDockerStart;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Atomic because the test thread sets it while the server's threads read it. One server gives
    // both answers, so the socket path is not configured again between the good refresh and the
    // failing one.
    std::atomic<bool> fail{false};
    serve([&] { return fail ? c.list() : Reply().send(good); },
          [](const std::string&) { return Reply().send(http_content_length(stats_json(1, 1))); });
    refresh_at(now);
    ASSERT_EQ(state().docker_containers.size(), 1u);
    fail = true;
    const std::size_t events_before = sink_->count();
    // Exactly the width of the gate, the smallest step at which the second refresh runs.
    refresh_at(now + 10'000);
    const auto s = state();
    EXPECT_EQ(s.docker_last_error, c.error);
    EXPECT_EQ(s.docker_containers.size(), 1u);  // the previous cache stays
    // The two times part after a failure: the attempt moves forward, the success stays at the last
    // good refresh.
    EXPECT_EQ(s.docker_last_success_millis, now);
    EXPECT_EQ(s.docker_last_attempt_millis, now + 10'000);
    const auto entries = sink_->entries();
    // One event for the start and one for the failure. The count is relative because events of
    // earlier cases are still in the sink.
    ASSERT_EQ(entries.size(), events_before + 2);
    const auto& failed = entries.back().event;
    EXPECT_EQ(failed.event_type, "adapter-refresh-failed");
    EXPECT_EQ(failed.level, halvern_diagnostics::DiagnosticsLevel::Error);
    EXPECT_EQ(failed.message, "Docker adapter refresh failed.");
    EXPECT_EQ(failed.fields, (std::vector<halvern_diagnostics::DiagnosticsField>{{"error", c.error}}));
    now += 100'000;
    server_.reset();  // its threads read this iteration's flag; end them first
  }
}

TEST_F(DockerRefresh, MissingSocket) {
  // No server is needed here. The start event is still recorded, as the connection fails only
  // after the refresh has begun.
  manager_.configure_docker_socket_path("/nonexistent/halvern/docker.sock");
  refresh_at(kDockerStart);
  EXPECT_EQ(state().docker_last_error, "unix connect failed: No such file or directory (os error 2)");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"adapter-refresh-started", "adapter-refresh-failed"}));
}

TEST_F(DockerRefresh, TenSecondGate) {
  // An empty list needs no statistics, so the number of requests equals the number of refreshes
  // that got past the gate.
  serve([] { return Reply().send(http_content_length("[]")); },
        [](const std::string&) { return Reply(); });
  refresh_at(kDockerStart);
  // One millisecond short of the gate. A refresh held back sends nothing and records no event, so
  // the counts below remain those of the first one.
  refresh_at(kDockerStart + 9'999);
  refresh_at(kDockerStart - 1);  // a clock stepped back waits too
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(sink_->count(), 2u);
  // The gate opens at exactly ten seconds, not only after them.
  refresh_at(kDockerStart + 10'000);
  EXPECT_EQ(server_->requests().size(), 2u);
  EXPECT_EQ(state().docker_last_success_millis, kDockerStart + 10'000);

  // The gate holds after a failure as well.
  manager_.with_state([](AdapterState& s) { s.docker_socket_path = "/nonexistent/docker.sock"; });
  refresh_at(kDockerStart + 20'000);
  ASSERT_TRUE(state().docker_last_error);
  const std::size_t events = sink_->count();
  // 9'999 ms after the failed attempt, but 19'999 ms after the last success. A gate timed from the
  // success would let this one through, so the unchanged event count shows that attempts are what
  // it measures.
  refresh_at(kDockerStart + 29'999);
  EXPECT_EQ(sink_->count(), events);
}

TEST_F(DockerRefresh, TwelveContainersKeepTheFiveFirstByName) {
  std::vector<std::pair<std::string, std::string>> listed;
  // 7 and 12 share no factor, so the twelve ids get twelve different names, c00 to c11, in an
  // order unrelated to the ids. The five that stay are ids 12, 7, 2, 9 and 4, so choosing by id or
  // by position in the list would give another result.
  for (int i = 12; i >= 1; --i) listed.emplace_back(container_id(i), fmt::format("c{:02}", (i * 7) % 12));
  serve([&] { return Reply().send(http_content_length(list_json(listed))); },
        [](const std::string&) { return Reply().send(http_content_length(stats_json(5, 5))); });
  refresh_at(kDockerStart);
  const auto s = state();
  std::vector<std::string> names;
  for (const auto& c : s.docker_containers) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c00", "c01", "c02", "c03", "c04"}));
  std::vector<std::string> ids;
  for (const auto& c : s.docker_containers) ids.push_back(c.id);
  // Statistics are requested after the cut, so the seven dropped containers cost no request.
  EXPECT_EQ(stats_requests(), ids);  // one request each, in cache order
  // The item count is that of the kept containers, not of the twelve listed.
  EXPECT_EQ(sink_->entries().back().event.fields[0].value, "5");
}

TEST_F(DockerRefresh, FailingStatsLeaveZeroFiguresAndSucceed) {
  const std::vector<std::pair<std::string, std::string>> listed = {
      {container_id(1), "a"}, {container_id(2), "b"}, {container_id(3), "c"}, {container_id(4), "d"}};
  serve([&] { return Reply().send(http_content_length(list_json(listed))); },
        [](const std::string& id) {
          // Four ways for statistics to fail: an error status with a JSON body, a connection
          // closed without an answer, JSON that breaks off, and valid JSON without the required
          // blocks. The last one does carry a CPU total, but the document is rejected as a whole.
          if (id == container_id(1)) return Reply().send(http_content_length(R"({"message":"no such container"})", 404));
          if (id == container_id(2)) return Reply();  // closes without an answer
          if (id == container_id(3)) return Reply().send(http_content_length("{\"cpu_stats\":"));
          return Reply().send(http_content_length(R"({"cpu_stats":{"cpu_usage":{"total_usage":1}}})"));
        });
  refresh_at(kDockerStart);
  const auto s = state();
  EXPECT_FALSE(s.docker_last_error);
  ASSERT_EQ(s.docker_containers.size(), 4u);
  for (const auto& c : s.docker_containers) {
    // The figures are unsigned, so one check of their sum covers all three.
    EXPECT_EQ(c.memory_usage_bytes + c.pids + c.network_rx_bytes, 0u) << c.name;
  }
  // One failing request does not keep the following containers from being asked.
  EXPECT_EQ(stats_requests().size(), 4u);
  // Failed statistics leave no event of their own, and the refresh still counts as a success.
  EXPECT_EQ(event_types(), (std::vector<std::string>{"adapter-refresh-started", "adapter-refresh-succeeded"}));
  EXPECT_EQ(sink_->entries().back().event.fields[0].value, "4");
}

TEST_F(DockerRefresh, StatsStopOnceTheBudgetIsSpent) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (int i = 1; i <= 5; ++i) listed.emplace_back(container_id(i), fmt::format("c{}", i));
  // Each answer takes about 300 ms, in three parts, so no single read waits near its limit.
  const std::string stats = http_content_length(stats_json(5, 5));
  // The cuts at 10 and 30 bytes fall inside the response headers, so the reader has to go on
  // through three separate arrivals before it can parse anything.
  const std::string first = stats.substr(0, 10);
  const std::string second = stats.substr(10, 20);
  const std::string rest = stats.substr(30);
  serve([&] { return Reply().send(http_content_length(list_json(listed))); },
        [&](const std::string&) {
          return Reply().pause(100ms).send(first).pause(100ms).send(second).pause(100ms).send(rest);
        });
  refresh_at(kDockerStart);
  const auto s = state();
  ASSERT_FALSE(s.docker_last_error) << *s.docker_last_error;
  ASSERT_EQ(s.docker_containers.size(), 5u);
  // Requests start at about 0, 300 and 600 ms; none starts at 750 ms or later. A slow
  // machine may fit only two.
  const auto asked = stats_requests().size();
  EXPECT_GE(asked, 2u);
  EXPECT_LE(asked, 3u);
  // Containers are asked in cache order, so those with figures form an unbroken run at the front.
  // The budget decides only whether a request starts: one begun at about 600 ms ends near 900 ms
  // and its figures still count.
  for (std::size_t i = 0; i < s.docker_containers.size(); ++i) {
    EXPECT_EQ(s.docker_containers[i].pids, i < asked ? 3u : 0u) << i;
  }
}

TEST_F(DockerRefresh, CpuPercentageFromTwoRefreshes) {
  const std::string id = container_id(0xabc);
  // Both switches are read on the server's threads while the test changes them between refreshes,
  // hence the atomics.
  std::atomic<int> round{0};
  std::atomic<bool> listed_other{true};
  serve(
      [&] {
        std::vector<std::pair<std::string, std::string>> listed = {{id, "web"}};
        if (listed_other) listed.emplace_back(container_id(2), "other");
        return Reply().send(http_content_length(list_json(listed)));
      },
      [&](const std::string&) {
        return round == 0 ? Reply().send(http_content_length(stats_json(2'000'000, 10'000'000'000)))
                          : Reply().send(http_content_length(stats_json(3'000'000, 10'010'000'000)));
      });
  refresh_at(kDockerStart);
  // "other" sorts before "web", so index 1 is the container that stays for the second refresh.
  EXPECT_EQ(state().docker_containers[1].cpu_percent, 0.0f);  // a first sample
  EXPECT_EQ(state().docker_cpu_samples.size(), 2u);
  round = 1;
  listed_other = false;
  refresh_at(kDockerStart + 10'000);
  const auto s = state();
  ASSERT_EQ(s.docker_containers.size(), 1u);
  // The served document has no previous system time, so the earlier values can only come from the
  // sample kept by the first refresh.
  EXPECT_FLOAT_EQ(s.docker_containers[0].cpu_percent, 80.0f);  // 1e6 / 1e7 x 8 CPUs
  // Samples follow the cache: the container that left is forgotten.
  EXPECT_EQ(s.docker_cpu_samples, (std::map<std::string, DockerCpuSample>{{id, {3'000'000, 10'010'000'000}}}));
  // Even configuring the same path again drops the samples, so after this a percentage needs two
  // refreshes once more.
  manager_.configure_docker_socket_path(server_->path());
  EXPECT_TRUE(state().docker_cpu_samples.empty());
}

TEST_F(DockerRefresh, OnlyPlainIdsEnterARequestLine) {
  const std::string good = container_id(7);
  // The names a to e fix the cache order, and five entries are as many as the cache keeps, so none
  // is lost to the cut. The ids not asked for are one with a line break, twelve characters with
  // upper-case letters, eleven characters, and a relative path. A line break would end the request
  // line early and turn the rest into a header; the relative path would address another resource.
  const std::vector<std::pair<std::string, std::string>> listed = {
      {"abc\\r\\nX-Injected: 1", "a"},  // JSON escapes: CR LF in the id
      {"0123456789AB", "b"},
      {"0123456789a", "c"},
      {good, "d"},
      {"../../version", "e"}};
  serve([&] { return Reply().send(http_content_length(list_json(listed))); },
        [](const std::string&) { return Reply().send(http_content_length(stats_json(5, 5))); });
  refresh_at(kDockerStart);
  const auto s = state();
  ASSERT_FALSE(s.docker_last_error) << *s.docker_last_error;
  EXPECT_EQ(s.docker_containers.size(), 5u);  // kept, without statistics
  EXPECT_EQ(stats_requests(), std::vector<std::string>{good});
  // The id is cached as it was received. It is only kept out of the request, not altered or
  // cleaned up.
  EXPECT_EQ(s.docker_containers[0].id, "abc\r\nX-Injected: 1");
}

}  // namespace
}  // namespace halvern_core::adapters
