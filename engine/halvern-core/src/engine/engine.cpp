// Engine construction, start and stop, the waits every worker loop uses, and the
// hourly reduction of the regression loop's input.
#include "halvern/core/engine/engine.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <limits>
#include <set>
#include <system_error>

#include "halvern/core/engine/capabilities.h"
#include "halvern/diagnostics/log_file.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/utf8.h"
#include "halvern/time/time.h"

namespace halvern_core::engine {

namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;
using halvern_diagnostics::DiagnosticsSubsystem;

// Capacity given to the diagnostics store whether or not it also has a log file behind it.
constexpr std::uint64_t kDiagnosticsRingCapacity = 2000;
constexpr std::uint64_t kDiagnosticsLogLines = 10000;
// Floor for the interval read from the environment: a setting of 0 or 3 becomes 5, while 30 stays
// 30.
constexpr std::uint32_t kMinimumOtlpIntervalSecs = 5;

// Strict whole-string parse. std::from_chars takes no leading plus for itself, so one is removed
// first: "+30" gives 30. "30s", "-1", " 30", an empty string and 4294967296, which overflows 32
// bits, all give nullopt, and the caller then keeps its default.
std::optional<std::uint32_t> parse_interval_secs(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checking where parsing ended is what rejects trailing text; without it "30s" would pass as 30.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Exact match against these five spellings. "True", "on" and "1 " all count as false.
bool is_enabled_word(std::string_view text) {
  return text == "true" || text == "TRUE" || text == "yes" || text == "YES" || text == "1";
}

// A log file that cannot be opened does not stop the engine from starting: the store then runs
// with the same ring capacity and no log path.
DiagnosticsStore open_diagnostics(const halvern_platform::EnvironmentLookup& environment) {
  auto persisted = DiagnosticsStore::with_persistence(
      kDiagnosticsRingCapacity, halvern_diagnostics::default_log_path(environment), kDiagnosticsLogLines);
  if (persisted) return std::move(*persisted);
  return DiagnosticsStore(kDiagnosticsRingCapacity);
}

// The bodies until the real loops are given: wait for stop, or (system log) nothing.
void wait_for_stop(const SlotContext& context) {
  while (context.running->load()) sleep_with_stop(*context.running, std::chrono::hours(1));
}

// Default for launch_thread_. std::thread throws when the system cannot start a thread, and
// spawn() turns that exception into an error text.
std::thread launch_std_thread(std::function<void()> f) { return std::thread(std::move(f)); }

}  // namespace

// Names used in the error texts of spawn().
std::string_view slot_name(EngineSlot slot) {
  switch (slot) {
    case EngineSlot::Tick: return "tick";
    case EngineSlot::AdapterRefresh: return "adapter refresh";
    case EngineSlot::Telemetry: return "telemetry";
    case EngineSlot::Maintenance: return "maintenance";
    case EngineSlot::SystemLog: return "system-log";
    case EngineSlot::Regression: return "regression";
  }
  // Reached for a value outside the cases above, which a cast from an index could produce.
  return "worker";
}

// Starts from the defaults of OtlpConfig and lets each variable replace its own field, so an unset
// variable changes nothing.
halvern_telemetry::OtlpConfig otlp_config_from_environment(
    const halvern_platform::EnvironmentLookup& environment) {
  halvern_telemetry::OtlpConfig config;
  // An endpoint that is not valid UTF-8 is treated as if it were unset.
  if (auto endpoint = environment("HALVERN_OTLP_ENDPOINT");
      endpoint && halvern_platform::is_valid_utf8(*endpoint)) {
    config.endpoint = std::move(*endpoint);
  }
  if (const auto interval = environment("HALVERN_OTLP_INTERVAL_SECS")) {
    if (const auto secs = parse_interval_secs(*interval)) {
      config.interval_secs = std::max(*secs, kMinimumOtlpIntervalSecs);
    }
  }
  // Unlike the interval, a word that is not recognised does not keep the default: once the
  // variable is set, anything outside the accepted words switches the export off.
  if (const auto enabled = environment("HALVERN_OTLP_ENABLED")) config.enabled = is_enabled_word(*enabled);
  return config;
}

Engine::Engine() : Engine(EngineOptions{}) {}

// Builds all shared state but starts no thread; that is left to start(). Options left empty fall
// back to std::thread, the process environment and adapters made from that environment.
Engine::Engine(EngineOptions options)
    : bodies_(std::move(options.bodies)),
      launch_thread_(options.launch_thread ? std::move(options.launch_thread) : launch_std_thread) {
  const halvern_platform::EnvironmentLookup environment =
      options.environment ? std::move(options.environment) : halvern_platform::process_environment();

  // Comes first because the adapters, the history store and the exporter are each handed this
  // store below.
  diagnostics_ = open_diagnostics(environment);

  adapters_ = options.adapters ? std::move(*options.adapters)
                               : adapters::AdapterManager::from_environment(environment);
  adapters_.set_diagnostics(diagnostics_);
  CapabilityMap capabilities = adapters_.initial_capabilities();

  EngineState initial;
  halvern_model::SystemSnapshot first;
  first.captured_at_millis = halvern_time::now_millis();
  // Has to run before the map is moved into the state further down, or the first snapshot would
  // list no capabilities.
  for (const auto& [kind, snapshot] : capabilities) first.capabilities.push_back(snapshot);
  // There is a snapshot from the start, with its capture time and capabilities filled in. Readers
  // such as latest_sequence() dereference the pointer without a null check and rely on this.
  initial.latest_snapshot = std::make_shared<const halvern_model::SystemSnapshot>(std::move(first));
  initial.capabilities = std::move(capabilities);

  // HistoryStore::open makes the missing folders 0700 and the files 0600 itself.
  history_path_ = halvern_persistence::history_database_path(environment);
  // Stays empty when the database cannot be opened. The engine still runs, and the history methods
  // test for a value before using it.
  std::optional<halvern_persistence::HistoryStore> store;
  if (auto opened = halvern_persistence::HistoryStore::open(history_path_, halvern_persistence::kEngineStoreEveryN)) {
    store.emplace(std::move(*opened));
    store->set_diagnostics(diagnostics_);
  }

  halvern_telemetry::TelemetryExporter exporter(otlp_config_from_environment(environment));
  exporter.set_diagnostics(diagnostics_);

  // Emitted whether or not the history store opened, so the path in it is the one chosen, not
  // proof of an open database.
  diagnostics_.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                                              "engine-initialized", "Halvern engine initialized.")
                        .field("history_path", history_path_)
                        .build());

  // Held through shared pointers because every SlotContext copies them: a system-log thread that
  // stop_locked() has detached can outlive the engine and still use these objects.
  state_ = std::make_shared<Guarded<EngineState>>(std::move(initial));
  history_store_ = std::make_shared<Guarded<std::optional<halvern_persistence::HistoryStore>>>(std::move(store));
  telemetry_ = std::make_shared<Guarded<halvern_telemetry::TelemetryExporter>>(std::move(exporter));
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  wake_ = std::make_shared<std::atomic<bool>>(false);
  generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  running_ = std::make_shared<std::atomic<bool>>(false);
}

// Destroying a std::thread that is still joinable terminates the process, so the slots have to be
// emptied before the members go.
Engine::~Engine() { stop(); }

// Hands a body shared handles rather than a reference to the engine, which it may outlive.
// run_generation is the number of the run it belongs to, and stays 0 for slots other than the
// system log.
SlotContext Engine::context(std::uint64_t run_generation) const {
  return SlotContext{running_, state_,   diagnostics_, adapters_,   wake_,
                     history_store_, telemetry_, cancel_, generation_, run_generation};
}

// Starts the body of one slot. The slot is touched after the launch has succeeded, so a failed
// launch leaves it as it was and comes back as an error text.
std::expected<void, std::string> Engine::spawn(EngineSlot slot, SlotContext context) {
  const std::size_t index = static_cast<std::size_t>(slot);
  // Copied, not moved out of bodies_, so that a later start() after a stop finds the body again.
  SlotBody body = bodies_.slots[index];
  if (!body) {
    // The system-log default returns at once, while the others stay until stop. Both kinds leave a
    // thread in the slot for stop_locked() to collect.
    body = slot == EngineSlot::SystemLog ? SlotBody([](const SlotContext&) {}) : SlotBody(wait_for_stop);
  }
  // Shared between the thread and the slot, because a detached thread still writes to it after the
  // slot has been cleared.
  auto outcome = std::make_shared<SlotOutcome>();
  std::thread thread;
  try {
    thread = launch_thread_([body = std::move(body), context = std::move(context), outcome]() {
      // An exception that left a thread's function would terminate the whole process, so it is
      // kept in the outcome instead.
      try {
        body(context);
      } catch (...) {
        // A failing body ends its slot; stop() treats it as ended.
        outcome->failure = std::current_exception();
      }
      // Set last, after the body has returned and any failure is stored, so whoever sees true also
      // sees the failure and knows that a join will be short.
      outcome->finished.store(true);
    });
  } catch (const std::exception& e) {
    return std::unexpected("spawn " + std::string(slot_name(slot)) + " thread: " + e.what());
  } catch (...) {
    return std::unexpected("spawn " + std::string(slot_name(slot)) + " thread: unknown failure");
  }
  Slot& target = slots_[index];
  // A thread still in the slot is let go rather than terminating the process.
  if (target.thread.joinable()) target.thread.detach();
  target.thread = std::move(thread);
  target.outcome = std::move(outcome);
  return {};
}

// Starts every slot or none: if one launch fails, those already running are stopped and the error
// is returned. Calling it on a running engine succeeds and does nothing.
std::expected<void, std::string> Engine::start() {
  std::lock_guard guard(lifecycle_);
  // exchange tests and sets in one step. The flag must be true before the first spawn, or a body
  // that looks at it early would end at once.
  if (running_->exchange(true)) return {};
  // The previous stop left this at true, so it is cleared before any new body can see it.
  cancel_->store(false);
  for (std::size_t i = 0; i < kEngineSlotCount; ++i) {
    const auto slot = static_cast<EngineSlot>(i);
    // Just the system log gets a run number, since it is the one slot whose old thread may still
    // be alive when the next run begins. From a new engine, the first start gives run 1, stop
    // moves the counter to 2, and the next start gives run 3, so a thread left from run 1 holds a
    // number that no longer matches.
    std::uint64_t run_generation = 0;
    if (slot == EngineSlot::SystemLog) {
      // Saturating: the counter is read and replaced by the one lifecycle caller.
      run_generation = halvern_platform::saturating_increment(generation_->load());
      generation_->store(run_generation);
    }
    if (auto spawned = spawn(slot, context(run_generation)); !spawned) {
      // lifecycle_ is already held here, so stop() would try to take it a second time.
      stop_locked();
      return spawned;
    }
  }
  return {};
}

void Engine::stop() {
  std::lock_guard guard(lifecycle_);
  stop_locked();
}

// The caller must hold lifecycle_. All the signals go out before the first join, because a join
// waits until the body returns. It also works on an engine that was never started: there is
// nothing to join, and the counter still moves on.
void Engine::stop_locked() {
  request_stop(*running_);
  cancel_->store(true);
  generation_->store(halvern_platform::saturating_increment(generation_->load()));
  for (const EngineSlot slot : {EngineSlot::Tick, EngineSlot::AdapterRefresh, EngineSlot::Telemetry,
                                EngineSlot::Maintenance, EngineSlot::Regression}) {
    Slot& taken = slots_[static_cast<std::size_t>(slot)];
    // Waits without a time limit, so a body has to return soon after running_ turns false.
    if (taken.thread.joinable()) taken.thread.join();
    taken = Slot{};  // the failure, if any, goes with it
  }
  Slot& system_log = slots_[static_cast<std::size_t>(EngineSlot::SystemLog)];
  if (system_log.thread.joinable()) {
    // The system-log thread is joined when its body has already ended and let go otherwise, so
    // stop() does not wait for it. The shared handles in its context keep what it uses alive.
    if (system_log.outcome && system_log.outcome->finished.load()) {
      system_log.thread.join();
    } else {
      system_log.thread.detach();
    }
  }
  system_log = Slot{};
}

namespace {

// The caller must hold the state lock. Published snapshots are shared with readers outside the
// lock, so a changed copy replaces the old one. The sequence goes up, say from 41 to 42, so that a
// reader asking for anything newer than 41 gets it; the capture time stays that of the copied
// snapshot.
void republish_capabilities(EngineState& state) {
  auto next = std::make_shared<halvern_model::SystemSnapshot>(*state.latest_snapshot);
  next->capabilities.clear();
  for (const auto& [kind, snapshot] : state.capabilities) next->capabilities.push_back(snapshot);
  state.sequence = halvern_platform::saturating_increment(state.sequence);
  next->sequence = state.sequence;
  state.latest_snapshot = std::move(next);
}

}  // namespace

void Engine::refresh_capability(halvern_model::CapabilityKind kind) {
  auto state = state_->lock();
  const std::uint64_t now = halvern_time::now_millis();
  // Assigning through the index adds the capability if the map lacks it, whereas
  // set_capability_state() changes existing entries alone.
  state->capabilities[kind] = lookup_capability_snapshot(adapters_.registry(), kind, now);
  republish_capabilities(*state);
}

void Engine::set_capability_state(halvern_model::CapabilityKind kind, halvern_model::CapabilityState value,
                                  std::optional<std::string> detail_override) {
  // Recorded before the lock is taken, and also when the map has no entry for this kind.
  diagnostics_.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                                              "capability-state-changed", "Capability state updated.")
                        .capability(halvern_model::variant_name(kind))
                        .field("state", halvern_model::variant_name(value))
                        .build());
  auto state = state_->lock();
  const std::uint64_t now = halvern_time::now_millis();
  if (auto entry = state->capabilities.find(kind); entry != state->capabilities.end()) {
    entry->second.state = value;
    entry->second.last_updated_millis = now;
    // No override keeps the old detail; an empty string replaces it.
    if (detail_override) entry->second.detail = std::move(*detail_override);
  }
  republish_capabilities(*state);
}

// ---- Waits ---------------------------------------------------------------------------

namespace {

// One lock and condition for every wait in the process: stops and wakes are rare, and a
// waiter woken for another engine's flags only looks again. Never destroyed: a loop of an
// engine nobody stopped may still wait on them while the process exits.
std::mutex& wait_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& wait_condition() {
  static auto* condition = new std::condition_variable;
  return *condition;
}

void notify_waits() {
  // Taking the lock orders the flag's change before any waiter's next look at it.
  { std::lock_guard guard(wait_mutex()); }
  // Waiters of different loops and engines share this condition, so notify_one could wake the
  // wrong one and leave the right one asleep.
  wait_condition().notify_all();
}

class SteadyWaitClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  // wait_for tests woken under the lock before it sleeps and after each wakeup, so a flag set just
  // beforehand is not missed and a spurious wakeup does not end the wait.
  void sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& woken) const override {
    std::unique_lock lock(wait_mutex());
    wait_condition().wait_for(lock, duration, woken);
  }
};

// The shared loop; wake, when given, ends it too.
void wait_for_stop_or_wake(const std::atomic<bool>& running, const std::atomic<bool>* wake,
                           std::chrono::nanoseconds duration, const WaitClock& clock) {
  // Time is counted from this point, so a sleep that ends early is followed by one for the
  // remainder: of 10 s, a return after 4 s leaves 6 s.
  const auto started = clock.now();
  const std::function<bool()> woken = [&] { return !running.load() || (wake != nullptr && wake->load()); };
  for (;;) {
    // Looked at before the time, so a flag already set ends the wait without any sleep.
    if (woken()) return;
    const auto elapsed = clock.now() - started;
    // A zero or negative duration also returns here, before any sleep.
    if (elapsed >= duration) return;
    clock.sleep_for(duration - elapsed, woken);
  }
}

}  // namespace

// Storing false without the notification would leave a sleeping loop unaware until its full
// duration had passed.
void request_stop(std::atomic<bool>& running) {
  running.store(false);
  notify_waits();
}

// The flag stays set until a sleep_until_wake_or_stop() clears it, so a wake sent while the loop
// is busy makes its next wait return at once.
void request_wake(std::atomic<bool>& wake) {
  wake.store(true);
  notify_waits();
}

const WaitClock& steady_wait_clock() {
  static const SteadyWaitClock clock;
  return clock;
}

// Returns the same way for a stop and for time run out, so the caller has to read running again.
void sleep_with_stop(const std::atomic<bool>& running, std::chrono::nanoseconds duration,
                     const WaitClock& clock) {
  wait_for_stop_or_wake(running, nullptr, duration, clock);
}

void sleep_until_wake_or_stop(const std::atomic<bool>& running, std::atomic<bool>& wake,
                              std::chrono::nanoseconds duration, const WaitClock& clock) {
  wait_for_stop_or_wake(running, &wake, duration, clock);
  // Cleared however the wait ended, so several requests made before this point count as one.
  wake.store(false);
}

// ---- Regression input ------------------------------------------------------------------

std::vector<halvern_model::SystemSnapshot> downsample_hourly(std::vector<halvern_model::SystemSnapshot> snapshots,
                                                             std::size_t max_points) {
  // Hours are counted from the zero of the timestamps, not from the first snapshot: 3,600,000 and
  // 7,199,999 share hour 1, while 3,599,999 falls in hour 0.
  constexpr std::uint64_t kHourMillis = 3'600'000;
  std::set<std::uint64_t> seen;
  std::vector<halvern_model::SystemSnapshot> kept;
  for (auto& snapshot : snapshots) {
    // insert reports true the first time an hour is seen, so the first snapshot of an hour in
    // input order is kept and later ones are dropped.
    if (seen.insert(snapshot.captured_at_millis / kHourMillis).second) kept.push_back(std::move(snapshot));
  }
  if (kept.size() > max_points) {
    // Cuts from the front: with 30 kept and a limit of 24, the first 6 go. For input ordered
    // oldest first, that leaves the newest. A limit of 0 leaves nothing.
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - max_points));
  }
  return kept;
}

}  // namespace halvern_core::engine
