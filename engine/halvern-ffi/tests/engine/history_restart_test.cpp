// Store health across a real engine restart: an engine host writes history, is killed
// with SIGKILL, and a second host on the same store writes on. Each engine run numbers
// its snapshots from 1 again, and the store health must call that a reset, not a
// sequence regression inside one stream.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvern/model/json_document.h"
#include "halvern/platform/socket.h"
#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/pipe.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/platform/unique_fd.h"

extern char** environ;

namespace halvern_ffi {
namespace {

using namespace std::chrono_literals;
using halvern_model::Json;
using halvern_platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// Generous: only a hang reaches it.
constexpr auto kPatience = 120s;
// Every fifth tick is stored, so a stored snapshot every 2.5 s or so.
constexpr const char* kTickMillis = "500";

using halvern_platform::testing::Pipe;

// Reads up to the first newline (not included); none when the deadline passed or the
// writer closed first.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int rc = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return std::nullopt;
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

// The engine host in the given HOME, ticking fast; ready once it printed its socket path.
class EngineHost {
 public:
  EngineHost(const std::string& home, std::string socket_path) : socket_path_(std::move(socket_path)) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::string_view name = text.substr(0, text.find('='));
      if (name == "HOME" || name.starts_with("XDG_") || name.starts_with("HALVERN_")) continue;
      env.emplace_back(text);
    }
    for (const auto& [name, folder] : {std::pair{"HOME", ""}, {"XDG_DATA_HOME", "/data"},
                                       {"XDG_CONFIG_HOME", "/config"}, {"XDG_CACHE_HOME", "/cache"},
                                       {"XDG_STATE_HOME", "/state"}}) {
      env.push_back(std::string(name) + "=" + home + folder);
    }
    try {
      group_.emplace(halvern_platform::testing::ChildSpawn{
          .argv = {halvern_platform::testing::beside_this_binary(HALVERN_ENGINE_HOST_PATH), socket_path_, kTickMillis},
          .log = home + "/engine-host.log",
          .input = input_.read.get(),
          .output = output_.write.get(),
          .environment = std::move(env)});
    } catch (const std::exception&) {
      return;
    }
    pid_ = group_->pid();
    input_.read.reset();
    output_.write.reset();
    ready_ = read_line(output_.read.get(), Clock::now() + kPatience) == socket_path_;
  }
  ~EngineHost() {
    if (pid_ > 0) kill();
  }
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

  // One tools/call over a fresh connection: the result's structured content, or null.
  Json call(std::string_view tool, const Json& arguments) const {
    auto connected = halvern_platform::try_connect_unix(socket_path_);
    if (!connected) return nullptr;
    const UniqueFd stream = std::move(*connected);
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    const std::string text = request.dump() + "\n";
    if (::send(stream.get(), text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
      return nullptr;
    const auto line = read_line(stream.get(), Clock::now() + kPatience);
    if (!line) return nullptr;
    const Json response = Json::parse(*line, nullptr, false);
    if (!response.is_object() || !response.contains("result")) return nullptr;
    return response["result"].value("structuredContent", Json());
  }

  // The stored snapshots the host's store counts; none when it does not answer.
  std::optional<std::uint64_t> stored() const {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::uint64_t end =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
        3'600'000;
    const Json summary = call("halvern_history_summary", {{"start_millis", 0}, {"end_millis", end}});
    if (!summary.is_object() || !summary["snapshot_count"].is_number_unsigned()) return std::nullopt;
    return summary["snapshot_count"].get<std::uint64_t>();
  }

  // Waits until the store holds at least count snapshots.
  bool wait_for_stored(std::uint64_t count) const {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (stored().value_or(0) >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void kill() {
    ::kill(pid_, SIGKILL);
    group_->end(0ms);
    pid_ = -1;
  }

  // Ends the host through its standard input; its exit status, or none after the patience.
  std::optional<int> stop() {
    input_.write.reset();
    const auto status = group_->wait_for(kPatience);
    if (!status) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }

 private:
  std::string socket_path_;
  Pipe input_;
  Pipe output_;
  std::optional<halvern_platform::testing::ChildGroup> group_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(HistoryAcrossARestart, AKilledEngineAndItsSuccessorAreTwoStreamsNotARegression) {
  halvern_platform::testing::TempTree home;

  EngineHost first(home.path(), home.at("run/first.sock"));
  ASSERT_TRUE(first.ready());
  ASSERT_TRUE(first.wait_for_stored(2));
  // Killed while it keeps writing, as a crash or an OOM kill would end it.
  first.kill();

  EngineHost second(home.path(), home.at("run/second.sock"));
  ASSERT_TRUE(second.ready());
  const std::optional<std::uint64_t> kept = second.stored();
  ASSERT_TRUE(kept);
  ASSERT_GE(*kept, 2u);
  ASSERT_TRUE(second.wait_for_stored(*kept + 2));

  const Json health = second.call("halvern_history_store_health", {{"window_hours", 1}});
  ASSERT_TRUE(health.is_object()) << health.dump();
  const Json& quality = health["data_quality"];
  ASSERT_TRUE(quality.is_object()) << health.dump();
  // The restart came sooner than a coverage gap and within one boot: only the numbering
  // tells the two runs apart.
  ASSERT_EQ(quality["gap_count"], 0) << quality.dump();
  ASSERT_EQ(quality["boot_boundary_count"], 0) << quality.dump();
  EXPECT_EQ(quality["sequence_regression_count"], 0) << quality.dump();
  EXPECT_EQ(quality["sequence_reset_count"], 1) << quality.dump();
  EXPECT_NE(quality["severity"], "critical") << quality.dump();
  for (const Json& advice : quality["recommendations"]) {
    EXPECT_EQ(advice.get<std::string>().find("regressed"), std::string::npos) << advice;
  }
  EXPECT_NE(health.dump().find("where a new history stream began"), std::string::npos);

  EXPECT_EQ(second.stop(), 0);
}

}  // namespace
}  // namespace halvern_ffi
