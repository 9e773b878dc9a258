// The privileged helper's "sample" refresh and fan commands against stub helpers: every
// outcome of a run, the freshness gate, configuration, the trust check and the fan speed
// text; and the real machine's /bin/true and /bin/false as helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/privileged_helper.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/clock.h"
#include "halvern/time/time.h"
#include "stub_helper.h"

namespace halvern_core::adapters {
namespace {

using halvern_diagnostics::DiagnosticsField;
using halvern_diagnostics::DiagnosticsLevel;
using testing::print;
using testing::StubHelper;

// The error of a fan command, empty on success.
std::string error_of(const std::expected<void, std::string>& result) { return result ? "" : result.error(); }

// Milliseconds put on the manual clock. It isn't zero, so a last attempt or success of 0 can stand
// for "not since the last configuration".
constexpr std::uint64_t kHelperStart = 1'700'000'000'000;
// The smallest sample the tests accept: each process needs its `connections` list, though it may
// be empty.
constexpr const char* kOneProcess =
    R"({"processes":[{"pid":42,"process_name":"curl","connections":[]}]})";

// Member order matters here: `clock_` comes before `use_clock_`, which is built from it and must
// be gone before it. The constructor body runs once `store_`, `sink_` and `manager_` exist, so the
// wiring between them can happen there.
class PrivilegedHelperRuns : public ::testing::Test {
 protected:
  PrivilegedHelperRuns() : use_clock_(clock_) {
    clock_.set_realtime(std::chrono::milliseconds(kHelperStart));
    store_.set_sink(sink_);
    manager_.set_diagnostics(store_);
  }

  // A skip raised in SetUp also keeps the test body from running, so no test of this fixture
  // reports a false failure where the stubs can't pass the trust check.
  void SetUp() override {
    if (!testing::can_trust_stubs()) GTEST_SKIP() << testing::kStubNeedsRoot;
  }

  // Configuring also wipes the cached sample, error and attempt time. A call in the middle of a
  // test therefore starts afresh, and the next refresh is not held back by the ten-second gate.
  void use(const StubHelper& helper) { manager_.configure_privileged_helper(helper.path(), true); }

  // The clock is set first and then stands still, so the times a refresh stores can be compared
  // for equality with `millis`.
  void refresh_at(std::uint64_t millis) {
    clock_.set_realtime(std::chrono::milliseconds(millis));
    refresh_privileged_helper_cache(manager_);
  }

  // Returned by value: a result kept by a test doesn't follow later refreshes, so call it again
  // after each one.
  AdapterState state() const { return manager_.state()->snapshot(); }

  // Event types in recorded order, the newest last.
  std::vector<std::string> event_types() const {
    std::vector<std::string> types;
    for (const auto& e : sink_->entries()) types.push_back(e.event.event_type);
    return types;
  }

  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_;
  AdapterManager manager_;
  halvern_diagnostics::DiagnosticsStore store_;
  std::shared_ptr<halvern_diagnostics::RecordingSink> sink_ =
      std::make_shared<halvern_diagnostics::RecordingSink>();
};

TEST_F(PrivilegedHelperRuns, ASampleFillsTheCache) {
  StubHelper helper(print(kOneProcess));
  use(helper);
  ::setenv("HALVERN_STUB_MARKER", "leaked", 1);
  // The marker is in this process's environment only while the helper runs. Were the environment
  // inherited, it would show up in the check of the helper's variables below.
  refresh_at(kHelperStart);
  ::unsetenv("HALVERN_STUB_MARKER");

  EXPECT_EQ(helper.arguments(), (std::vector<std::string>{"sample", "--json"}));
  // Nothing of the engine's environment reaches the helper but the fixed PATH (the
  // shell adds PWD itself).
  for (const auto& line : helper.environment()) {
    EXPECT_TRUE(line == "PATH=/usr/sbin:/usr/bin:/sbin:/bin" || line.starts_with("PWD=")) << line;
  }
  const auto s = state();
  // An assertion that stops the test, since the next lines dereference the optional and then take
  // its first element.
  ASSERT_TRUE(s.helper_processes);
  ASSERT_EQ(s.helper_processes->size(), 1u);
  // The third member is one the JSON leaves out, which must parse as no value and not as an error.
  EXPECT_EQ(s.helper_processes->front(), (PrivilegedProcessSample{42, "curl", std::nullopt, {}}));
  EXPECT_EQ(s.helper_last_attempt_millis, kHelperStart);
  EXPECT_EQ(s.helper_last_success_millis, kHelperStart);
  EXPECT_FALSE(s.helper_last_error);

  const auto entries = sink_->entries();
  // Exactly two: configuring the helper recorded nothing, and the run adds one event at its start
  // and one at its end.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].event.event_type, "adapter-refresh-started");
  EXPECT_EQ(entries[0].event.level, DiagnosticsLevel::Debug);
  EXPECT_EQ(entries[0].event.message, "Starting privileged helper refresh.");
  const auto& done = entries[1].event;
  EXPECT_EQ(done.event_type, "adapter-refresh-succeeded");
  EXPECT_EQ(done.level, DiagnosticsLevel::Info);
  EXPECT_EQ(done.subsystem, halvern_diagnostics::DiagnosticsSubsystem::AdapterHelper);
  EXPECT_EQ(done.adapter, "helper");
  EXPECT_EQ(done.message, "Privileged helper refresh succeeded.");
  EXPECT_EQ(done.timestamp_millis, kHelperStart);
  // The count of processes travels as text, "1" for the single curl entry.
  EXPECT_EQ(done.fields, (std::vector<DiagnosticsField>{{"item_count", "1"}}));

  // The age comes from the time passed in, not from the clock: 5000 ms after the success reads
  // "5s".
  EXPECT_EQ(privileged_helper_runtime_detail(s, kHelperStart + 5000),
            "status live \u00B7 1 cached processes \u00B7 last success 5s ago");

  // An empty list is a sample too: it clears the processes.
  helper.write(print(R"({"processes":[]})"));
  // Ten seconds on, the earliest time at which the gate lets a second run through.
  refresh_at(kHelperStart + 10000);
  ASSERT_TRUE(state().helper_processes);
  EXPECT_TRUE(state().helper_processes->empty());
}

TEST_F(PrivilegedHelperRuns, EveryFailureKeepsTheLastGoodSample) {
  StubHelper helper(print(kOneProcess));
  use(helper);
  refresh_at(kHelperStart);
  const struct {
    const char* why;
    std::string body;
    // Only a prefix is compared, so the parser's exact position and the rest of its wording aren't
    // pinned.
    std::string error;  // a prefix of the stored error
  } cases[] = {
      {"pid as a string", print(R"({"processes":[{"pid":"42","process_name":"x","connections":[]}]})"),
       "invalid privileged helper json: invalid type: string \"42\", expected u32 at line 1"},
      {"no connections", print(R"({"processes":[{"pid":42,"process_name":"x"}]})"),
       "invalid privileged helper json: missing field `connections`"},
      {"a trailing log line", print(std::string(kOneProcess) + "\nsampled 1 process\n"),
       "invalid privileged helper json: trailing characters"},
      {"empty output", "", "invalid privileged helper json: EOF while parsing"},
      {"an exit code, standard error unread", "echo broken >&2; exit 3",
       "helper exited with status exit status: 3"},
      {"a kill", "kill -9 $$", "helper exited with status signal: 9 (SIGKILL)"},
  };
  std::uint64_t now = kHelperStart;
  for (const auto& c : cases) {
    // The script is replaced under the same configuration. Calling `use` again would drop the good
    // sample that every case must find intact.
    helper.write(c.body);
    // Each step just clears the gate. After six cases `now` is 60000 ms past the only success,
    // hence the "60s ago" in the detail below; adding a case changes that figure.
    now += 10000;
    refresh_at(now);
    const auto s = state();
    ASSERT_TRUE(s.helper_last_error) << c.why;
    EXPECT_TRUE(s.helper_last_error->starts_with(c.error)) << c.why << ": " << *s.helper_last_error;
    // The attempt time moves with each failure while the success time stays, which is how a stale
    // sample can be told from a current one.
    EXPECT_EQ(s.helper_last_attempt_millis, now) << c.why;
    EXPECT_EQ(s.helper_last_success_millis, kHelperStart) << c.why;
    ASSERT_TRUE(s.helper_processes) << c.why;
    EXPECT_EQ(s.helper_processes->size(), 1u) << c.why;
    const auto last = sink_->entries().back().event;
    EXPECT_EQ(last.event_type, "adapter-refresh-failed") << c.why;
    EXPECT_EQ(last.level, DiagnosticsLevel::Error) << c.why;
    EXPECT_EQ(last.message, "Privileged helper refresh failed.") << c.why;
    // The event carries the same text as the stored error, so the two can't drift apart.
    EXPECT_EQ(last.fields, (std::vector<DiagnosticsField>{{"error", *s.helper_last_error}})) << c.why;
  }
  // The detail shows both the age of the good sample and the error.
  EXPECT_EQ(privileged_helper_runtime_detail(state(), now),
            "status degraded \u00B7 1 cached processes \u00B7 last success 60s ago \u00B7 last error: "
            "helper exited with status signal: 9 (SIGKILL)");
}

TEST_F(PrivilegedHelperRuns, HelpersThatCannotRun) {
  StubHelper helper(print(kOneProcess));
  use(helper);
  // With no execute bit at all, exec is denied even to root, so this also holds when the tests run
  // as root.
  chmod(helper.path().c_str(), 0644);
  refresh_at(kHelperStart);
  EXPECT_EQ(state().helper_last_error, "helper execution failed: Permission denied (os error 13)");

  // A new configuration, so the failure before it leaves neither its error nor its attempt time
  // behind.
  manager_.configure_privileged_helper(helper.tree().at("bin/absent"), true);
  refresh_at(kHelperStart + 10000);
  EXPECT_EQ(state().helper_last_error, "helper execution failed: No such file or directory (os error 2)");

  // Writable by the group: another account could swap it, so it never runs.
  use(helper);
  // The mode changes after configuration, so the refusal shows that the check is made when the
  // helper is about to run, not just when its path is set.
  chmod(helper.path().c_str(), 0775);
  refresh_at(kHelperStart + 20000);
  // No `forget_runs` is needed: neither of the two earlier refreshes got a helper started.
  EXPECT_FALSE(helper.ran());
  EXPECT_EQ(state().helper_last_error,
            "helper execution failed: refused: " + helper.path() + " is writable by group or others");
  EXPECT_EQ(event_types().back(), "adapter-refresh-failed");
}

TEST_F(PrivilegedHelperRuns, AHangingHelperIsKilledAtItsDeadline) {
  // The sleep far outlasts the 5000 ms deadline. A helper that ended by itself would exit with no
  // output and leave a JSON error instead of the timeout.
  StubHelper helper("sleep 30");
  use(helper);
  refresh_at(kHelperStart);
  EXPECT_EQ(state().helper_last_error, "helper execution failed: timed out after 5000 ms");
}

TEST_F(PrivilegedHelperRuns, RefreshesAreTenSecondsApart) {
  StubHelper helper(print(kOneProcess));
  use(helper);
  refresh_at(kHelperStart);
  // Clears the record of the first run, so `ran` answers for the next refresh alone.
  helper.forget_runs();
  // One millisecond short of the gate; the refresh at exactly 10000 is let through, so the limit
  // is inclusive.
  refresh_at(kHelperStart + 9999);
  EXPECT_FALSE(helper.ran());
  refresh_at(kHelperStart + 10000);
  EXPECT_TRUE(helper.ran());
  // A last attempt in the future counts as just now.
  helper.forget_runs();
  // The clock goes back to 5000 ms before the last attempt. Unsigned subtraction would wrap to a
  // huge age and open the gate, so the age has to count as zero.
  refresh_at(kHelperStart + 5000);
  EXPECT_FALSE(helper.ran());
  // A refresh that is held back leaves the attempt time alone; otherwise frequent calls would keep
  // pushing the next run away.
  EXPECT_EQ(state().helper_last_attempt_millis, kHelperStart + 10000);
}

TEST_F(PrivilegedHelperRuns, ConfigurationGatesAndResets) {
  StubHelper helper(print(kOneProcess));
  const struct {
    const char* why;
    std::optional<std::string> path;
    bool enabled;
  } off[] = {
      {"three spaces", "   ", true},
      {"no path", std::nullopt, true},
      {"disabled", helper.path(), false},
  };
  for (const auto& c : off) {
    manager_.configure_privileged_helper(c.path, c.enabled);
    refresh_at(kHelperStart);
    EXPECT_FALSE(helper.ran()) << c.why;
    // Still 0: a refresh without a usable helper isn't an attempt, so it can't delay the first run
    // after one is configured.
    EXPECT_EQ(state().helper_last_attempt_millis, 0u) << c.why;
    EXPECT_EQ(error_of(manager_.reset_fan_auto(0)), "privileged helper not configured") << c.why;
    EXPECT_EQ(error_of(manager_.set_fan_min_rpm(0, 1200)), "privileged helper not configured") << c.why;
  }
  // Such refreshes are silent too, with not even a started event.
  EXPECT_EQ(sink_->count(), 0u);
  manager_.configure_privileged_helper("   ", true);
  // A path of nothing but blanks is stored as no path at all.
  EXPECT_EQ(state().privileged_helper_path, std::nullopt);
  // A path is stored as given, untrimmed.
  manager_.configure_privileged_helper(" /opt/h ", true);
  EXPECT_EQ(state().privileged_helper_path, " /opt/h ");

  // Reconfiguring drops the sample and its error at once, and leaves the
  // endpoint-security fields alone.
  use(helper);
  refresh_at(kHelperStart);
  // A success followed by a failure fills both the sample and the error, so the reset below has
  // something to clear in each.
  helper.write("exit 1");
  refresh_at(kHelperStart + 10000);
  // An arbitrary mark in a field that belongs to the other helper, to show that the reset doesn't
  // replace the whole state.
  manager_.with_state([](AdapterState& s) { s.endpoint_security_last_attempt_millis = 77; });
  // The path is the same as before, yet the reset still happens: it doesn't depend on a change.
  use(helper);
  const auto s = state();
  EXPECT_FALSE(s.helper_processes);
  EXPECT_FALSE(s.helper_last_error);
  EXPECT_EQ(s.helper_last_attempt_millis, 0u);
  EXPECT_EQ(s.helper_last_success_millis, 0u);
  EXPECT_EQ(s.endpoint_security_last_attempt_millis, 77u);
  EXPECT_EQ(privileged_helper_runtime_detail(s, kHelperStart + 20000),
            "status configured \u00B7 waiting for first successful refresh");
}

TEST_F(PrivilegedHelperRuns, FanCommands) {
  StubHelper helper;
  use(helper);
  // The fan commands in this test follow one another with the clock standing still, so the gate
  // for samples doesn't apply to them.
  ASSERT_TRUE(manager_.set_fan_min_rpm(0, 1200.0f));
  EXPECT_EQ(helper.arguments(), (std::vector<std::string>{"fan-set", "0", "1200"}));
  ASSERT_TRUE(manager_.set_fan_min_rpm(255, 1250.5f));
  EXPECT_EQ(helper.arguments(), (std::vector<std::string>{"fan-set", "255", "1250.5"}));
  ASSERT_TRUE(manager_.reset_fan_auto(3));
  // `arguments` gives the latest run only, not a list that grows over the three commands.
  EXPECT_EQ(helper.arguments(), (std::vector<std::string>{"fan-reset", "3"}));

  // Unlike a sample, a fan command reports standard error, trimmed at both ends and put after the
  // status.
  helper.write("echo ' no such fan ' >&2; exit 2");
  EXPECT_EQ(error_of(manager_.set_fan_min_rpm(0, 1200)),
            "helper fan-set exited with status exit status: 2: no such fan");
  // With nothing on standard error the message ends at the status, without a dangling colon.
  helper.write("exit 4");
  EXPECT_EQ(error_of(manager_.reset_fan_auto(1)), "helper fan-reset exited with status exit status: 4");
  // The shell's printf turns \377 into the byte 0xFF, which is never valid UTF-8, so it arrives as
  // the replacement character.
  helper.write("printf 'bad \\377 byte' >&2; kill -9 $$");
  EXPECT_EQ(error_of(manager_.reset_fan_auto(1)),
            "helper fan-reset exited with status signal: 9 (SIGKILL): bad \uFFFD byte");

  // Speeds no fan should be driven to never reach the helper.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), -1.0f}) {
    // Cleared for each value, so a run caused by one can't be blamed on another.
    helper.forget_runs();
    EXPECT_EQ(error_of(manager_.set_fan_min_rpm(0, bad)),
              "fan speed must be a finite number of at least 0 rpm")
        << bad;
    EXPECT_FALSE(helper.ran()) << bad;
  }

  // The helper file itself is unchanged; its directory alone causes the refusal, because whoever
  // can write there could put another file in its place.
  chmod(helper.tree().at("bin").c_str(), 0777);
  helper.forget_runs();
  EXPECT_EQ(error_of(manager_.reset_fan_auto(0)),
            "helper execution failed: refused: " + helper.tree().at("bin") + " is writable by group or others");
  EXPECT_FALSE(helper.ran());
  chmod(helper.tree().at("bin").c_str(), 0755);
}

// The text has the fewest digits that still read back as the same float, without an exponent.
// 123456.789f is really 123456.7890625, and 123456.79 is enough to identify it; 1e30f is a 1
// padded with zeros, not the float's exact digits. Negative zero loses its sign, while -2.5 is
// formatted as it is, since refusing negative speeds is left to `set_fan_min_rpm`.
TEST(FanSpeedText, ShortestFixedNotation) {
  const struct {
    float speed;
    const char* text;
  } cases[] = {
      {1200.0f, "1200"},       {1250.5f, "1250.5"},    {0.1f, "0.1"},
      {0.0f, "0"},             {-0.0f, "0"},           {16777216.0f, "16777216"},
      {123456.789f, "123456.79"}, {0.000001f, "0.000001"}, {1e30f, "1000000000000000000000000000000"},
      {-2.5f, "-2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(fan_speed_text(c.speed), c.text) << c.text;
}

// Outside the fixture, so the skip for untrusted stubs doesn't apply.
TEST(PrivilegedHelperMachine, SystemProgramsAsTheHelper) {
  // Root's own /bin/true and /bin/false pass the trust check wherever the tests run.
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(kHelperStart));
  halvern_time::ScopedClock use(clock);
  // Const, yet it can be configured and refreshed: the calls change the state it holds, not the
  // manager object.
  const AdapterManager manager;
  manager.configure_privileged_helper("/bin/true", true);
  refresh_privileged_helper_cache(manager);
  const auto error = manager.state()->snapshot().helper_last_error;
  ASSERT_TRUE(error);
  // /bin/true exits with 0 but prints nothing, so the run succeeds and the parsing of its empty
  // output fails.
  EXPECT_TRUE(error->starts_with("invalid privileged helper json: ")) << *error;

  // The clock hasn't moved since the last refresh; only the reset that comes with configuring lets
  // the next one run.
  manager.configure_privileged_helper("/bin/false", true);
  refresh_privileged_helper_cache(manager);
  EXPECT_EQ(manager.state()->snapshot().helper_last_error, "helper exited with status exit status: 1");
  EXPECT_EQ(error_of(manager.set_fan_min_rpm(0, 1000)), "helper fan-set exited with status exit status: 1");
  manager.configure_privileged_helper("/bin/true", true);
  // The program that failed as a sample succeeds here, because a fan command is judged by its exit
  // status and needs no output.
  EXPECT_TRUE(manager.reset_fan_auto(0));
}

}  // namespace
}  // namespace halvern_core::adapters
