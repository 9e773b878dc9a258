// bench/app_rules: the rule steps of one refresh (automation rules, agent budget rules
// and timeline notifications, then the anomaly edges and their summary) over a snapshot
// of 400 entities, 40 of them AI agents, with 10 budget rules, 20 automation rules, 200
// timeline events and 240 loaded history samples; beside one pass over the samples'
// entities, the least a budget baseline could cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/codec.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/notifier.h"
#include "halvern/ui/appstate/permission_source.h"
#include "halvern/ui/appstate/process_launcher.h"
#include "halvern/ui/settings/user_defaults.h"
#include "app_state_doubles.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

using halvern_bench::NoPermissions;
using halvern_bench::NoScheduler;

using halvern_model::SystemSnapshot;
using halvern_ui::AutomationEvent;
using halvern_ui::AutomationRule;

// The fixed point from which event and sample times are counted back, so no time in the data
// depends on the clock.
constexpr std::uint64_t kCapturedAt = 1'700'000'000'000;
// Agents sit at every tenth entity, the last at index 390, so with 400 entities this cannot go
// above 40.
constexpr int kAgents = 40;
constexpr int kSamples = 240;
// Event i names entity i, so this may not exceed the number of entities.
constexpr int kTimeline = 200;

SystemSnapshot liveSnapshot() {
  // The second argument is zero: these entities are made without components.
  SystemSnapshot snapshot = halvern_model::testing::make_snapshot(400, 0);
  snapshot.captured_at_millis = kCapturedAt;
  // Drops the events the fixture brings, leaving exactly the ones added below.
  snapshot.timeline.clear();
  for (int i = 0; i < kAgents; ++i) {
    auto& entity = snapshot.entities[static_cast<std::size_t>(i * 10)];
    entity.entity_kind = halvern_model::EntityKind::AiAgent;
    entity.agent_cost = halvern_model::AgentCostSummary{5000, 5000, 2.0f, 3, 0};
  }
  const halvern_model::TimelineCategory categories[] = {
      halvern_model::TimelineCategory::Lifecycle, halvern_model::TimelineCategory::Thermal,
      halvern_model::TimelineCategory::Network, halvern_model::TimelineCategory::Regression};
  // Newest first: event 0 is at the capture time and event 199 is 199 seconds older. The four
  // categories take turns, giving 50 events each.
  for (int i = 0; i < kTimeline; ++i) {
    halvern_model::TimelineEvent event;
    event.id = "event-" + std::to_string(i);
    event.timestamp_millis = kCapturedAt - static_cast<std::uint64_t>(i) * 1000;
    event.category = categories[i % 4];
    event.severity = halvern_model::TimelineSeverity::Info;
    event.entity_id = snapshot.entities[static_cast<std::size_t>(i)].entity_id;
    event.title = "Event " + std::to_string(i);
    event.detail = "Something changed";
    snapshot.timeline.push_back(std::move(event));
  }
  return snapshot;
}

// Ten seconds apart, the oldest first, each with every entity and a smaller agent cost.
std::vector<SystemSnapshot> historySamples(const SystemSnapshot& live) {
  std::vector<SystemSnapshot> samples;
  // Counting down puts the oldest first: the first sample is 240 * 10 = 2400 seconds before the
  // live snapshot and the last one 10 seconds before it.
  for (int i = kSamples; i > 0; --i) {
    // A full copy of the live snapshot, so entity ids match across all samples and an agent can be
    // followed from one to the next.
    SystemSnapshot sample = live;
    sample.timeline.clear();
    sample.captured_at_millis = kCapturedAt - static_cast<std::uint64_t>(i) * 10'000;
    for (auto& entity : sample.entities) {
      // The live agents stand at 2.0, so cost has risen since every sample. The other figures of
      // the summary stay as they are in the live snapshot.
      if (entity.agent_cost) entity.agent_cost->cost_usd = 1.0f;
    }
    samples.push_back(std::move(sample));
  }
  return samples;
}

// Twenty event rules, five for each of the four events, then ten budget rules. Each gets a fresh
// id, so no two rules share one.
std::vector<AutomationRule> rules() {
  std::vector<AutomationRule> out;
  const AutomationEvent events[] = {AutomationEvent::any, AutomationEvent::thermal, AutomationEvent::lifecycle,
                                    AutomationEvent::networkConnection};
  // Filters that match nothing: every event is offered to every rule, none runs.
  for (int i = 0; i < 20; ++i) {
    out.emplace_back(QUuid::createUuid(), true, QStringLiteral("rule"), events[i % 4], QStringLiteral("no such text"),
                     halvern_ui::AutomationActionKind::shell, QStringLiteral("true"), QStringList(), QString(),
                     QStringLiteral("cost-per-hour"), 0);
  }
  // Limits above every agent's rate: each rule measures every agent.
  for (int i = 0; i < 10; ++i) {
    // Even rules measure cost and odd ones tokens, five of each, so both kinds of rate are worked
    // out for the agents.
    out.emplace_back(QUuid::createUuid(), true, QStringLiteral("budget"), AutomationEvent::agentBudget, QString(),
                     halvern_ui::AutomationActionKind::shell, QStringLiteral("true"), QStringList(), QString(),
                     i % 2 == 0 ? QStringLiteral("cost-per-hour") : QStringLiteral("tokens-per-hour"), 1e12);
  }
  return out;
}

template <class T>
std::vector<std::uint8_t> bytesOf(const T& value) {
  return halvern_ffi::lower(value).value();
}

// Discards the journal entries, so writing a log is not part of the measured time.
class NoSink final : public halvern_ui::LogSink {
 public:
  void write(const halvern_ui::JournalEntry&) override {}
};
// Drops the completions without calling them: whoever posts or asks for authorization here gets no
// answer.
class NoNotifier final : public halvern_ui::Notifier {
 public:
  void post(const std::string&, const std::string&, const std::string&, halvern_ui::NotifierCompletion) override {}
  void checkAuthorization(halvern_ui::NotifierCompletion) override {}
};
// Starts nothing and reports success, but counts the calls, so that BM_RuleSteps can tell whether
// a rule fired.
class NoLauncher final : public halvern_ui::ProcessLauncher {
 public:
  std::expected<void, std::string> startDetached(const std::string&, const std::vector<std::string>&) override {
    ++launches;
    return {};
  }
  int launches = 0;
};

// Members are initialized in declaration order, and two depend on it: history is made from live,
// and defaults from the path of folder. state comes last and is destroyed first, because its
// environment holds pointers to sink, notifier and launcher.
struct Rig {
  Rig() {
    halvern_ffi_stub_reset();
    // An empty snapshot is enough for the engine's answer, since the live one is handed to the
    // state directly below.
    const auto latest = bytesOf(SystemSnapshot{});
    halvern_ffi_stub_set_result("latest_snapshot", latest.data(), static_cast<std::int32_t>(latest.size()));
    auto environment = halvern_bench::quietEnvironment(scheduler, defaults);
    environment.logSink = &sink;
    environment.notifier = &notifier;
    environment.launcher = &launcher;
    state.emplace(bridge, permissions, std::move(environment));
    // Rules, history and snapshot are all installed before the first step, which would otherwise
    // seed from an incomplete state.
    state->updateAutomationRules(rules());
    state->setHistorySnapshots(history);
    state->setSnapshot(live);
    // Seeds the rules and the notifications: the timeline is then all seen.
    step();
  }
  // Works on the snapshot the state currently holds, so setSnapshot has to come before it.
  void step() {
    // Steps 9 and 11 of the refresh, as the tick runs them.
    state->evaluateAutomationRules(state->snapshot());
    state->evaluateAgentBudgetRules(state->snapshot());
    state->evaluateTimelineNotifications(state->snapshot());
    state->diffAnomalyStates();
    state->flushSuppressedAnomalySummaryIfNeeded(false);
  }
  SystemSnapshot live = liveSnapshot();
  std::vector<SystemSnapshot> history = historySamples(live);
  halvern_bench::TempFolder folder;
  halvern_ui::UserDefaults defaults{folder.path(), [](const std::string&) {}};
  NoPermissions permissions;
  NoScheduler scheduler;
  NoSink sink;
  NoNotifier notifier;
  NoLauncher launcher;
  halvern_bridge::EngineBridge bridge;
  std::optional<halvern_ui::AppState> state;
};

// The timeline ids alternate between two sets, so every event is new to every rule.
void BM_RuleSteps(benchmark::State& state) {
  Rig rig;
  SystemSnapshot other = rig.live;
  // Turns event-0 into event-0-b and so on; times, categories and entities stay equal, so both
  // sets ask for the same work.
  for (auto& event : other.timeline) event.id += "-b";
  std::size_t turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The rig has already stepped over live, so turn 0 has to install the other set; starting with
    // live would offer events already seen. Installing the snapshot is not timed.
    rig.state->setSnapshot(turn++ % 2 == 0 ? other : rig.live);
    state.ResumeTiming();
    rig.step();
  }
  // A launch means a filter or limit matched after all, and the time would then include running an
  // action.
  if (rig.launcher.launches != 0) state.SkipWithError("a rule ran");
  state.counters["events"] = static_cast<double>(rig.state->snapshot().timeline.size());
}
BENCHMARK(BM_RuleSteps)->Unit(benchmark::kMicrosecond);

// Every entity of every sample, its id hashed and its cost summed.
void BM_OnePassOverSamples(benchmark::State& state) {
  // Live and history are made before the loop, so only the walk over 240 * 400 = 96,000 entities
  // is timed.
  const SystemSnapshot live = liveSnapshot();
  const std::vector<SystemSnapshot> history = historySamples(live);
  for (auto _ : state) {
    std::size_t hash = 0;
    double cost = 0;
    for (const auto& sample : history) {
      for (const auto& entity : sample.entities) {
        // Each id occurs in all 240 samples, an even number, so the xor always ends at 0. The
        // value has no meaning; it only makes the loop read and hash every id.
        hash ^= std::hash<std::string>{}(entity.entity_id);
        // The 40 agents alone add 40 * 1.0 * 240 = 9600 per pass.
        if (entity.agent_cost) cost += entity.agent_cost->cost_usd;
      }
    }
    // Without these two uses the compiler could drop the whole walk as having no effect.
    benchmark::DoNotOptimize(hash);
    benchmark::DoNotOptimize(cost);
  }
}
BENCHMARK(BM_OnePassOverSamples)->Unit(benchmark::kMicrosecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const double steps = halvern_bench::seconds_of(seconds, "BM_RuleSteps");
  const double pass = halvern_bench::seconds_of(seconds, "BM_OnePassOverSamples");
  // Both times are needed, and the pass is the divisor below.
  if (steps <= 0 || pass <= 0) return;
  // Steps of 500 us against a pass of 1000 us print 0.500; below 1 the rule steps cost less than
  // reading the samples once.
  std::printf("rule steps %.1f us  one pass over the samples %.1f us  ratio steps/pass %.3f\n", steps * 1e6,
              pass * 1e6, steps / pass);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
