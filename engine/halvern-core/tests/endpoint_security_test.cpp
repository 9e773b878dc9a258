// The process-event monitor's "esf-sample" refresh against stub helpers: live and
// degraded samples, failures that keep the last good status, the gates that record
// nothing, and the runtime detail's parts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "halvern/core/adapters/endpoint_security.h"
#include "halvern/core/adapters/manager.h"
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

// Milliseconds since the Unix epoch; refreshes are placed at offsets from it to test the
// thirty-second interval.
constexpr std::uint64_t kEndpointStart = 1'700'000'000'000;
// The separator between the parts of the detail text: a middle dot with a space on either side.
constexpr std::string_view kDot = " \u00B7 ";

// The flags are taken in the order stream, supported, entitled, root, while the JSON lists
// supported first and stream last. Four booleans in a row are easily swapped: (false, true, false,
// false) is a helper that is supported but cannot stream, is not entitled and does not run as
// root. Further fields in extra must begin with a comma, as they are appended directly after the
// detail.
std::string status_json(bool stream, bool supported, bool entitled, bool root, const std::string& extra = "") {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string(R"({"supported":)") + b(supported) + R"(,"helper_entitled":)" + b(entitled) +
         R"(,"running_as_root":)" + b(root) + R"(,"can_stream_events":)" + b(stream) +
         R"(,"detail":"subscribed to cn_proc")" + extra + "}";
}

// The events are the inside of the array, already separated by commas; an empty string gives an
// empty list.
std::string sample_json(const std::string& status, const std::string& events) {
  return R"({"status":)" + status + R"(,"events":[)" + events + "]}";
}

// The exit event has no process path or parent and a null signal, so reading this sample also
// shows that those fields may be missing or null.
constexpr const char* kTwoEvents =
    R"({"event_type":"exec","timestamp_millis":1700000000000,"process_path":"/usr/bin/ls","pid":10,"parent_pid":1},)"
    R"({"event_type":"exit","timestamp_millis":1700000000005,"pid":10,"exit_code":0,"signal":null})";

class EndpointSecurityRuns : public ::testing::Test {
 protected:
  EndpointSecurityRuns() : use_clock_(clock_) {
    clock_.set_realtime(std::chrono::milliseconds(kEndpointStart));
    store_.set_sink(sink_);
    manager_.set_diagnostics(store_);
  }

  // Skipping here keeps the test body from running at all, so no test meets a helper that would be
  // refused. Only after that check is the helper configured, with its path and the flag that
  // enables it.
  void SetUp() override {
    if (!testing::can_trust_stubs()) GTEST_SKIP() << testing::kStubNeedsRoot;
    manager_.configure_privileged_helper(helper_.path(), true);
  }

  void refresh_at(std::uint64_t millis) {
    // The refresh takes the current time from this clock, both for its interval and for the times
    // it records.
    clock_.set_realtime(std::chrono::milliseconds(millis));
    refresh_endpoint_security_cache(manager_);
  }

  AdapterState state() const { return manager_.state()->snapshot(); }

  // The status is dereferenced without a check, so a refresh that stored one has to come first.
  std::string detail_at(std::uint64_t now) const {
    const auto s = state();
    return endpoint_security_runtime_detail(s, *s.endpoint_security_status, now);
  }

  // Comes before use_clock_, which is constructed from it and has to be destroyed before it.
  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_;
  AdapterManager manager_;
  StubHelper helper_;
  halvern_diagnostics::DiagnosticsStore store_;
  std::shared_ptr<halvern_diagnostics::RecordingSink> sink_ =
      std::make_shared<halvern_diagnostics::RecordingSink>();
};

TEST_F(EndpointSecurityRuns, ALiveSampleIsCachedWithItsStatus) {
  helper_.write(print(sample_json(status_json(true, true, true, true, R"(,"eslogger_path":"cn_proc")"), kTwoEvents)));
  refresh_at(kEndpointStart);
  EXPECT_EQ(helper_.arguments(), (std::vector<std::string>{"esf-sample"}));
  const auto s = state();
  ASSERT_TRUE(s.endpoint_security_status);
  ASSERT_TRUE(s.endpoint_security_sample);
  // The status is stored twice, alone and within the sample; after a success the two have to
  // agree.
  EXPECT_EQ(*s.endpoint_security_status, s.endpoint_security_sample->status);
  ASSERT_EQ(s.endpoint_security_sample->events.size(), 2u);
  EXPECT_EQ(s.endpoint_security_sample->events[1].exit_code, 0);
  EXPECT_EQ(s.endpoint_security_last_attempt_millis, kEndpointStart);
  EXPECT_EQ(s.endpoint_security_last_success_millis, kEndpointStart);
  EXPECT_FALSE(s.endpoint_security_last_error);

  const auto entries = sink_->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].event.event_type, "adapter-refresh-started");
  EXPECT_EQ(entries[0].event.message, "Starting process-event helper refresh.");
  EXPECT_EQ(entries[0].event.adapter, "endpoint-security");
  const auto& done = entries[1].event;
  EXPECT_EQ(done.event_type, "adapter-refresh-succeeded");
  EXPECT_EQ(done.level, DiagnosticsLevel::Info);
  EXPECT_EQ(done.subsystem, halvern_diagnostics::DiagnosticsSubsystem::AdapterHelper);
  EXPECT_EQ(done.message, "Process-event helper refresh succeeded.");
  EXPECT_EQ(done.timestamp_millis, kEndpointStart);
  // The item count is the number of events in the sample, and "live" follows the helper's
  // can_stream_events flag.
  EXPECT_EQ(done.fields, (std::vector<DiagnosticsField>{{"item_count", "2"}, {"live", "true"}}));

  // 12'345 ms are shown as 12 s, cut off rather than rounded. The full text is compared because
  // the order of the parts matters too.
  EXPECT_EQ(detail_at(kEndpointStart + 12345),
            std::string("status live") + std::string(kDot) + "tooling present" + std::string(kDot) + "helper entitled" +
                std::string(kDot) + "running as root" + std::string(kDot) + "source cn_proc" + std::string(kDot) +
                "2 sampled lifecycle events" + std::string(kDot) + "last probe 12s ago" + std::string(kDot) +
                "subscribed to cn_proc");
}

TEST_F(EndpointSecurityRuns, ASampleThatCannotStreamIsDegraded) {
  helper_.write(print(sample_json(status_json(false, true, false, false), "")));
  refresh_at(kEndpointStart);
  // Degraded still counts as a successful read: the status is cached, and only the event differs
  // in type, level and message.
  ASSERT_TRUE(state().endpoint_security_status);
  const auto event = sink_->entries().back().event;
  EXPECT_EQ(event.event_type, "adapter-refresh-degraded");
  EXPECT_EQ(event.level, DiagnosticsLevel::Warn);
  EXPECT_EQ(event.message, "Process-event helper is configured but not yet able to stream events.");
  EXPECT_EQ(event.adapter, "endpoint-security");
  EXPECT_EQ(event.fields, (std::vector<DiagnosticsField>{{"item_count", "0"}, {"live", "false"}}));
  const std::string detail = detail_at(kEndpointStart);
  EXPECT_NE(detail.find("tooling present"), std::string::npos) << detail;
  EXPECT_NE(detail.find("helper not entitled"), std::string::npos) << detail;
  EXPECT_NE(detail.find("0 sampled lifecycle events"), std::string::npos) << detail;
  // Tooling and entitlement have a wording for "no", but the root and source parts are left out
  // when they do not apply.
  EXPECT_EQ(detail.find("running as root"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("source "), std::string::npos) << detail;
}

TEST_F(EndpointSecurityRuns, TheHelpersOwnLastErrorOutlivesASuccess) {
  // The helper ends normally and its answer is valid; the error is a field of the status it
  // reports. It is stored as the last error although the refresh itself did not fail.
  helper_.write(print(sample_json(
      status_json(false, false, false, true, R"(,"eslogger_path":"/usr/bin/eslogger","last_error":"no connector")"),
      "")));
  refresh_at(kEndpointStart);
  EXPECT_EQ(state().endpoint_security_last_error, "no connector");
  const std::string detail = detail_at(kEndpointStart);
  EXPECT_TRUE(detail.starts_with("status degraded" + std::string(kDot) + "tooling unavailable")) << detail;
  // A path is shortened to its last component, so "/usr/bin/eslogger" reads "eslogger", while
  // "cn_proc" has no slash and is shown as it is.
  EXPECT_NE(detail.find("source eslogger"), std::string::npos) << detail;
  EXPECT_TRUE(detail.ends_with("subscribed to cn_proc" + std::string(kDot) + "last error: no connector")) << detail;
}

TEST_F(EndpointSecurityRuns, FailuresKeepTheLastGoodStatus) {
  helper_.write(print(sample_json(status_json(true, true, true, true), kTwoEvents)));
  refresh_at(kEndpointStart);
  // Kept for comparison: after each failure below, the cached sample must still equal this one.
  const auto good = state().endpoint_security_sample;
  // Two cases end normally with incomplete JSON, where a single event without its timestamp
  // rejects the entire sample. The other two end badly, and the error tells an exit code from a
  // signal; in the last one the shell kills itself through its own process id.
  const struct {
    const char* why;
    std::string body;
    std::string error;  // a prefix of the stored error
  } cases[] = {
      {"status without detail",
       print(R"({"status":{"supported":true,"helper_entitled":true,"running_as_root":true,"can_stream_events":true},"events":[]})"),
       "invalid process-event helper json: missing field `detail`"},
      {"an event without a timestamp",
       print(sample_json(status_json(true, true, true, true), R"({"event_type":"exec","pid":null})")),
       "invalid process-event helper json: missing field `timestamp_millis`"},
      {"an exit code", "exit 4", "process-event helper exited with status exit status: 4"},
      {"a kill", "kill -9 $$", "process-event helper exited with status signal: 9 (SIGKILL)"},
  };
  std::uint64_t now = kEndpointStart;
  for (const auto& c : cases) {
    helper_.write(c.body);
    // The full interval since the previous attempt. With a smaller step the refresh would be held
    // back and the error of the case before would still be there.
    now += 30000;
    refresh_at(now);
    const auto s = state();
    ASSERT_TRUE(s.endpoint_security_last_error) << c.why;
    EXPECT_TRUE(s.endpoint_security_last_error->starts_with(c.error)) << c.why << ": " << *s.endpoint_security_last_error;
    EXPECT_EQ(s.endpoint_security_last_attempt_millis, now) << c.why;
    EXPECT_EQ(s.endpoint_security_last_success_millis, kEndpointStart) << c.why;
    EXPECT_EQ(s.endpoint_security_sample, good) << c.why;
    const auto last = sink_->entries().back().event;
    EXPECT_EQ(last.event_type, "adapter-refresh-failed") << c.why;
    EXPECT_EQ(last.level, DiagnosticsLevel::Error) << c.why;
    EXPECT_EQ(last.message, "Process-event helper refresh failed.") << c.why;
    // The event carries the complete stored text, of which the table gives just the beginning.
    EXPECT_EQ(last.fields, (std::vector<DiagnosticsField>{{"error", *s.endpoint_security_last_error}})) << c.why;
  }

  // Mode 0757 gives write permission to others but not to the group; that one bit is enough for
  // the helper to be refused.
  chmod(helper_.path().c_str(), 0757);
  // Clears the record of the earlier runs, so the check below speaks only of this refresh. The
  // permissions are looked at before anything is started, which is why the helper must not have
  // run.
  helper_.forget_runs();
  now += 30000;
  refresh_at(now);
  EXPECT_FALSE(helper_.ran());
  EXPECT_EQ(state().endpoint_security_last_error,
            "process-event helper execution failed: refused: " + helper_.path() + " is writable by group or others");
}

TEST_F(EndpointSecurityRuns, GatesChangeNothingAndRecordNothing) {
  helper_.write(print(sample_json(status_json(true, true, true, true), "")));
  // No file at the path, however often.
  manager_.configure_privileged_helper(helper_.tree().at("bin/absent"), true);
  // The attempts are a full interval apart, so it is the missing file that stops them and not the
  // interval.
  for (int i = 0; i < 3; ++i) refresh_at(kEndpointStart + static_cast<std::uint64_t>(i) * 30000);
  // The file exists this time but the helper is switched off; the next case has it switched on
  // without a path.
  manager_.configure_privileged_helper(helper_.path(), false);
  refresh_at(kEndpointStart);
  manager_.configure_privileged_helper(std::nullopt, true);
  refresh_at(kEndpointStart);
  EXPECT_EQ(sink_->count(), 0u);
  EXPECT_FALSE(helper_.ran());
  // A refresh stopped at one of these gates does not count as an attempt. Otherwise the refresh at
  // this same instant further down would be held back.
  EXPECT_EQ(state().endpoint_security_last_attempt_millis, 0u);

  manager_.configure_privileged_helper(helper_.path(), true);
  refresh_at(kEndpointStart);
  ASSERT_TRUE(helper_.ran());
  helper_.forget_runs();
  // One millisecond short of the interval, then exactly at it: the helper runs again at 30'000 ms,
  // not only after.
  refresh_at(kEndpointStart + 29999);
  EXPECT_FALSE(helper_.ran());
  refresh_at(kEndpointStart + 30000);
  EXPECT_TRUE(helper_.ran());
  // Reconfiguring the helper keeps the process-event cache and its times.
  manager_.configure_privileged_helper(helper_.path(), true);
  EXPECT_TRUE(state().endpoint_security_status);
  EXPECT_EQ(state().endpoint_security_last_attempt_millis, kEndpointStart + 30000);
}

// Needs neither helper nor fixture, as the text is built from a state, a status and a time passed
// in. It therefore also runs where the stub tests are skipped.
TEST(EndpointSecurityDetail, PartsAppearOnlyWithTheirData) {
  AdapterState state;
  // All four flags are false, and there is neither a source nor an error of the helper's own; the
  // detail sentence is the one part that comes from the status text itself.
  EndpointSecurityStatusSnapshot status{false, false, false, false, std::nullopt, "no helper yet", std::nullopt};
  // Nothing cached, never run: the bare parts.
  EXPECT_EQ(endpoint_security_runtime_detail(state, status, kEndpointStart),
            "status configured \u00B7 tooling unavailable \u00B7 helper not entitled \u00B7 no helper yet");
  status.eslogger_path = "cn_proc";
  state.endpoint_security_last_attempt_millis = kEndpointStart;
  // The success lies 5'000 ms after the time passed in, where an unsigned difference would wrap to
  // a huge age; 0 s is expected instead. The word is "live" although every flag is false, so here
  // it follows the recorded success. The last check asks 60'001 ms after that success, one past
  // the limit.
  state.endpoint_security_last_success_millis = kEndpointStart + 5000;  // in the future
  EXPECT_EQ(endpoint_security_runtime_detail(state, status, kEndpointStart),
            "status live \u00B7 tooling unavailable \u00B7 helper not entitled \u00B7 source cn_proc \u00B7 "
            "last probe 0s ago \u00B7 no helper yet");
  // Past twice the 30 s window the status reads cached.
  EXPECT_TRUE(endpoint_security_runtime_detail(state, status, kEndpointStart + 5000 + 60001).starts_with("status cached"));
}

}  // namespace
}  // namespace halvern_core::adapters
