// The engine object on a real engine in temporary folders: construction, the MCP
// server's slot (keep, replace, stop, release) and both mutexes poisoned.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "halvern/diagnostics/log_file.h"
#include "halvern/ffi/monitor_engine.h"
#include "halvern/ffi/testing/monitor_engine_probe.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_ffi {
namespace {

using halvern_core::engine::Engine;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_mcp::transport::is_socket_listener_reachable;
using testing::MonitorEngineProbe;

// The table fixes what counts as the same path: repeated slashes, inner "." parts and a trailing
// slash make no difference, while ".." parts, letter case and a leading "." do. The empty path
// equals itself but neither "." nor "/". A looser comparison could keep a server running at a path
// other than the one asked for.
TEST(SocketPathsEqual, ComparesComponents) {
  struct Case {
    std::string_view left, right;
    bool equal;
  };
  const Case cases[] = {
      {"/run/user/1000/mcp.sock", "/run/user/1000/mcp.sock", true},
      {"/home/a/.halvern/mcp.sock", "/home/a//.halvern///mcp.sock", true},
      {"/home/a/.halvern/mcp.sock", "/home/a/./.halvern/./mcp.sock", true},
      {"/home/a/.halvern/mcp.sock", "/home/a/.halvern/mcp.sock/", true},
      {"//home/a/mcp.sock", "/home/a/mcp.sock", true},
      {"./mcp.sock", "./mcp.sock", true},
      {"./mcp.sock", "././mcp.sock", true},
      {"", "", true},
      {"/home/a/../a/mcp.sock", "/home/a/mcp.sock", false},  // ".." is not resolved
      {"./mcp.sock", "mcp.sock", false},                     // a leading "." counts
      {"/mcp.sock", "mcp.sock", false},                      // absolute against relative
      {"/home/a/mcp.sock", "/home/a/mcp.sock2", false},
      {"/home/a/mcp.sock", "/home/A/mcp.sock", false},
      {"", ".", false},
      {"", "/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(socket_paths_equal(c.left, c.right), c.equal) << '"' << c.left << "\" vs \"" << c.right << '"';
    // The same pair is checked with its sides swapped, since the answer must not depend on which
    // side is the path in use and which the one requested.
    EXPECT_EQ(socket_paths_equal(c.right, c.left), c.equal) << "symmetric: " << c.left;
  }
}

TEST(MonitorEngineCreate, AnEngineThatCannotStartFailsConstructionWithItsText) {
  halvern_platform::testing::TempTree tree;
  halvern_core::engine::EngineOptions options;
  // The lookup captures its own copy of the path string, so moving the options into create leaves
  // it valid.
  options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME" || name == "XDG_DATA_HOME") return home;
    return std::nullopt;
  };
  // Throws the error std::thread itself reports when the system has no thread to give, so the
  // failure path runs without exhausting real threads. create must turn the exception into an
  // error value and not let it escape.
  options.launch_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads");
  };
  const auto engine = MonitorEngine::create(std::move(options));
  ASSERT_FALSE(engine.has_value());
  // Just the prefix is compared, because the rest comes from the exception's what(), whose wording
  // differs between standard libraries.
  EXPECT_TRUE(engine.error().starts_with("spawn tick thread: ")) << engine.error();
}

bool path_is_there(const std::string& path) {
  struct stat info{};
  // lstat does not follow links, so a dangling symlink still counts as present. Any lstat failure
  // reads as absent, a denied lookup included.
  return ::lstat(path.c_str(), &info) == 0;
}

ino_t inode_of(const std::string& path) {
  struct stat info{};
  // A missing file gives 0, so two missing files would compare as equal. Callers should first
  // establish that the path exists, as the test below does with its reachability check.
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Returns the first field with that key. The marker text keeps a missing field apart from one that
// is present but empty.
std::string field(const DiagnosticsEvent& event, std::string_view key) {
  for (const auto& f : event.fields) {
    if (f.key == key) return f.value;
  }
  return "<absent>";
}

// A real engine object, with its real loops, over temporary HOME and XDG folders.
class MonitorEngineServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = MonitorEngine::create(environment());
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use engine_
    // without a null check.
    ASSERT_TRUE(created.has_value()) << created.error();
    engine_ = std::move(*created);
    // The store's handle outlives the engine mutex, so it stays readable after poisoning.
    MonitorEngineProbe::hold_engine(*engine_, [&](Engine& engine) { diagnostics_.emplace(engine.diagnostics()); });
  }

  [[nodiscard]] halvern_platform::EnvironmentLookup environment() const {
    // Names outside this list read as unset, so the environment of whoever runs the tests does not
    // leak in. HOME and the XDG folders get different paths, which lets a test tell which one a
    // default was built from.
    return [root = tree_.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return root;
      if (name == "XDG_DATA_HOME") return root + "/data";
      if (name == "XDG_CONFIG_HOME") return root + "/config";
      if (name == "XDG_CACHE_HOME") return root + "/cache";
      if (name == "XDG_STATE_HOME") return root + "/state";
      return std::nullopt;
    };
  }

  // The engine object's own events, oldest first.
  [[nodiscard]] std::vector<DiagnosticsEvent> server_events() const {
    // The query returns at most 1000 events, so the counts built on it hold while a test records
    // fewer than that.
    auto events = diagnostics_->query({.limit = 1000,
                                       .subsystem = halvern_diagnostics::DiagnosticsSubsystem::Ffi,
                                       .search = std::string("mcp-server-")});
    // The search term is a first cut; the prefix test on the type decides, so an event that
    // mentions the text elsewhere is not counted.
    std::erase_if(events, [](const DiagnosticsEvent& e) { return !e.event_type.starts_with("mcp-server-"); });
    // Oldest first. Events of one millisecond come back in acceptance order within the
    // newest-first list, so their id numbers, not the list's reverse, give their order.
    std::stable_sort(events.begin(), events.end(), [](const DiagnosticsEvent& a, const DiagnosticsEvent& b) {
      // With times 10, 10, 11 and id numbers 8, 7, 9, the first two tie on time and the id puts 7
      // before 8; the event at 11 stays last. The result is 7, 8, 9.
      if (a.timestamp_millis != b.timestamp_millis) return a.timestamp_millis < b.timestamp_millis;
      return halvern_diagnostics::diagnostics_id_number(a.id) < halvern_diagnostics::diagnostics_id_number(b.id);
    });
    return events;
  }

  [[nodiscard]] std::size_t count(std::string_view type) const {
    std::size_t n = 0;
    // Adds 1 for a match and 0 otherwise. Each call queries the store again, so the result is
    // current at the time of the call.
    for (const auto& e : server_events()) n += e.event_type == type;
    return n;
  }

  // Members are destroyed in reverse order, so the folders, declared first, outlast the engine,
  // which can still remove its socket file inside them.
  halvern_platform::testing::TempTree tree_;
  std::shared_ptr<MonitorEngine> engine_;
  std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics_;
};

TEST_F(MonitorEngineServer, AbsentPathAndTheDefaultSpelledOtherwiseNameOneServer) {
  const std::string default_path = tree_.path() + "/.halvern/mcp.sock";
  ASSERT_EQ(engine_->default_socket_path(), default_path);
  ASSERT_EQ(engine_->start_local_mcp_server(std::nullopt), "");
  ASSERT_TRUE(is_socket_listener_reachable(default_path));
  // A restarted server would bind a new socket file, so an unchanged inode points to the first
  // server still being in place. The single started event checked below is the second evidence.
  const ino_t served = inode_of(default_path);

  // Same path as the default, spelled with a doubled slash and a "." part. A plain string
  // comparison would see another path and restart the server.
  EXPECT_EQ(engine_->start_local_mcp_server(tree_.path() + "//.halvern/./mcp.sock"), "");
  EXPECT_EQ(engine_->start_local_mcp_server(std::nullopt), "");
  EXPECT_EQ(engine_->start_local_mcp_server(default_path), "");
  EXPECT_EQ(inode_of(default_path), served) << "the first server still serves";
  EXPECT_TRUE(is_socket_listener_reachable(default_path));

  const auto events = server_events();
  ASSERT_EQ(events.size(), 1u) << "the later starts record nothing";
  EXPECT_EQ(events[0].event_type, "mcp-server-started");
  EXPECT_EQ(events[0].level, DiagnosticsLevel::Info);
  EXPECT_EQ(events[0].message, "Started local MCP server");
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(field(events[0], "path"), default_path);
}

// The server's counters reach the engine's runtime metrics: two probes are two
// connections, and both have left by the time the metrics say so.
TEST_F(MonitorEngineServer, ProbesAreCountedInTheEngineRuntimeMetrics) {
  const std::string path = tree_.at("counted/mcp.sock");
  ASSERT_EQ(engine_->start_local_mcp_server(path), "");
  ASSERT_TRUE(is_socket_listener_reachable(path));
  ASSERT_TRUE(is_socket_listener_reachable(path));
  const auto source = engine_->make_data_source();
  halvern_model::RuntimeLagMetrics metrics;
  // A bound of seconds only guards against a hang; the client threads end on their own.
  for (int i = 0; i < 1000; ++i) {
    auto read = source->latest_runtime_lag_metrics();
    ASSERT_TRUE(read) << read.error();
    metrics = *read;
    // Both conditions are needed: the active count is also 0 before the server has accepted either
    // probe, so on its own it could end the loop too early. At 10 ms a round, 1000 rounds wait
    // about ten seconds.
    if (metrics.mcp_total_connections == 2 && metrics.mcp_active_client_count == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(metrics.mcp_total_connections, 2u);
  EXPECT_EQ(metrics.mcp_active_client_count, 0u);
  // A probe connects and leaves without sending anything, so it counts as a connection but not as
  // a request.
  EXPECT_EQ(metrics.mcp_total_requests, 0u);
}

TEST_F(MonitorEngineServer, AServerWhoseListenerIsGoneIsReplacedOnTheSamePath) {
  const std::string path = tree_.at("run/mcp.sock");
  ASSERT_EQ(engine_->start_local_mcp_server(path), "");
  // Unlinking removes the name while the server object stays in its slot. An equal path is then
  // not enough to keep it; the listener must also answer. The second started event shows that it
  // was replaced.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_FALSE(is_socket_listener_reachable(path));

  EXPECT_EQ(engine_->start_local_mcp_server(path), "");
  EXPECT_TRUE(is_socket_listener_reachable(path));
  EXPECT_EQ(count("mcp-server-started"), 2u);
}

TEST_F(MonitorEngineServer, ANewPathStopsTheOldServerFirstAndAFailedStartLeavesNone) {
  const std::string first = tree_.at("one/mcp.sock");
  const std::string second = tree_.at("two/mcp.sock");
  ASSERT_EQ(engine_->start_local_mcp_server(first), "");
  ASSERT_EQ(engine_->start_local_mcp_server(second), "");
  EXPECT_FALSE(path_is_there(first)) << "the old server's socket file is removed";
  EXPECT_FALSE(is_socket_listener_reachable(first));
  EXPECT_TRUE(is_socket_listener_reachable(second));

  // An ordinary file occupies the socket path. The start has to refuse it and, as the read-back
  // below checks, leave its content untouched.
  tree_.write("three/mcp.sock", "not a socket");
  const std::string third = tree_.at("three/mcp.sock");
  const std::string error = engine_->start_local_mcp_server(third);
  EXPECT_EQ(error, "refusing to replace non-socket MCP path " + third);
  // The second server was already stopped when the third start failed, and it is not brought back.
  EXPECT_FALSE(path_is_there(second));
  EXPECT_FALSE(is_socket_listener_reachable(second)) << "no server runs after the failed start";
  std::ifstream kept(third);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a socket");

  const auto events = server_events();
  // Two successful starts and one failed one make three. Stopping a server on the way to the next
  // adds no event of this kind.
  ASSERT_EQ(events.size(), 3u);
  const DiagnosticsEvent& failed = events.back();
  EXPECT_EQ(failed.event_type, "mcp-server-start-failed");
  EXPECT_EQ(failed.level, DiagnosticsLevel::Error);
  EXPECT_EQ(failed.message, "Failed to start local MCP server");
  ASSERT_EQ(failed.fields.size(), 2u);
  // Fields are read by index here, so their order is checked as well as their content.
  EXPECT_EQ(failed.fields[0].key, "path");
  EXPECT_EQ(failed.fields[0].value, third);
  EXPECT_EQ(failed.fields[1].key, "error");
  EXPECT_EQ(failed.fields[1].value, error);
}

TEST_F(MonitorEngineServer, StopRemovesTheSocketAndAnEmptySlotIsNoError) {
  // Stop is called in three states: before any start, with a server running, and again after it
  // was stopped.
  engine_->stop_local_mcp_server();
  const std::string path = tree_.at("run/mcp.sock");
  ASSERT_EQ(engine_->start_local_mcp_server(path), "");
  engine_->stop_local_mcp_server();
  EXPECT_FALSE(path_is_there(path));
  EXPECT_FALSE(is_socket_listener_reachable(path));
  engine_->stop_local_mcp_server();
  // The slot is usable again.
  EXPECT_EQ(engine_->start_local_mcp_server(path), "");
  EXPECT_TRUE(is_socket_listener_reachable(path));
}

TEST_F(MonitorEngineServer, ReleaseStopsTheServerThenTheEngine) {
  const std::string path = tree_.at("run/mcp.sock");
  ASSERT_EQ(engine_->start_local_mcp_server(path), "");
  // A data source keeps the engine alive past the object, so its state can be seen.
  const auto source = engine_->make_data_source();
  // Drops the fixture's share of the object, so its destructor runs here and not at the end of the
  // test.
  engine_.reset();
  EXPECT_FALSE(path_is_there(path));
  EXPECT_FALSE(is_socket_listener_reachable(path));
  auto guard = source->engine()->lock();
  // Locking can fail on a poisoned mutex, so the guard is checked before it is used.
  ASSERT_TRUE(guard.has_value());
  EXPECT_FALSE((*guard)->running()->load()) << "the engine's threads were stopped";
}

TEST_F(MonitorEngineServer, PoisonedEngineMutex) {
  halvern_core::engine::SharedFlag running;
  // The flag is fetched while the mutex is still healthy. It is a shared handle, so it can be read
  // at the end of the test, after the engine itself is destroyed.
  MonitorEngineProbe::hold_engine(*engine_, [&](Engine& engine) { running = engine.running(); });
  // An exception that leaves the callback while the mutex is held poisons it. The probe passes the
  // exception on, which is why it is expected here.
  EXPECT_THROW(MonitorEngineProbe::hold_engine(*engine_,
                                               [](Engine&) { throw std::runtime_error("failure mid-call"); }),
               std::runtime_error);
  ASSERT_TRUE(MonitorEngineProbe::engine_mutex(*engine_)->is_poisoned());

  // The server starts and stops as before; only its events are lost.
  const std::string path = tree_.at("run/mcp.sock");
  EXPECT_EQ(engine_->start_local_mcp_server(path), "");
  EXPECT_TRUE(is_socket_listener_reachable(path));
  tree_.write("file/mcp.sock", "x");
  // A failed start is included on purpose: it too reports its error to the caller while its event
  // is lost, so the list below is empty after three starts.
  EXPECT_FALSE(engine_->start_local_mcp_server(tree_.at("file/mcp.sock")).empty());
  EXPECT_EQ(engine_->start_local_mcp_server(path), "");
  EXPECT_TRUE(is_socket_listener_reachable(path));
  EXPECT_TRUE(server_events().empty());

  auto source = engine_->make_data_source();
  // A data source can still be made from a poisoned engine; its reads return the error as a value.
  EXPECT_EQ(source->latest_snapshot().error(), kEngineLockPoisoned);
  EXPECT_EQ(source->latest_sequence().error(), kEngineLockPoisoned);

  engine_->stop_local_mcp_server();
  EXPECT_FALSE(path_is_there(path));

  // Release leaves a poisoned engine alone: it is stopped only by its own destructor,
  // once the last share of it goes.
  engine_.reset();
  EXPECT_TRUE(running->load());
  // A weak pointer watches the engine without holding a share, so resetting the data source below
  // drops the last one and runs the engine's destructor.
  const std::weak_ptr<EngineMutex> alive = source->engine();
  source.reset();
  EXPECT_TRUE(alive.expired());
  EXPECT_FALSE(running->load());
}

TEST_F(MonitorEngineServer, PoisonedSlotMutex) {
  const std::string first = tree_.at("one/mcp.sock");
  ASSERT_EQ(engine_->start_local_mcp_server(first), "");
  EXPECT_THROW(MonitorEngineProbe::hold_slot(*engine_,
                                             [](auto&) { throw std::runtime_error("failure mid-call"); }),
               std::runtime_error);
  ASSERT_TRUE(MonitorEngineProbe::slot_poisoned(*engine_));

  engine_->stop_local_mcp_server();
  EXPECT_TRUE(is_socket_listener_reachable(first)) << "a poisoned slot is left alone";

  // The new server cannot be kept, so it does not stay running unowned.
  const std::string second = tree_.at("two/mcp.sock");
  EXPECT_EQ(engine_->start_local_mcp_server(second), "MCP server slot lock poisoned");
  EXPECT_FALSE(is_socket_listener_reachable(second));
  EXPECT_FALSE(path_is_there(second));
  EXPECT_TRUE(is_socket_listener_reachable(first));

  const auto events = server_events();
  // One started event for the first server and one failure for the second. The second server
  // leaves no started event, although its start got as far as the slot.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_type, "mcp-server-started");
  EXPECT_EQ(events[1].event_type, "mcp-server-start-failed");
  EXPECT_EQ(field(events[1], "path"), second);
  EXPECT_EQ(field(events[1], "error"), "MCP server slot lock poisoned");

  // Whatever the slot still holds goes with the object.
  engine_.reset();
  EXPECT_FALSE(is_socket_listener_reachable(first));
  EXPECT_FALSE(path_is_there(first));
}

TEST_F(MonitorEngineServer, ConcurrentStartsLeaveOneReachableServer) {
  const std::string path = tree_.at("run/mcp.sock");
  constexpr int kThreads = 4;
  // Sized before the threads start, and each thread appends to its own entry, so the results need
  // no lock.
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        results[t].push_back(engine_->start_local_mcp_server(path));
        // One stop lands among the 20 starts, after the first thread's third, so starts also meet
        // a slot that is being emptied.
        if (t == 0 && round == 2) engine_->stop_local_mcp_server();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::size_t failures = 0;
  for (const auto& thread_results : results) {
    for (const auto& result : thread_results) failures += !result.empty();
  }
  // The interleaving is not fixed, so no particular number of failures is expected, just that the
  // recorded ones match the error texts returned.
  EXPECT_EQ(count("mcp-server-start-failed"), failures) << "every failed start is recorded";
  // With the threads joined, this start has no rival: it keeps a server that still answers or
  // starts a new one, and must succeed either way.
  EXPECT_EQ(engine_->start_local_mcp_server(path), "");
  EXPECT_TRUE(is_socket_listener_reachable(path));
}

}  // namespace
}  // namespace halvern_ffi
