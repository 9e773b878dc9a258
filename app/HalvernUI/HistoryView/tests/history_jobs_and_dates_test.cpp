// The shared background job and date texts the History page builds on: GuardedJob's
// delivery rules over a held executor and over the real pool, and LocalDateTexts under a
// fixed zone in two locales.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/datetexts/local_date_texts.h"
#include "halvern/ui/jobs/guarded_job.h"

namespace halvern_ui {
namespace {

using halvern_platform::testing::ScopedVariable;

// Keeps the tasks until the test runs them, on the test's thread.
class HistoryHeldExecutor final : public JobExecutor {
 public:
  void run(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void runAll() {
    for (auto& task : std::exchange(tasks, {})) task();
  }
  std::vector<std::function<void()>> tasks;
};

void historyDeliver() { QCoreApplication::sendPostedEvents(); }

TEST(HistoryGuardedJob, AppliesOnlyUncancelledRunsWhoseTokenHolds) {
  HistoryHeldExecutor executor;
  QString token = "a";
  std::vector<int> applied;
  GuardedJob<int> job(executor, [&] { return token; });

  job.start("a", [] { return 1; }, [&](int value) { applied.push_back(value); });
  EXPECT_TRUE(job.running());
  executor.runAll();
  EXPECT_TRUE(applied.empty()) << "delivered by a queued call, not inside the work";
  historyDeliver();
  EXPECT_EQ(applied, (std::vector<int>{1}));
  EXPECT_FALSE(job.running());

  // A newer start cancels the older run: only the newer applies, whatever the order of
  // completion.
  job.start("a", [] { return 2; }, [&](int value) { applied.push_back(value); });
  job.start("a", [] { return 3; }, [&](int value) { applied.push_back(value); });
  executor.runAll();
  historyDeliver();
  EXPECT_EQ(applied, (std::vector<int>{1, 3}));

  // Cancelled: the work still runs, its result is dropped.
  bool worked = false;
  job.start("a", [&] { worked = true; return 4; }, [&](int value) { applied.push_back(value); });
  job.cancel();
  executor.runAll();
  historyDeliver();
  EXPECT_TRUE(worked);
  EXPECT_EQ(applied, (std::vector<int>{1, 3}));

  // The caller's token moved on meanwhile: dropped.
  job.start("a", [] { return 5; }, [&](int value) { applied.push_back(value); });
  token = "b";
  executor.runAll();
  historyDeliver();
  EXPECT_EQ(applied, (std::vector<int>{1, 3}));
  EXPECT_FALSE(job.running());

  // A job gone before its result arrives: nothing is applied (and nothing is touched).
  {
    GuardedJob<int> shortLived(executor, [] { return QString("x"); });
    shortLived.start("x", [] { return 6; }, [&](int value) { applied.push_back(value); });
  }
  executor.runAll();
  historyDeliver();
  EXPECT_EQ(applied, (std::vector<int>{1, 3}));
}

TEST(HistoryGuardedJob, TheRealExecutorWorksOffTheMainThreadAndDeliversOnIt) {
  std::atomic<QThread*> worker = nullptr;
  std::optional<QThread*> appliedOn;
  GuardedJob<int> job(backgroundJobExecutor(), [] { return QString("t"); });
  job.start("t", [&] { worker = QThread::currentThread(); return 7; },
            [&](int) { appliedOn = QThread::currentThread(); });
  QElapsedTimer timer;
  timer.start();
  while (!appliedOn && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(appliedOn.has_value());
  EXPECT_EQ(*appliedOn, QThread::currentThread());
  EXPECT_NE(worker.load(), QThread::currentThread());
  EXPECT_EQ(worker.load()->priority(), QThread::LowPriority);
}

TEST(HistoryLocalDateTexts, FollowTheLocaleVariablesUnderAFixedZone) {
  const ScopedVariable zone("TZ", "UTC");
  const ScopedVariable all("LC_ALL", std::nullopt);
  const ScopedVariable time("LC_TIME", std::nullopt);
  constexpr std::uint64_t kMillis = 1'700'000'000'000;  // 2023-11-14 22:13:20 UTC
  struct Case {
    const char* variable;
    const char* value;
    const char* dateTime;
    const char* shortTime;
  };
  // ICU 72 puts a narrow no-break space (U+202F) before the day period.
  const Case cases[] = {
      {"LANG", "en_US.UTF-8", "Nov 14, 2023, 10:13\u202FPM", "10:13\u202FPM"},
      {"LANG", "de_DE.UTF-8", "14.11.2023, 22:13", "22:13"},
      {"LC_TIME", "de_DE.UTF-8", "14.11.2023, 22:13", "22:13"},
      {"LC_ALL", "en_US.UTF-8", "Nov 14, 2023, 10:13\u202FPM", "10:13\u202FPM"},
  };
  const ScopedVariable lang("LANG", std::nullopt);
  for (const auto& c : cases) {
    const ScopedVariable set(c.variable, c.value);
    // LC_TIME over LANG, LC_ALL over both: the later cases keep LANG at de_DE.
    const ScopedVariable base("LANG", std::string(c.variable) == "LANG" ? c.value : "de_DE.UTF-8");
    EXPECT_EQ(LocalDateTexts::abbreviatedDateTime(kMillis), c.dateTime) << c.variable << "=" << c.value;
    EXPECT_EQ(LocalDateTexts::shortTime(kMillis), c.shortTime) << c.variable << "=" << c.value;
  }

  // Another thread makes its own formatters and writes the same.
  const ScopedVariable german("LANG", "de_DE.UTF-8");
  std::string elsewhere;
  std::thread([&] { elsewhere = LocalDateTexts::abbreviatedDateTime(kMillis); }).join();
  EXPECT_EQ(elsewhere, "14.11.2023, 22:13");
  // A changed zone is followed.
  const ScopedVariable berlin("TZ", "Europe/Berlin");
  EXPECT_EQ(LocalDateTexts::shortTime(kMillis), "23:13");
}

}  // namespace
}  // namespace halvern_ui
