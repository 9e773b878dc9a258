// The adapter registry: which adapters a capability map lets refresh, that they run at
// once, and how a failing refresh is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "halvern/core/adapters/adapters.h"
#include "halvern/core/adapters/capability.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/registry.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters::registry {
namespace {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;
using namespace std::chrono_literals;

class RecordingAdapter final : public adapter_trait::Adapter {
 public:
  RecordingAdapter(std::string name, CapabilityKind kind, std::function<void()> on_refresh = {})
      : name_(std::move(name)), kind_(kind), on_refresh_(std::move(on_refresh)) {}
  std::string_view name() const override { return name_; }
  CapabilityKind capability_kind() const override { return kind_; }
  void refresh_cache() const override {
    ++refreshes;
    if (on_refresh_) on_refresh_();
  }
  void enrich_entities(std::vector<halvern_model::EntitySnapshot>&) const override {}
  // Fixed values that satisfy the interface; the tests that use this class look at refreshes only.
  CapabilitySnapshot capability_snapshot(std::uint64_t now) const override {
    return {kind_, CapabilityState::Unknown, CapabilityHealth::Configured, "", now};
  }
  CapabilityHealth capability_health() const override { return CapabilityHealth::Configured; }

  // Mutable because `refresh_cache` is const, atomic because the registry refreshes adapters on
  // several threads at once.
  mutable std::atomic<int> refreshes{0};

 private:
  std::string name_;
  CapabilityKind kind_;
  std::function<void()> on_refresh_;
};

// The same kinds in the same order as the manager's own registry. Each call builds new adapters,
// so their counts start at zero.
std::vector<std::shared_ptr<RecordingAdapter>> five() {
  return {std::make_shared<RecordingAdapter>("Chromium", CapabilityKind::ChromiumDebug),
          std::make_shared<RecordingAdapter>("Docker", CapabilityKind::DockerSocket),
          std::make_shared<RecordingAdapter>("Privileged Helper", CapabilityKind::PrivilegedHelper),
          std::make_shared<RecordingAdapter>("Process-event helper", CapabilityKind::EndpointSecurity),
          std::make_shared<RecordingAdapter>("Tarnel", CapabilityKind::Tarnel)};
}

// The list shares ownership of the adapters with the caller, which can therefore still read the
// counts after the registry has run them.
AdapterRegistry::AdapterList as_list(const std::vector<std::shared_ptr<RecordingAdapter>>& adapters) {
  return {adapters.begin(), adapters.end()};
}

// Health is the same in every entry, so only the state can make a difference to the selection. If
// a kind is given twice, the last entry wins.
CapabilityMap map_of(std::initializer_list<std::pair<CapabilityKind, CapabilityState>> entries) {
  CapabilityMap map;
  for (const auto& [kind, state] : entries) {
    map[kind] = {kind, state, CapabilityHealth::Configured, "", 0};
  }
  return map;
}

// Only Granted starts an adapter, and a kind absent from the map counts as not granted. The
// process-event helper has two ways in: its own grant or that of the privileged helper, which
// prevails even over a denial of its own. The reverse doesn't hold, as the second and third cases
// show.
TEST(AdapterRegistry, CapabilityMapSelectsTheAdapters) {
  using enum CapabilityKind;
  using enum CapabilityState;
  const struct {
    const char* why;
    CapabilityMap map;
    std::set<std::string> refreshed;
  } cases[] = {
      {"empty map", {}, {}},
      {"helper granted, endpoint security denied",
       map_of({{PrivilegedHelper, Granted}, {EndpointSecurity, Denied}, {DockerSocket, Denied}}),
       {"Privileged Helper", "Process-event helper"}},
      {"endpoint security granted, helper not", map_of({{EndpointSecurity, Granted}, {PrivilegedHelper, Unknown}}),
       {"Process-event helper"}},
      {"helper granted without an endpoint-security entry", map_of({{PrivilegedHelper, Granted}}),
       {"Privileged Helper", "Process-event helper"}},
      {"requested is not granted", map_of({{ChromiumDebug, Requested}}), {}},
      {"permissions do not start adapters", map_of({{Accessibility, Granted}, {FullDiskAccess, Granted}}), {}},
      {"all granted",
       map_of({{ChromiumDebug, Granted}, {DockerSocket, Granted}, {PrivilegedHelper, Granted},
               {EndpointSecurity, Granted}, {Tarnel, Granted}}),
       {"Chromium", "Docker", "Privileged Helper", "Process-event helper", "Tarnel"}},
  };
  for (const auto& c : cases) {
    // New adapters for each case, so no count carries over from the one before.
    const auto adapters = five();
    const AdapterRegistry registry(as_list(adapters));
    ASSERT_TRUE(registry.refresh_caches(c.map)) << c.why;
    std::set<std::string> refreshed;
    for (const auto& a : adapters) {
      // At most once even with everything granted, where the process-event helper qualifies
      // through both grants.
      EXPECT_LE(a->refreshes.load(), 1) << c.why;
      if (a->refreshes.load() == 1) refreshed.emplace(a->name());
    }
    EXPECT_EQ(refreshed, c.refreshed) << c.why;
  }
}

TEST(AdapterRegistry, AdaptersRefreshAtTheSameTime) {
  // Each refresh waits for the other to have started: run one after the other, the first
  // would give up after its wait.
  std::mutex mutex;
  // Wakes the refresh that came first once the second has raised `started`, which the mutex
  // guards.
  std::condition_variable changed;
  int started = 0;
  std::atomic<int> met{0};
  auto meet = [&] {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    // The wait gives up the lock, so the other refresh can get in and count itself. The test is
    // for exactly 2, so a third adapter using this hook could make a waiter miss its moment.
    if (changed.wait_for(lock, 10s, [&] { return started == 2; })) ++met;
  };
  const std::vector adapters{
      std::make_shared<RecordingAdapter>("Docker", CapabilityKind::DockerSocket, meet),
      std::make_shared<RecordingAdapter>("Tarnel", CapabilityKind::Tarnel, meet)};
  const AdapterRegistry registry(as_list(adapters));
  ASSERT_TRUE(registry.refresh_caches(
      map_of({{CapabilityKind::DockerSocket, CapabilityState::Granted},
              {CapabilityKind::Tarnel, CapabilityState::Granted}})));
  // Both have to meet. Run in turn, the first would time out with `started` at 1, the second would
  // find 2 straight away, and `met` would end at 1.
  EXPECT_EQ(met.load(), 2);
}

// Two of the three refreshes throw, one of them something that isn't a std::exception, and neither
// may escape from the registry or cut the others short.
TEST(AdapterRegistry, AThrowingRefreshIsReportedAfterTheOthersFinish) {
  std::atomic<bool> slow_done{false};
  const std::vector adapters{
      std::make_shared<RecordingAdapter>("Chromium", CapabilityKind::ChromiumDebug,
                                         [] { throw std::runtime_error("socket exploded"); }),
      std::make_shared<RecordingAdapter>("Docker", CapabilityKind::DockerSocket,
                                         [&] {
                                           // Long enough for both throwing refreshes to be over
                                           // first, so a registry that returned at the first
                                           // failure would be caught with `slow_done` still false.
                                           std::this_thread::sleep_for(100ms);
                                           slow_done = true;
                                         }),
      std::make_shared<RecordingAdapter>("Tarnel", CapabilityKind::Tarnel, [] { throw 7; })};
  const AdapterRegistry registry(as_list(adapters));
  const auto result = registry.refresh_caches(
      map_of({{CapabilityKind::ChromiumDebug, CapabilityState::Granted},
              {CapabilityKind::DockerSocket, CapabilityState::Granted},
              {CapabilityKind::Tarnel, CapabilityState::Granted}}));
  EXPECT_TRUE(slow_done.load());
  ASSERT_FALSE(result);
  // One error is returned though two refreshes failed: that of Chromium, which stands before
  // Tarnel in the list. It joins the adapter's name to the exception's text.
  EXPECT_EQ(result.error(), "Chromium refresh failed: socket exploded");
  // The failures count too: each adapter was started once and none was tried again.
  for (const auto& a : adapters) EXPECT_EQ(a->refreshes.load(), 1);
}

TEST(AdapterRegistry, TheFiveAdaptersShareOneState) {
  halvern_platform::ManualClock clock;
  // `capability_health` on an adapter takes no time, so the clock must be fixed for it to agree
  // with the call below that is given the same instant.
  clock.set_realtime(std::chrono::milliseconds(1'700'000'000'000));
  halvern_time::ScopedClock use(clock);
  const AdapterManager manager;
  // One entity with an id that looks like the Docker daemon's and one left at its defaults:
  // without cached data, neither gives an adapter anything to add.
  std::vector<halvern_model::EntitySnapshot> entities(2);
  entities[0].entity_id = "process-path:/usr/bin/dockerd";
  // A copy taken before the loop, compared after all the adapters have had their turn.
  const auto before = entities;
  for (const auto& adapter : manager.registry().adapters()) {
    adapter->enrich_entities(entities);
    // Each adapter reports its own kind's row from the one state.
    EXPECT_EQ(adapter->capability_snapshot(1234),
              adapter_capability_snapshot(*manager.state(), adapter->capability_kind(), 1234));
    EXPECT_EQ(adapter->capability_health(),
              capability_health(manager.state()->snapshot(), adapter->capability_kind(),
                                1'700'000'000'000));
  }
  EXPECT_EQ(entities, before);
  // Collected into a vector, not a set, so the comparison fixes the order of the registry as well
  // as its contents.
  const std::vector<CapabilityKind> kinds = [&] {
    std::vector<CapabilityKind> k;
    for (const auto& a : manager.registry().adapters()) k.push_back(a->capability_kind());
    return k;
  }();
  EXPECT_EQ(kinds, (std::vector<CapabilityKind>{CapabilityKind::ChromiumDebug, CapabilityKind::DockerSocket,
                                                CapabilityKind::PrivilegedHelper,
                                                CapabilityKind::EndpointSecurity, CapabilityKind::Tarnel}));
}

}  // namespace
}  // namespace halvern_core::adapters::registry
