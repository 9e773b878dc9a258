/*
 * Checks how operator requests are created and consumed, and how action times are written. The
 * factory stamps a fresh id and the given clock's time on each request, and the latch uses that id
 * to let a request through once. Manual time, explicit locales and UTC keep the exact comparisons
 * independent of the machine.
 */
#include "halvern/ui/operatorpanel/operator_request.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

#include "halvern/ui/operatorpanel/process_action_clock.h"

namespace halvern_ui {
namespace {

using namespace std::chrono_literals;

TEST(OperatorRequestFactory, EachRaiseIsAFreshRequestAtTheClocksNow) {
  halvern_platform::ManualClock clock;
  clock.set_realtime(1'700'000'000s);
  const auto operation = ProcessOperatorQuickOperation::previewAction(ProcessActionKind::terminate);
  const auto first = makeOperatorRequest(4242, operation, clock);
  // A fraction of a second, so a creation time cut to whole seconds would fail the difference
  // below.
  clock.advance(1500ms);
  const auto second = makeOperatorRequest(4242, operation, clock);
  EXPECT_NE(first.id, second.id);
  EXPECT_FALSE(first.id.isNull());
  EXPECT_EQ(first.createdAt.time_since_epoch(), 1'700'000'000s);
  EXPECT_EQ(second.createdAt - first.createdAt, 1500ms);
  EXPECT_EQ(second.pid, 4242u);
  EXPECT_EQ(second.operation, operation);
}

TEST(OperatorRequestLatch, RunsEachDistinctIdOnce) {
  halvern_platform::ManualClock clock;
  const auto a = makeOperatorRequest(1, ProcessOperatorQuickOperation::inspect(), clock);
  // Same pid, operation and instant as a, since the clock has not moved: only the id tells them
  // apart, and that must be enough for b to run.
  const auto b = makeOperatorRequest(1, ProcessOperatorQuickOperation::inspect(), clock);
  using Opt = std::optional<ProcessOperatorRequest>;
  struct Case {
    const char* name;
    std::vector<Opt> inputs;
    std::vector<Opt> expected;
  };
  // An absent request clears the latch's memory, so A runs again after a gap, while A directly
  // followed by A yields nullopt the second time.
  const Case cases[] = {
      {"one id twice", {a, a}, {a, std::nullopt}},
      {"a new id runs", {a, b}, {a, b}},
      {"A, none, A", {a, std::nullopt, a}, {a, std::nullopt, a}},
      {"none first", {std::nullopt, std::nullopt, a}, {std::nullopt, std::nullopt, a}},
  };
  for (const auto& c : cases) {
    // A new latch for each case, because the last id it took would carry over into the next one.
    OperatorRequestLatch latch;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) EXPECT_EQ(latch.take(c.inputs[i]), c.expected[i]) << c.name << " " << i;
  }
}

TEST(ProcessActionClock, MediumTimeByLocaleInUTC) {
  const std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
  const std::chrono::system_clock::time_point at{std::chrono::milliseconds(1'700'000'000'000)};  // 22:13:20 UTC
  const auto en = makeMediumTimeFormatter(icu::Locale("en_US"), *utc);
  const auto de = makeMediumTimeFormatter(icu::Locale("de_DE"), *utc);
  // Both are dereferenced below, so a missing formatter has to end the test here.
  ASSERT_TRUE(en && de);
  // The separator before PM is U+202F, a narrow no-break space; an ordinary space would not
  // compare equal.
  EXPECT_EQ(formatClockTime(*en, at), "10:13:20\u202FPM");
  EXPECT_EQ(formatClockTime(*de, at), "22:13:20");
}

TEST(ProcessActionClock, OneSharedFormatter) {
  EXPECT_EQ(&processActionClockFormatter(), &processActionClockFormatter());
  // Only checked for being non-empty, as the text depends on the current time.
  EXPECT_FALSE(processActionClockText(std::chrono::system_clock::now()).empty());
}

}  // namespace
}  // namespace halvern_ui
