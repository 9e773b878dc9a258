// Waiting in a GoogleTest case for a condition the event loop brings about, with the loop
// turning meanwhile. QtTest's QTRY_* macros report to QtTest's own result, which a
// GoogleTest case never reads: their timeout returns from the case, and it passes.
//
//   ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !model.isGrouping(); }));
#pragma once

#include <QTest>

#include <chrono>

namespace halvern_ui::testing {

// The ceiling only guards against a hang: a loaded machine may take many seconds.
inline constexpr std::chrono::milliseconds kConditionCeiling{30'000};

template <class Condition>
[[nodiscard]] bool waitUntil(Condition condition, std::chrono::milliseconds ceiling = kConditionCeiling) {
  return QTest::qWaitFor([&] { return static_cast<bool>(condition()); }, static_cast<int>(ceiling.count()));
}

}  // namespace halvern_ui::testing
