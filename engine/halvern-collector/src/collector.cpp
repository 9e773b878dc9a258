/*
 * Builds one RawSnapshot of the machine per collect() call: CPU, memory, network, processes,
 * environment, disks and Bluetooth. The constructor takes first readings so that later ones have
 * something to be measured against, and State carries totals, caches and tick counters from call
 * to call. collect() refreshes the host and the process table first, then the slower sources on
 * their own cadences, then samples the processes and sums the host totals from those samples. The
 * order matters, since later steps use the ticks, rows and intervals left by earlier ones.
 */
#include "halvern/collector/collector.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "halvern/collector/readers/bluetooth.h"
#include "halvern/collector/readers/cpu.h"
#include "halvern/collector/readers/disks.h"
#include "halvern/collector/readers/environment.h"
#include "halvern/collector/readers/memory.h"
#include "halvern/collector/readers/process_cwd.h"
#include "halvern/platform/secret_text.h"
#include "halvern/platform/utf8.h"
#include "linux/process_table.h"
#include "rates.h"
#include "samples.h"
#include "text.h"

namespace halvern_collector {

using detail::counter_delta;
using detail::saturating_add;
using detail::whole_per_second;
using halvern_platform::repair_utf8;
using readers::CoreTicks;

namespace {

// Phase timings: how long the engine's own work took, on the real clock even when
// the rates are measured on a test's clock.
class PhaseTimer {
 public:
  // Timing starts at construction, so the scope that holds the timer marks where a phase begins.
  PhaseTimer() : start_(std::chrono::steady_clock::now()) {}
  [[nodiscard]] float millis() const {
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// One row of the interface table: the counters now and at the previous refresh.
struct InterfaceRow {
  std::string name;
  std::uint64_t received = 0;
  std::uint64_t transmitted = 0;
  // Kept beside the current value so that several readers in one tick can take the same difference
  // without changing the row.
  std::uint64_t previously_received = 0;
  std::uint64_t previously_transmitted = 0;
};

}  // namespace

// Everything that outlives a single collect() call. Members are initialised in declaration order,
// so sources must stay declared before table and environment_reader, which are built from it.
struct Collector::State {
  explicit State(CollectorSources s)
      : sources(std::move(s)),
        table(sources.host.files, *sources.host.clock, sources.descriptor_budget, sources.idle_check),
        environment_reader(sources.host) {
    // Sources the caller left out get the system's own readers. This can wait until the
    // constructor body because neither table nor environment_reader is given these two.
    if (!sources.interfaces) {
      sources.interfaces = std::make_shared<readers::SystemInterfaceSource>(sources.host.files);
    }
    if (!sources.users) sources.users = std::make_shared<readers::SystemUserSource>();
    self_pid = sources.self_pid.value_or(static_cast<std::uint32_t>(getpid()));
  }

  // Intervals for rates come from the clock in the sources, so a test that drives that clock
  // controls the rates too.
  [[nodiscard]] std::int64_t now_ns() const { return sources.host.clock->monotonic().count(); }

  // The enumerator's whole-machine refreshes.
  void refresh_cpu();
  void refresh_memory() { memory = readers::read_host_memory(sources.host.files); }
  void refresh_interfaces();

  // Builds the sample of one table entry and updates what the entry carries to the next tick. The
  // flags say which costly parts are due; a new process gets its counters and identity read
  // regardless of them, but its working directory waits for cwd_tick.
  RawProcessSample sample_process(detail::ProcessEntry& entry, bool rusage, bool detail_tick,
                                  bool identity_refresh, bool cwd_tick, std::int64_t now);
  std::optional<std::string> lookup_user(std::uint32_t uid);
  std::vector<halvern_model::CoreLoad> core_loads();

  CollectorSources sources;
  detail::ProcessTable table;
  readers::EnvironmentReader environment_reader;

  // Enumerator: CPU ticks as of its last refresh, the machine CPU share since the one
  // before, memory, and the interface table.
  std::vector<CoreTicks> cpu_ticks;
  float cpu_percent = 0;
  readers::HostMemory memory;
  std::vector<InterfaceRow> networks;  // by name
  std::int64_t networks_refreshed_at_ns = 0;
  std::int64_t networks_interval_ns = 0;

  // Filled by the first core_loads() call that has ticks, then reused for the life of the State.
  std::optional<std::vector<readers::CoreKind>> core_kinds;
  readers::HostEnvironmentSample environment;
  readers::UserTable users;
  // The pids in the table after the last collect(). When empty, the next call makes a discovery
  // scan.
  std::vector<std::uint32_t> known_pids;
  std::vector<NetworkInterfaceIdentitySample> interfaces;
  std::vector<halvern_model::DiskHealthSnapshot> disks;
  std::vector<halvern_model::BluetoothDeviceBattery> bluetooth_devices;
  // The baseline of core_loads(). It is separate from cpu_ticks because refresh_cpu() has already
  // overwritten that one with the new ticks by the time the per-core loads are computed.
  std::vector<CoreTicks> previous_core_ticks;
  // The per-process counters, identities and working directories are carried on the
  // table's entries, so they leave with their process.
  std::uint32_t self_pid = 0;
  bool first_tick = true;
  // Limits lookup_user() to one reload of the user table per tick, however many unknown uids turn
  // up.
  bool users_refreshed_this_tick = false;
  std::int64_t process_refreshed_at_ns = 0;
  bool process_refreshed_before = false;
  // Tick numbers are 64-bit so that the 30-, 5- and 120-tick cadences never wrap.
  std::uint64_t tick_counter = 0;
  // This counter and the disk and Bluetooth ones are wrapped with a modulo as they advance, and
  // their source is due at 0; the tick, users and rusage counters run on and are tested with a
  // modulo instead.
  std::uint64_t environment_counter = 0;
  std::uint64_t users_counter = 0;
  std::uint64_t rusage_counter = 0;
  std::uint64_t disk_counter = 0;
  std::uint64_t bluetooth_counter = 0;
};

// An empty reading leaves the last share and ticks in place, so the next good reading is measured
// from the last good one.
void Collector::State::refresh_cpu() {
  std::vector<CoreTicks> now = readers::per_core_ticks(sources.host);
  if (now.empty()) return;
  // The average of the per-CPU shares since the previous refresh; a CPU that came
  // online since has nothing to measure from and is left out.
  double sum = 0;
  std::size_t counted = 0;
  for (const CoreTicks& core : now) {
    // CPUs are matched by number, not by position, because the list shifts when one goes offline.
    const auto before = std::find_if(cpu_ticks.begin(), cpu_ticks.end(),
                                     [&](const CoreTicks& c) { return c.cpu == core.cpu; });
    if (before == cpu_ticks.end()) continue;
    sum += detail::core_busy_percent(*before, core);
    ++counted;
  }
  // With two known CPUs at 20 and 60 percent and a third just come online, the result is 40, not
  // 26.7. The very first refresh matches no CPU and gives 0.
  cpu_percent = counted ? static_cast<float>(sum / static_cast<double>(counted)) : 0.0f;
  cpu_ticks = std::move(now);
}

// Replaces the interface table, joining new counters to old rows by name. Both lists are sorted,
// so one forward pass over the old rows is enough, and the result stays sorted for the next
// refresh and for the binary search in collect().
void Collector::State::refresh_interfaces() {
  const std::int64_t now = now_ns();
  std::vector<readers::InterfaceCounters> counters = sources.interfaces->counters();
  std::sort(counters.begin(), counters.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<InterfaceRow> next;
  next.reserve(counters.size());
  auto old = networks.begin();
  for (auto& c : counters) {
    // A repeated name is dropped so that a name has one row; a second row would count its traffic
    // twice in the host totals.
    if (!next.empty() && next.back().name == c.name) continue;
    while (old != networks.end() && old->name < c.name) ++old;
    // Previous values start equal to the current ones, which makes the difference 0 unless an old
    // row is found below.
    InterfaceRow row{std::move(c.name), c.received_bytes, c.transmitted_bytes, c.received_bytes,
                     c.transmitted_bytes};
    // A new interface starts with no traffic to report.
    if (old != networks.end() && old->name == row.name) {
      row.previously_received = old->received;
      row.previously_transmitted = old->transmitted;
    }
    next.push_back(std::move(row));
  }
  networks = std::move(next);
  // The constructor's refresh measures this from 0, which is no real interval; collect() refreshes
  // again before it reads the value.
  networks_interval_ns = now - networks_refreshed_at_ns;
  networks_refreshed_at_ns = now;
}

// Looks in the cached table first and reloads it on a miss, so a user added since the last load is
// found. A uid still unknown after the reload gives none, and further misses in the same tick
// return at once.
std::optional<std::string> Collector::State::lookup_user(std::uint32_t uid) {
  if (auto found = users.find(uid); found != users.end()) return found->second;
  if (users_refreshed_this_tick) return std::nullopt;
  users = sources.users->load();
  users_refreshed_this_tick = true;
  if (auto found = users.find(uid); found != users.end()) return found->second;
  return std::nullopt;
}

RawProcessSample Collector::State::sample_process(detail::ProcessEntry& entry, bool rusage,
                                                  bool detail_tick, bool identity_refresh,
                                                  bool cwd_tick, std::int64_t now) {
  const std::uint32_t pid = entry.pid;
  const std::uint64_t start = entry.start_millis;

  // A matching start time proves that the carried counters belong to this process and not to an
  // earlier one with the same pid. Without a match the process is treated as new.
  const ProcessCounterSample* previous = nullptr;
  if (entry.carried_counters && entry.carried_counters->start_time_millis == start) {
    previous = &*entry.carried_counters;
  }

  // Counters: read when due, else carried from the previous tick without a call.
  ProcessCounterSample counters;
  counters.start_time_millis = start;
  bool read_now = false;
  if (rusage || !previous || detail_tick) {
    const detail::ProcessCounters& read = table.counters(entry);
    // Both values must be there for the reading to count. Taking one alone would pair a new total
    // with an old timestamp, so a partial reading falls back to the carried values together with
    // their time.
    if (read.footprint_bytes && read.context_switches) {
      counters.wakeups_total = *read.context_switches;
      counters.memory_physical_footprint_bytes = *read.footprint_bytes;
      counters.counters_read_at_ns = now;
      counters.has_reading = true;
      read_now = true;
    } else if (previous) {
      counters.wakeups_total = previous->wakeups_total;
      counters.energy_total_nj = previous->energy_total_nj;
      counters.memory_physical_footprint_bytes = previous->memory_physical_footprint_bytes;
      counters.counters_read_at_ns = previous->counters_read_at_ns;
      counters.has_reading = previous->has_reading;
    }
    // The thread count does not depend on the other two: a fresh one is used even when they could
    // not be read, else the previous one, else 0.
    counters.thread_count =
        read.thread_count.value_or(previous ? previous->thread_count : std::uint32_t{0});
  } else {
    counters.wakeups_total = previous->wakeups_total;
    counters.energy_total_nj = previous->energy_total_nj;
    counters.memory_physical_footprint_bytes = previous->memory_physical_footprint_bytes;
    counters.thread_count = previous->thread_count;
    counters.counters_read_at_ns = previous->counters_read_at_ns;
    counters.has_reading = previous->has_reading;
  }

  // Rates over the time since the totals were last read, which is several ticks
  // when the counters were carried in between.
  std::uint64_t disk_read = 0, disk_write = 0;
  // A new process has no previous sample and skips both branches: its disk differences stay 0, so
  // what it read and wrote before it was first seen is not reported as a burst.
  if (previous && !previous->has_reading) {
    // Nothing to measure from yet: this reading becomes the baseline.
    disk_read = counter_delta(entry.disk_read_total, previous->disk_read_total);
    disk_write = counter_delta(entry.disk_write_total, previous->disk_write_total);
  } else if (previous) {
    // Example: 1000 wakeups at one reading and 1500 at the next, 5 s later, give 100 per second.
    // The ticks in between carry that rate unchanged.
    const std::int64_t since = counters.counters_read_at_ns - previous->counters_read_at_ns;
    const std::uint64_t wakeups = counter_delta(counters.wakeups_total, previous->wakeups_total);
    const std::uint64_t energy = counter_delta(counters.energy_total_nj, previous->energy_total_nj);
    if (rusage) {
      counters.wakeups_per_second = static_cast<float>(detail::per_second(wakeups, since));
      counters.energy_nj_per_s = detail::per_second(energy, since);
    } else {
      // Off the rusage cadence the last rates are repeated, since carried totals have not moved
      // and would otherwise show as a drop to 0.
      counters.wakeups_per_second = previous->wakeups_per_second;
      counters.energy_nj_per_s = previous->energy_nj_per_s;
      // A counter that was still 0 has no rate to carry; it gets one as soon as a
      // reading moves it.
      if (previous->wakeups_total == 0 && read_now) {
        counters.wakeups_per_second = static_cast<float>(detail::per_second(wakeups, since));
      }
      if (previous->energy_total_nj == 0 && read_now) {
        counters.energy_nj_per_s = detail::per_second(energy, since);
      }
    }
    // Disk differences run from the previous sample, not from counters_read_at_ns, which is why
    // collect() divides their sum by the process interval.
    disk_read = counter_delta(entry.disk_read_total, previous->disk_read_total);
    disk_write = counter_delta(entry.disk_write_total, previous->disk_write_total);
  }
  counters.disk_read_total = entry.disk_read_total;
  counters.disk_write_total = entry.disk_write_total;

  // Identity: reused while pid and start time match, except on refresh ticks and
  // after an exec (the table drops it then).
  if (identity_refresh || !entry.identity || entry.identity->start_time_millis != start) {
    ProcessIdentitySample built;
    built.name = repair_utf8(entry.name);
    built.args.reserve(entry.args.size());
    // Secrets in the arguments are masked here, where they enter the engine: no
    // snapshot, history row, report, export or view holds them.
    halvern_platform::secrets::CommandLineState words;
    // The text is repaired before it is masked, and the one state object goes through the
    // arguments in order, so masking can take earlier words into account.
    for (const std::string& arg : entry.args) {
      built.args.push_back(repair_utf8(arg));
      halvern_platform::secrets::mask_command_line(built.args.back(), words);
    }
    if (entry.executable_path && !entry.executable_path->empty()) {
      built.executable_path = repair_utf8(*entry.executable_path);
    }
    if (entry.uid) built.user = lookup_user(*entry.uid);
    built.start_time_millis = start;
    entry.identity = std::move(built);
  }
  // Set on both paths: either just built above, or found there with a matching start time.
  const ProcessIdentitySample* identity = &*entry.identity;

  // Working directory: probed once per process (new, or first seen on a tick that
  // did not probe), then taken from the cache.
  std::optional<std::string> cwd;
  // Example: a process first seen on tick 3 has no directory in that sample, is probed on tick 4
  // and is served from the cache afterwards. A later change of directory is therefore not noticed.
  if (cwd_tick && (!previous || !entry.cwd_cached)) {
    cwd = readers::process_cwd(sources.host, pid);
  } else if (entry.cwd_cached) {
    cwd = entry.cwd;
  }
  // On these ticks every directory was probed or taken from the cache, failed probes
  // included, and the cache keeps what they found.
  if (cwd_tick) {
    entry.cwd_cached = true;
    entry.cwd = cwd;
  }
  // This overwrites the object that previous points to, so it must stay after the last use of
  // previous.
  entry.carried_counters = counters;

  RawProcessSample sample;
  // The identity is copied, not moved, because the entry keeps it for the following ticks.
  sample.name = identity->name;
  sample.args = identity->args;
  sample.executable_path = identity->executable_path;
  sample.cwd = std::move(cwd);
  sample.user = identity->user;
  sample.parent_pid = entry.parent_pid;
  sample.start_time_millis = start;
  sample.memory_bytes = entry.memory_bytes;
  sample.memory_physical_footprint_bytes = counters.memory_physical_footprint_bytes;
  sample.disk_read_bytes = disk_read;
  sample.disk_write_bytes = disk_write;
  sample.energy_nj_per_s = counters.energy_nj_per_s;
  sample.pid = pid;
  sample.cpu_percent = entry.cpu_percent;
  sample.wakeups_per_second = counters.wakeups_per_second;
  sample.thread_count = counters.thread_count;
  return sample;
}

// The load of each CPU since the last call, which then becomes the new baseline; a second call in
// the same tick would measure over no time. refresh_cpu() has to run first. A CPU without earlier
// ticks is listed with its percent left at the default, and so are the CPUs of the first call.
std::vector<halvern_model::CoreLoad> Collector::State::core_loads() {
  // The ticks the host refresh read this tick: the same counters, read once.
  const std::vector<CoreTicks>& now = cpu_ticks;
  if (now.empty()) return {};
  if (!core_kinds) core_kinds = readers::core_kinds(sources.host);
  std::vector<halvern_model::CoreLoad> loads;
  loads.reserve(now.size());
  for (const CoreTicks& core : now) {
    halvern_model::CoreLoad load;
    load.index = core.cpu;
    const auto before = std::find_if(previous_core_ticks.begin(), previous_core_ticks.end(),
                                     [&](const CoreTicks& c) { return c.cpu == core.cpu; });
    if (before != previous_core_ticks.end())
      load.percent = detail::core_busy_percent(*before, core);
    load.kind = readers::core_kind_of(*core_kinds, core.cpu);
    loads.push_back(load);
  }
  previous_core_ticks = now;
  return loads;
}

Collector::Collector() : Collector(CollectorSources{}) {}

// Takes the baseline readings, so the first collect() already has CPU ticks to compare with.
// known_pids stays empty and the tick counter 0, so that call still makes a full discovery scan.
Collector::Collector(CollectorSources sources)
    : state_(std::make_unique<State>(std::move(sources))) {
  State& s = *state_;
  s.refresh_cpu();
  s.refresh_memory();
  s.table.refresh_all();
  s.refresh_interfaces();
}

// Defaulted here, where State is a complete type, as the owning pointer needs to destroy it. A
// moved-from Collector has no State, so collect() must not be called on it.
Collector::~Collector() = default;
Collector::Collector(Collector&&) noexcept = default;
Collector& Collector::operator=(Collector&&) noexcept = default;

// Makes one tick and returns its snapshot. Cached sources are copied into the snapshot, so State
// keeps its own for the ticks on which they are not read.
RawSnapshot Collector::collect() {
  State& s = *state_;
  RawSnapshot snapshot;

  // Host refresh.
  {
    PhaseTimer timer;
    s.refresh_cpu();
    s.refresh_memory();
    s.refresh_interfaces();
    snapshot.host_refresh_millis = timer.millis();
  }

  // Process table. Between discovery scans only known pids are refreshed; one that
  // has gone or was reused leaves the table now rather than at the next scan.
  const bool discovery = full_collection || s.known_pids.empty() || s.tick_counter % 30 == 0;
  // Without full_collection, and with processes known, scans fall on ticks 0, 30, 60 and detail on
  // 0, 5, 10, counted before the increment below. Discovery implies detail.
  const bool detail_tick = discovery || s.tick_counter % 5 == 0;
  // Stays 0 on the first call, which has no earlier collect() to measure from.
  std::int64_t process_interval_ns = 0;
  {
    PhaseTimer timer;
    // Read before the refresh starts, so the interval runs from start to start and includes the
    // refresh work itself.
    const std::int64_t now = s.now_ns();
    if (discovery) {
      s.table.refresh_all();
    } else {
      s.table.refresh_known(detail_tick);
    }
    // Rebuilt after both kinds of refresh, so pids that left the table are dropped and new ones
    // are included.
    s.known_pids.clear();
    for (const auto& entry : s.table.entries()) s.known_pids.push_back(entry.pid);
    if (s.process_refreshed_before) {
      process_interval_ns = now - s.process_refreshed_at_ns;
      // Nanoseconds to milliseconds: 2,000,000,000 ns gives 2000.
      snapshot.sample_interval_millis = static_cast<float>(process_interval_ns) / 1e6f;
    }
    s.process_refreshed_at_ns = now;
    s.process_refreshed_before = true;
    snapshot.process_refresh_millis = timer.millis();
    snapshot.process_refresh_pid_count = static_cast<std::uint32_t>(
        std::min<std::size_t>(s.known_pids.size(), std::numeric_limits<std::uint32_t>::max()));
    snapshot.process_refresh_idle_count = static_cast<std::uint32_t>(std::min<std::size_t>(
        s.table.idle_last_refresh(), std::numeric_limits<std::uint32_t>::max()));
  }

  // The tick and user-table counters advance.
  ++s.tick_counter;
  ++s.users_counter;

  // Environment and the interface list.
  {
    PhaseTimer timer;
    // The environment is read on every fifth call, starting with the first. The interface
    // identities follow it, while their byte counters are refreshed on each call.
    const bool read_environment = s.environment_counter == 0;
    if (read_environment) s.environment = s.environment_reader.read();
    s.environment_counter = (s.environment_counter + 1) % 5;
    if (read_environment || full_collection) {
      s.interfaces.clear();
      for (const auto& identity : s.sources.interfaces->identities()) {
        // An interface counts as up when it has at least one IP address; its link state is not
        // consulted here.
        s.interfaces.push_back({identity.name,
                                readers::format_hardware_address(identity.hardware_address),
                                identity.ip_address_count > 0});
      }
      std::sort(s.interfaces.begin(), s.interfaces.end(),
                [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    snapshot.environment_refresh_millis = timer.millis();
  }

  // Disks (not timed: the storage figure covers Bluetooth only).
  if (s.disks.empty() || full_collection || s.disk_counter == 0) {
    // An empty list is also a reason to read, so a machine that yields no disks is asked again on
    // each call instead of each 60th.
    s.disks = readers::sample_disks(s.sources.host);
  }
  s.disk_counter = (s.disk_counter + 1) % 60;

  // Bluetooth.
  {
    PhaseTimer timer;
    // Due on each 15th call, and on each call while the list is empty, so a first device shows up
    // without waiting for the cadence.
    if (s.bluetooth_devices.empty() || full_collection || s.bluetooth_counter == 0) {
      s.bluetooth_devices = readers::sample_bluetooth_devices(s.sources.host);
    }
    s.bluetooth_counter = (s.bluetooth_counter + 1) % 15;
    snapshot.storage_refresh_millis = timer.millis();
  }

  // Interface snapshots, rates over the time between the last two refreshes.
  RawHostSample& host = snapshot.host;
  if (!s.interfaces.empty()) {
    host.network_interfaces.reserve(s.interfaces.size());
    for (const auto& identity : s.interfaces) {
      halvern_model::NetworkInterfaceSnapshot out;
      out.name = identity.name;
      out.mac_address = identity.mac_address;
      out.is_up = identity.is_up;
      if (!s.first_tick) {
        // The binary search relies on refresh_interfaces() keeping the rows sorted by name.
        // Identities can be some ticks older than the rows, so an interface that has since gone
        // finds no row and keeps the default rates.
        const auto row = std::lower_bound(
            s.networks.begin(), s.networks.end(), identity.name,
            [](const InterfaceRow& r, const std::string& name) { return r.name < name; });
        if (row != s.networks.end() && row->name == identity.name) {
          // Example: 1000 bytes before and 5000 now, 2 s apart, give 2000 per second.
          out.receive_bps = whole_per_second(counter_delta(row->received, row->previously_received),
                                             s.networks_interval_ns);
          out.send_bps = whole_per_second(
              counter_delta(row->transmitted, row->previously_transmitted), s.networks_interval_ns);
        }
      }
      host.network_interfaces.push_back(std::move(out));
    }
  }
  // The flag is cleared here but the host totals further down still need its value, hence the
  // copy.
  const bool first_tick = s.first_tick;
  s.first_tick = false;

  // Per-tick flags.
  const bool identity_refresh = s.tick_counter == 1 || full_collection || discovery;
  const bool rusage = full_collection || s.rusage_counter % 5 == 0;
  ++s.rusage_counter;
  // Must be cleared before the processes are sampled; otherwise lookup_user() would refuse to
  // reload for the rest of the Collector's life.
  s.users_refreshed_this_tick = false;
  if (discovery) {
    // On the first call the table is empty but the counter is 1, so without full_collection
    // nothing is loaded here; lookup_user() loads it when the first process with a uid needs a
    // name.
    const bool refresh_users =
        full_collection || (s.users.empty() ? s.users_counter > 9 : s.users_counter % 120 == 0);
    if (refresh_users) {
      s.users = s.sources.users->load();
      s.users_refreshed_this_tick = true;
    }
  }
  const bool cwd_tick = full_collection || s.tick_counter % 2 == 0;

  // Every process in the table; the collector's own process apart.
  {
    PhaseTimer timer;
    // One timestamp serves all processes of the tick, so their counter intervals are measured
    // alike.
    const std::int64_t now = s.now_ns();
    snapshot.processes.reserve(s.table.entries().size());
    for (auto& entry : s.table.entries()) {
      RawProcessSample sample =
          s.sample_process(entry, rusage, detail_tick, identity_refresh, cwd_tick, now);
      // The collector's own process is kept out of the list, and thereby out of the disk and
      // wakeup totals below, which are summed from that list.
      if (sample.pid == s.self_pid && !snapshot.self_process) {
        snapshot.self_process = std::move(sample);
      } else {
        snapshot.processes.push_back(std::move(sample));
      }
    }
    snapshot.process_sampling_millis = timer.millis();
  }

  // Host totals.
  {
    PhaseTimer timer;
    std::uint64_t read = 0, written = 0;
    double wakeups = 0;
    for (const RawProcessSample& sample : snapshot.processes) {
      read = saturating_add(read, sample.disk_read_bytes);
      written = saturating_add(written, sample.disk_write_bytes);
      wakeups += sample.wakeups_per_second;
    }
    host.disk_read_bps = whole_per_second(read, process_interval_ns);
    host.disk_write_bps = whole_per_second(written, process_interval_ns);
    // Skipped on the first call, as for the single interfaces. The sum covers the whole counter
    // table, including rows that have no identity in the list above.
    if (!first_tick) {
      std::uint64_t received = 0, transmitted = 0;
      for (const InterfaceRow& row : s.networks) {
        received = saturating_add(received, counter_delta(row.received, row.previously_received));
        transmitted =
            saturating_add(transmitted, counter_delta(row.transmitted, row.previously_transmitted));
      }
      host.network_receive_bps = whole_per_second(received, s.networks_interval_ns);
      host.network_send_bps = whole_per_second(transmitted, s.networks_interval_ns);
    }
    host.wakeups_per_second = static_cast<float>(wakeups);
    host.compressed_memory_bytes = s.memory.compressed_bytes;
    // Moves the per-core baseline forward, so it belongs here once per tick, after refresh_cpu().
    host.per_core_cpu = s.core_loads();
    host.cpu_percent = s.cpu_percent;
    host.memory_used_bytes = s.memory.used_bytes;
    host.memory_total_bytes = s.memory.total_bytes;
    // Used swap is total minus free: 8 GiB with 6 GiB free gives 2 GiB.
    host.swap_used_bytes = counter_delta(s.memory.swap_total_bytes, s.memory.swap_free_bytes);
    host.boot_session = s.environment.boot_session;
    // Clears the field on the snapshot's copy alone; the cached environment keeps it.
    if (host.boot_session) host.boot_session->previous_shutdown = std::nullopt;
    host.battery_health = s.environment.battery_health;
    host.battery_charge_percent = s.environment.battery_charge_percent;
    host.on_battery = s.environment.on_battery;
    host.low_power_mode = s.environment.low_power_mode;
    host.thermal_state = s.environment.thermal_state;
    host.disks = s.disks;
    host.bluetooth_devices = s.bluetooth_devices;
    snapshot.post_process_millis = timer.millis();
  }

  snapshot.discovery_scan = discovery;
  // True when counters were due for the whole table. A reading made just because one process was
  // new does not set it.
  snapshot.sampled_rusage = rusage || detail_tick;
  snapshot.process_refresh_refreshed_memory = detail_tick;
  return snapshot;
}

}  // namespace halvern_collector
