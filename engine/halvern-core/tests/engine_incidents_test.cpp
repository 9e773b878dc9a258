// Boot-session and host-incident events on synthetic snapshots.
#include <gtest/gtest.h>

#include <cmath>

#include "halvern/core/engine/incidents.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/time/time.h"

namespace halvern_core::engine {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;
using halvern_diagnostics::RecordingSink;
using halvern_model::SystemSnapshot;
using halvern_model::ThermalState;

// Feeds hand-made snapshots to the incident code and checks what comes out at two levels. The
// threshold and text tests call the pure step that turns one snapshot into a list of incidents.
// The tick tests go through the emitting step, which also needs the memos from earlier ticks and a
// wake flag, and so decides what is recorded and what is suppressed. The boot-session test has its
// own memory, the last key seen, and records again only when that key changes.
constexpr std::uint64_t kGiB = 1ull << 30;
// An arbitrary base in milliseconds; the tests count their minutes from here, so only differences
// matter.
constexpr std::uint64_t kIncidentsStart = 1'765'000'000'000;
using halvern_time::kMillisPerMinute;

// Below 1 MiB the plain byte count is shown, hence 1048575 B. From 1048576 it is MiB with one
// decimal, and from 1073741824 GiB with two.
TEST(EngineIncidents, FormatBytes) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1048575, "1048575 B"},   {1048576, "1.0 MiB"},
      {1572864, "1.5 MiB"}, {1073741824, "1.00 GiB"}, {5368709120, "5.00 GiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

// Swap and compressed memory default to 0, so a case that gives only used and total tests the
// percentage alone.
SystemSnapshot memory(std::uint64_t used, std::uint64_t total, std::uint64_t swap = 0, std::uint64_t compressed = 0) {
  SystemSnapshot s;
  s.host.memory_used_bytes = used;
  s.host.memory_total_bytes = total;
  s.host.swap_used_bytes = swap;
  s.host.compressed_memory_bytes = compressed;
  return s;
}

// Memory stays at its defaults, and a total of 0 without swap raises no memory incident, so only
// the rate can.
SystemSnapshot wakeups(float rate) {
  SystemSnapshot s;
  s.host.wakeups_per_second = rate;
  return s;
}

// The wakeup rate of 1234.6 is far below the storm threshold of 12000. It is there for the texts
// and leaves thermal pressure as the only incident.
SystemSnapshot thermal(ThermalState state, float cpu = 42.3f) {
  SystemSnapshot s;
  s.host.thermal_state = state;
  s.host.cpu_percent = cpu;
  s.host.wakeups_per_second = 1234.6f;
  return s;
}

halvern_model::EntitySnapshot entity(std::string id, std::string name, float wakeups) {
  halvern_model::EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  e.metrics.wakeups_per_second = wakeups;
  return e;
}

TEST(EngineIncidents, Thresholds) {
  using S = IncidentSeverity;
  // Limits are inclusive: 80 of 100 warns and 79 does not, 12000 wakeups warn and 11999.9 do not.
  // Memory pressure can come from the used share, swap or compressed memory, each sufficient
  // alone, so 16 GiB of swap is critical with 0 % used. With a total of 0 there is no percentage,
  // but swap still counts. NaN compares false with every threshold and raises nothing.
  const struct {
    const char* why;
    SystemSnapshot snapshot;
    std::vector<std::pair<std::string, S>> incidents;
  } cases[] = {
      {"nothing", memory(1, 10), {}},
      {"total 0 and no swap", memory(5, 0), {}},
      {"total 0 with 8 GiB swap", memory(5, 0, 8 * kGiB), {{"memory-pressure", S::Warning}}},
      {"80 % exactly", memory(80, 100), {{"memory-pressure", S::Warning}}},
      {"just under 80 %", memory(79, 100), {}},
      {"90 % exactly", memory(90, 100), {{"memory-pressure", S::Critical}}},
      {"swap 16 GiB", memory(0, 100, 16 * kGiB), {{"memory-pressure", S::Critical}}},
      {"compressed 4 GiB", memory(0, 100, 0, 4 * kGiB), {{"memory-pressure", S::Warning}}},
      {"compressed 6 GiB", memory(0, 100, 0, 6 * kGiB), {{"memory-pressure", S::Critical}}},
      {"wakeups 11999.9", wakeups(11999.9f), {}},
      {"wakeups 12000", wakeups(12000.0f), {{"host-wakeup-storm", S::Warning}}},
      {"wakeups 24999.9", wakeups(24999.9f), {{"host-wakeup-storm", S::Warning}}},
      {"wakeups 25000", wakeups(25000.0f), {{"host-wakeup-storm", S::Critical}}},
      {"wakeups NaN", wakeups(std::nanf("")), {}},
      {"thermal fair", thermal(ThermalState::Fair), {}},
      {"thermal serious", thermal(ThermalState::Serious), {{"thermal-pressure", S::Warning}}},
      {"thermal critical", thermal(ThermalState::Critical), {{"thermal-pressure", S::Critical}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, S>> got;
    // Key and severity are compared as a whole list, so an extra incident fails a case just as a
    // missing one does.
    for (const auto& incident : host_incidents(c.snapshot)) got.emplace_back(incident.incident_key, incident.severity);
    EXPECT_EQ(got, c.incidents) << c.why;
  }

  // All three conditions hold at once. They must come out in the order memory, wakeups, thermal,
  // whatever their severities.
  SystemSnapshot all = memory(95, 100, 2 * kGiB, 3 * kGiB / 2);
  all.host.wakeups_per_second = 30000.0f;
  all.host.thermal_state = ThermalState::Serious;
  std::vector<std::string> keys;
  for (const auto& incident : host_incidents(all)) keys.push_back(incident.incident_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"memory-pressure", "host-wakeup-storm", "thermal-pressure"}));
}

TEST(EngineIncidents, Texts) {
  // 2 GiB plus a quarter is 2415919104 bytes. The detail rounds that to 2.25 GiB, while the field
  // keeps the exact count.
  const auto mem = host_incidents(memory(85, 100, 2 * kGiB + kGiB / 4, 1572864)).at(0);
  EXPECT_EQ(mem.message, "Host memory pressure incident snapshot recorded.");
  EXPECT_EQ(mem.detail, "Memory pressure reached 85% used with 1.5 MiB compressed and 2.25 GiB swap in use.");
  EXPECT_EQ(mem.fields, (std::vector<std::pair<std::string, std::string>>{{"memory_used_bytes", "85"},
                                                                          {"memory_total_bytes", "100"},
                                                                          {"compressed_memory_bytes", "1572864"},
                                                                          {"swap_used_bytes", "2415919104"}}));
  // 95 % is critical, which changes the start of the message; the 85 % case above is a warning and
  // has no such prefix.
  EXPECT_EQ(host_incidents(memory(95, 100)).at(0).message, "Critical host memory pressure incident snapshot recorded.");

  SystemSnapshot storm = wakeups(26000.4f);
  // The storm has no entities yet, so the detail names no leader. It rounds 26000.4 to a whole
  // number, while the field keeps one decimal.
  EXPECT_EQ(host_incidents(storm).at(0).detail, "Host wakeups are elevated at 26000/s with no clear entity leader.");
  EXPECT_EQ(host_incidents(storm).at(0).message, "Critical host wakeup storm incident snapshot recorded.");
  EXPECT_EQ(host_incidents(storm).at(0).fields.at(0).second, "26000.4");
  // The leader is the highest rate, the earliest of equals.
  storm.entities = {entity("a", "Alpha", 10), entity("b", "Beta", 900.4f), entity("c", "Gamma", 900.4f)};
  // Beta and Gamma both run at 900.4, and Beta comes first in the list. Alpha is earlier still,
  // but at 10 it is no rival.
  EXPECT_EQ(host_incidents(storm).at(0).detail,
            "Beta is currently the top wakeup leader at 900/s while the host is at 26000/s.");

  const auto hot = host_incidents(thermal(ThermalState::Critical)).at(0);
  EXPECT_EQ(hot.message, "Critical host thermal pressure incident snapshot recorded.");
  // The same reading appears in two precisions: 1234.6 is 1235 in the sentence and 1234.6 in the
  // field.
  EXPECT_EQ(hot.detail, "Host thermal state is Critical with CPU 42.3% and wakeups 1235/s.");
  EXPECT_EQ(hot.fields, (std::vector<std::pair<std::string, std::string>>{
                            {"thermal_state", "Critical"}, {"cpu_percent", "42.3"}, {"wakeups_per_second", "1234.6"}}));
  // A figure that is not a number reads 0, never "nan".
  SystemSnapshot unknown = thermal(ThermalState::Serious, std::nanf(""));
  // The rate must be replaced by hand, since the helper always sets one. The thermal state alone
  // raises this incident, so it is still reported with both figures unknown.
  unknown.host.wakeups_per_second = std::nanf("");
  const auto odd = host_incidents(unknown).at(0);
  EXPECT_EQ(odd.detail, "Host thermal state is Serious with CPU 0.0% and wakeups 0/s.");
  EXPECT_EQ(odd.fields.at(1).second, "0.0");
  EXPECT_EQ(odd.fields.at(2).second, "0.0");
}

// One scenario's worth of state. Memos, wake flag and sequence carry over between ticks, so each
// scenario needs a fresh instance or it would inherit suppression from the one before.
struct IncidentTicks {
  DiagnosticsStore store;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  HostIncidentMemos memos;
  std::atomic<bool> wake{false};
  std::uint64_t sequence = 0;
  IncidentTicks() { store.set_sink(sink); }
  // The snapshot is taken by value, so time and sequence are stamped on a copy. The sequence is
  // raised before use, which makes the first tick number 1.
  void tick(std::uint64_t at, SystemSnapshot snapshot) {
    snapshot.captured_at_millis = at;
    snapshot.sequence = ++sequence;
    emit_host_incident_snapshots(store, snapshot, memos, wake);
  }
  // Every event this code recorded, including those the store's own coalescing kept out.
  std::vector<DiagnosticsEvent> events() const {
    std::vector<DiagnosticsEvent> out;
    for (const auto& e : sink->entries()) out.push_back(e.event);
    return out;
  }
};

// The marker for a missing key keeps a field that was left out apart from one recorded with an
// empty value.
std::string field(const DiagnosticsEvent& event, std::string_view key) {
  for (const auto& f : event.fields) {
    if (f.key == key) return f.value;
  }
  return "<absent>";
}

TEST(EngineIncidents, AnHourOfSuppressionPerSeverity) {
  IncidentTicks t;
  // 91 ticks, one a minute. Minute 0 is recorded, minutes 1 to 59 are suppressed, and minute 60 is
  // recorded again because the hour is then complete. Minutes 61 to 90 fall in the next hour.
  for (std::uint64_t m = 0; m <= 90; ++m) t.tick(kIncidentsStart + m * kMillisPerMinute, memory(85, 100));
  auto events = t.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].timestamp_millis, kIncidentsStart);
  EXPECT_EQ(field(events[0], "suppressed_count"), "0");
  EXPECT_EQ(events[1].timestamp_millis, kIncidentsStart + 60 * kMillisPerMinute);
  // The count covers the ticks held back since the last recorded event: minutes 1 to 59.
  EXPECT_EQ(field(events[1], "suppressed_count"), "59");
  EXPECT_FALSE(t.wake.load()) << "a warning does not wake maintenance";

  // A warning that turns critical after ten minutes is recorded at once.
  IncidentTicks r;
  // Ten warnings: the first is recorded and nine are suppressed.
  for (std::uint64_t m = 0; m < 10; ++m) r.tick(kIncidentsStart + m * kMillisPerMinute, memory(85, 100));
  r.tick(kIncidentsStart + 10 * kMillisPerMinute, memory(95, 100));
  events = r.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].level, DiagnosticsLevel::Error);
  EXPECT_EQ(field(events[1], "severity"), "critical");
  // The change of severity ends the suppression early, and the nine held-back warnings are counted
  // on the critical event.
  EXPECT_EQ(field(events[1], "suppressed_count"), "9");
  EXPECT_TRUE(r.wake.load());
  // The critical tick wakes maintenance again when its event is suppressed.
  r.wake = false;
  // Only a minute after the recorded critical event, so this tick adds none. The flag was cleared
  // just before, so finding it set shows that waking does not depend on recording.
  r.tick(kIncidentsStart + 11 * kMillisPerMinute, memory(95, 100));
  EXPECT_EQ(r.events().size(), 2u);
  EXPECT_TRUE(r.wake.load());

  // Gone for one tick, back: recorded at once, counting from 0.
  IncidentTicks g;
  g.tick(kIncidentsStart, wakeups(13000));
  g.tick(kIncidentsStart + kMillisPerMinute, wakeups(13000));
  // 100 wakeups a second is below the threshold, so the incident is absent for this tick and its
  // memo is dropped.
  g.tick(kIncidentsStart + 2 * kMillisPerMinute, wakeups(100));
  EXPECT_TRUE(g.memos.empty());
  g.tick(kIncidentsStart + 3 * kMillisPerMinute, wakeups(13000));
  events = g.events();
  ASSERT_EQ(events.size(), 2u);
  // The second tick was suppressed. Had the memo survived the gap, this would read 1, and the
  // event itself would have been held back.
  EXPECT_EQ(field(events[1], "suppressed_count"), "0");
}

TEST(EngineIncidents, EventFieldsInOrder) {
  IncidentTicks t;
  SystemSnapshot s = thermal(ThermalState::Serious);
  // Browser has the higher wakeup rate but stands second, and the lists expected below keep the
  // order of the snapshot.
  s.entities = {entity("app:1", "Editor", 5), entity("app:2", "Browser", 7)};
  s.host.boot_session = halvern_model::BootSessionSnapshot{"boot-1", 1000, 2000, std::nullopt};
  t.tick(kIncidentsStart, s);
  const auto events = t.events();
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.event_type, "host-incident-snapshot");
  EXPECT_EQ(e.subsystem, halvern_diagnostics::DiagnosticsSubsystem::History);
  EXPECT_EQ(e.level, DiagnosticsLevel::Warn);
  EXPECT_EQ(e.message, "Host thermal pressure incident snapshot recorded.");
  EXPECT_EQ(e.timestamp_millis, kIncidentsStart);
  EXPECT_EQ(e.sequence, 1u);
  // Flattened to pairs so that one comparison checks keys, values and order. The fields common to
  // incidents come first, and those of the thermal incident follow at the end.
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& f : e.fields) fields.emplace_back(f.key, f.value);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"incident_key", "thermal-pressure"},
                        {"suppressed_count", "0"},
                        {"severity", "warning"},
                        {"detail", "Host thermal state is Serious with CPU 42.3% and wakeups 1235/s."},
                        {"boot_id", "boot-1"},
                        {"top_entity_ids", "app:1,app:2"},
                        {"top_entity_names", "Editor | Browser"},
                        {"thermal_state", "Serious"},
                        {"cpu_percent", "42.3"},
                        {"wakeups_per_second", "1234.6"},
                    }));

  // Without entities or a boot id those fields are left out.
  IncidentTicks bare;
  // 9 of 10 is 90 %, which is enough for an event to look at.
  bare.tick(kIncidentsStart, memory(9, 10));
  EXPECT_EQ(field(bare.events().at(0), "top_entity_ids"), "<absent>");
  EXPECT_EQ(field(bare.events().at(0), "boot_id"), "<absent>");
}

TEST(EngineIncidents, BootSessionOncePerKey) {
  DiagnosticsStore store;
  auto sink = std::make_shared<RecordingSink>();
  store.set_sink(sink);
  // The caller keeps the last key between calls. It starts empty, so the first key seen counts as
  // new.
  std::optional<std::string> last;

  SystemSnapshot s;
  s.sequence = 3;
  s.captured_at_millis = kIncidentsStart;
  emit_boot_session_observed(store, s, last);
  // A session that is present but has neither a boot id nor a boot time yields no key and is
  // passed over like no session at all.
  s.host.boot_session = halvern_model::BootSessionSnapshot{};
  emit_boot_session_observed(store, s, last);
  EXPECT_EQ(sink->count(), 0u) << "no session, or one without a key";

  s.host.boot_session->boot_time_millis = 1'764'000'000'000;
  // Without a boot id the boot time, written as decimal text, serves as the key. Five calls with
  // the same key give one event.
  for (int i = 0; i < 5; ++i) emit_boot_session_observed(store, s, last);
  ASSERT_EQ(sink->count(), 1u);
  EXPECT_EQ(last, "1764000000000");

  // The boot id takes precedence over the time as key. The key therefore changes from
  // 1764000000000 to 6f1c, and the session is recorded once more although its boot time is the
  // same.
  s.host.boot_session->boot_id = "6f1c";
  s.host.boot_session->host_uptime_millis = 5000;
  // The shutdown cause has no code, and the event says unknown for it rather than leaving the
  // field out.
  s.host.boot_session->previous_shutdown = halvern_model::RebootCauseSnapshot{"journal", std::nullopt, "clean", {}};
  emit_boot_session_observed(store, s, last);
  emit_boot_session_observed(store, s, last);
  ASSERT_EQ(sink->count(), 2u);
  const auto e = sink->entries()[1].event;
  EXPECT_EQ(e.event_type, "boot-session-observed");
  EXPECT_EQ(e.message, "Observed the active boot session in the latest host snapshot.");
  EXPECT_EQ(e.timestamp_millis, kIncidentsStart);
  // Sequence and time are taken from the snapshot, not from a counter or clock of the emitting
  // code.
  EXPECT_EQ(e.sequence, 3u);
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& f : e.fields) fields.emplace_back(f.key, f.value);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"boot_id", "6f1c"},
                        {"boot_time_millis", "1764000000000"},
                        {"host_uptime_millis", "5000"},
                        {"previous_shutdown_source", "journal"},
                        {"previous_shutdown_code", "unknown"},
                        {"previous_shutdown_detail", "clean"},
                    }));
}

}  // namespace
}  // namespace halvern_core::engine
