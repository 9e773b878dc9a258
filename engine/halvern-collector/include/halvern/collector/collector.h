// halvern/collector/collector.h
//
// The process and host collector: one raw snapshot of the machine and of every
// process per engine tick, at a steady-state cost far below re-reading everything.
//
//   halvern_collector::Collector collector;          // reads the real machine
//   for (;;) {
//     collector.full_collection = settings.full_collection;
//     halvern_collector::RawSnapshot raw = collector.collect();
//     ...
//   }
//
// Cadences, counted in ticks (calls of collect): the whole process table is
// enumerated every 30th tick (a discovery scan) and otherwise only the pids known
// from the last scan are refreshed; per-process counters (footprint, context
// switches, threads) are read every 5th; the power and battery environment and the
// interface list every 5th, Bluetooth every 15th, disks every 60th (an empty result
// is retried on the next tick). full_collection makes every tick a discovery scan
// with fresh counters, identities and interface list.
//
// Rates are per second of measured time: a difference of cumulative counters divided
// by the time that passed between the two readings, whatever the tick interval.
//
// On Linux, wakeups are approximated by voluntary context switches (a thread that
// blocks and is woken again), and per-process energy has no source: it is 0. Files
// of other users' processes that cannot be read (io, exe, cwd) leave their figures
// at 0 or absent.
//
// Not thread-safe: one thread owns the collector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "halvern/collector/readers/host_sources.h"
#include "halvern/collector/readers/network.h"
#include "halvern/collector/readers/users.h"
#include "halvern/collector/raw.h"

namespace halvern_collector {

// Where the collector reads the machine from. The defaults read the real one; tests
// point files at a fixture tree, set a ManualClock and script the interfaces and
// users.
struct CollectorSources {
  // proc/ and sys/ files, the clock that rates are measured with, the system bus for
  // the environment and Bluetooth probes, smartctl for the disk probe.
  readers::HostSources host{};
  // Null: SystemInterfaceSource over host.files.
  std::shared_ptr<readers::InterfaceSource> interfaces = nullptr;
  // Null: SystemUserSource.
  std::shared_ptr<readers::UserSource> users = nullptr;
  // The process reported as self_process; none: this process.
  std::optional<std::uint32_t> self_pid = std::nullopt;
  // Descriptors the collector may hold open between ticks (per-process stat, io and
  // status files); processes beyond it are read by opening their files each time.
  // None: half the descriptor limit, which the collector raises to its hard maximum.
  std::optional<std::size_t> descriptor_budget = std::nullopt;
  // Between scans, stat and io are not read again for a single-threaded process whose
  // schedstat shows it has not run since they were last read; the readings are the
  // same either way. Off: every tick reads them for every process.
  bool idle_check = true;
};

class Collector {
 public:
  // Reads the real machine. Refreshes CPU, memory, the process table and the
  // interface counters once, so the first collect has figures to measure from.
  Collector();
  explicit Collector(CollectorSources sources);
  ~Collector();
  Collector(Collector&&) noexcept;
  Collector& operator=(Collector&&) noexcept;
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // One tick. Never fails: a source that cannot be read leaves its figures at 0,
  // absent or empty.
  [[nodiscard]] RawSnapshot collect();

  // Set by the caller before each collect.
  bool full_collection = false;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvern_collector
