// The workspaces' derived texts and tones as tables: relative times at their boundaries,
// the history tones, the storage cards (the WAL bound, maintenance), the sensor coverage
// and diagnostics labels, the Tarnel status rules, the prompt cells and the status task.
#include <gtest/gtest.h>

#include "halvern/app/workspaces/workspace_rules.h"

namespace halvern_app {
namespace {

using halvern_bindings::CapabilityHealth;
using halvern_bindings::CapabilityKind;
using halvern_bindings::CapabilitySnapshot;
using halvern_bindings::CapabilityState;
using halvern_bindings::DiagnosticsOverview;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::HistoryMaintenanceReport;
using halvern_bindings::HostSnapshot;
using halvern_bindings::ThermalState;
using halvern_bindings::TimelineSeverity;

// A fixed clock in milliseconds that is passed in as "now", so the expected texts don't depend on
// when the tests run. It fits in a signed 64-bit integer, which the signed subtraction in the
// boundary test relies on, and it is far larger than the ages subtracted from it, so those
// timestamps don't wrap.
constexpr std::uint64_t kNow = 1'700'000'000'000;

// The title repeats the id, and the severity defaults to Info so that ordering tests need to name
// just an id and a time.
TimelineEvent event(std::string id, std::uint64_t at, TimelineSeverity severity = TimelineSeverity::Info) {
  TimelineEvent e;
  e.id = std::move(id);
  e.timestamp_millis = at;
  e.severity = severity;
  e.title = e.id;
  return e;
}

// Fills in the two byte counts and leaves the rest at its defaults. A test that needs a time
// window, a pending write or a quarantined row sets that field afterwards, so one field at a time
// decides the outcome.
HistorySummary summary(std::uint64_t store, std::uint64_t wal) {
  HistorySummary s;
  s.store_bytes = store;
  s.wal_bytes = wal;
  return s;
}

// Finds a card by title, so the tests don't depend on card order. The result refers into the
// vector passed in: with a temporary vector it is valid until the end of the full expression, so
// such calls read .tone or .value at once or copy the card.
const MetricText& card(const std::vector<MetricText>& cards, std::string_view title) {
  for (const auto& c : cards) {
    if (c.title == title) return c;
  }
  // Static, so the reference returned after a failed lookup stays valid. ADD_FAILURE records the
  // failure without leaving the function, and the caller's expectations then compare against this
  // empty card.
  static const MetricText none;
  ADD_FAILURE() << "no card " << title;
  return none;
}

// Each unit is tested on both sides of its limit, and the division rounds down: an age of 59'999
// ms reads "59s ago" and 60'000 ms reads "1m ago". The age of -1 stands for an event one
// millisecond in the future, which gets words instead of a number.
TEST(ActivityRules, RelativeTimeAtEveryBoundary) {
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {-1, "just now"},          {0, "0s ago"},        {59'999, "59s ago"},   {60'000, "1m ago"},
      {3'599'999, "59m ago"},    {3'600'000, "1h ago"}, {86'399'999, "23h ago"}, {86'400'000, "1d ago"},
  };
  for (const auto& [age, text] : cases) {
    // The subtraction is done in signed arithmetic because an age may be negative: an age of -1
    // gives the timestamp kNow + 1.
    EXPECT_EQ(relativeActivityTime(static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) - age), kNow), text) << age;
  }
  // The extreme future timestamp: an unsigned now minus timestamp would wrap to a huge age, so the
  // future has to be recognised before subtracting.
  EXPECT_EQ(relativeActivityTime(UINT64_MAX, kNow), "just now");
  // The opposite extreme: this age doesn't fit in a signed 64-bit integer, and the day count,
  // 213'503'982'334, doesn't fit in 32 bits. Days are the largest unit, so the number simply
  // grows.
  EXPECT_EQ(relativeActivityTime(0, UINT64_MAX), std::to_string(UINT64_MAX / 86'400'000) + "d ago");
}

// The store summary replaces the range summary as a whole; fields are not merged one by one. The
// store here deliberately lacks its newest time, so a merge would show up as a borrowed window.
TEST(ActivityRules, TheStoreSummaryWinsWheneverItIsPresent) {
  HistorySummary range = summary(10, 0);
  range.oldest_millis = kNow - 120'000;
  range.newest_millis = kNow - 1000;
  HistorySummary store = summary(2048, 1024);
  store.oldest_millis = kNow - 120'000;  // no newest
  // With no store summary the range is used: 120'000 ms before now gives "2m ago" and 1000 ms
  // gives "1s ago".
  EXPECT_EQ(historyCoverageLabel(effectiveHistorySummary(std::nullopt, range), kNow), "2m ago to 1s ago");
  // The store has an oldest time but no newest one. Half a window counts as no window, even though
  // the range summary could supply both ends.
  EXPECT_EQ(historyCoverageLabel(effectiveHistorySummary(store, range), kNow), "No coverage window loaded");
  EXPECT_EQ(historyCoverageLabel(std::nullopt, kNow), "No coverage window loaded");
  // The size is database plus WAL: 2048 + 1024 = 3072 bytes, which is 3 KB in units of 1024.
  EXPECT_EQ(storeSizeText(effectiveHistorySummary(store, range)), "3 KB");
  EXPECT_EQ(storeSizeText(std::nullopt), "No summary");
  // Adding the two maxima would overflow, so the sum has to stop at UINT64_MAX; a wrapped sum
  // would show a slightly smaller number.
  EXPECT_EQ(storeSizeText(summary(UINT64_MAX, UINT64_MAX)), activityByteText(UINT64_MAX)) << "no wrap";
  EXPECT_EQ(activityByteText(0), "0 KB");
  EXPECT_EQ(activityByteText(1536ull << 10), "1.5 MB");
}

TEST(ActivityRules, RecentEventsAreTheFiveNewestAndTiesKeepTheirOrder) {
  std::vector<TimelineEvent> timeline;
  // i % 4 creates ties: e0 and e4 are at now, e1 and e5 one second earlier, e2 and e6 two seconds
  // earlier, and e3 is oldest.
  for (int i = 0; i < 7; ++i) timeline.push_back(event("e" + std::to_string(i), kNow - 1000 * (i % 4)));
  std::vector<std::string> ids;
  for (const auto& e : recentEvents(timeline)) ids.push_back(e.id);
  // The cut at five falls inside a tie: e2 stays and e6 drops out, because equal times keep their
  // input order. An unstable sort could swap them and make the list change between runs.
  EXPECT_EQ(ids, (std::vector<std::string>{"e0", "e4", "e1", "e5", "e2"}));
  EXPECT_TRUE(recentEvents({}).empty());
}

// The same counts feed four outputs: the tone, the detail text, the first status pill and the
// third module. Checking them together keeps the pill and the module from drifting away from the
// rule.
TEST(ActivityRules, EventPressureTones) {
  struct Case {
    std::vector<TimelineSeverity> severities;
    Tone tone;
    std::string detail;
  };
  const std::vector<Case> cases{
      {{}, Tone::green, "0 warning · 0 critical"},
      {{TimelineSeverity::Critical}, Tone::red, "0 warning · 1 critical"},
      {{TimelineSeverity::Warning, TimelineSeverity::Warning, TimelineSeverity::Info}, Tone::orange,
       "2 warning · 0 critical"},
  };
  for (const auto& c : cases) {
    std::vector<TimelineEvent> timeline;
    // The events share one id and one time, so the counts must be per event, not per distinct id.
    for (auto s : c.severities) timeline.push_back(event("x", kNow, s));
    const auto counts = timelineCounts(timeline);
    EXPECT_EQ(eventPressureTone(counts), c.tone) << c.detail;
    EXPECT_EQ(timelinePressureDetail(counts), c.detail);
    const auto pills = activityStatusPills(counts, {});
    // The pill shows the total, Info included: two warnings and one Info give "3", while the
    // detail text names the 2 warnings alone.
    EXPECT_EQ(pills[0].value, std::to_string(c.severities.size()));
    EXPECT_EQ(pills[0].tone, c.tone);
    const auto modules = activityModules(counts, {});
    EXPECT_EQ(modules[2].summary, c.detail);
    EXPECT_EQ(modules[2].tone, c.tone);
  }
}

TEST(ActivityRules, HistoryLoadAndStoreTones) {
  HistoryInputs loading;
  loading.isLoading = true;
  EXPECT_EQ(historyLoadTone(loading), Tone::blue);
  // isLoading is still true here, so this input has both signals and shows which one decides the
  // tone.
  loading.loadError = "earlier failure";
  EXPECT_EQ(historyLoadTone(loading), Tone::orange) << "the error comes first";
  // The error changes the tone but not this pill's text: while a load runs, the value stays
  // "Loading".
  EXPECT_EQ(activityStatusPills({}, loading)[1].value, "Loading");
  HistoryInputs loaded;
  loaded.loadedSnapshots = 3;
  EXPECT_EQ(historyLoadTone(loaded), Tone::green);
  // Nothing loaded, nothing loading and no error still gives orange; green takes loaded snapshots.
  EXPECT_EQ(historyLoadTone(HistoryInputs{}), Tone::orange);

  // No summary means the store's health is unknown, so the tone is neutral, neither good nor bad.
  // With a summary, a single pending write or a single quarantined row is enough to turn green
  // into orange.
  EXPECT_EQ(storeHealthTone(std::nullopt), Tone::secondary);
  EXPECT_EQ(storeHealthTone(summary(1, 1)), Tone::green);
  auto pending = summary(1, 1);
  pending.pending_writes = 1;
  EXPECT_EQ(storeHealthTone(pending), Tone::orange);
  auto quarantined = summary(1, 1);
  quarantined.quarantine_count = 1;
  EXPECT_EQ(storeHealthTone(quarantined), Tone::orange);

  HistoryInputs none;
  const auto pills = activityStatusPills({}, none);
  EXPECT_EQ(pills[2].value, "No summary");
  EXPECT_EQ(pills[2].tone, Tone::secondary);
  EXPECT_EQ(activityModules({}, none)[3].summary, "No summary · 0 pending");
}

TEST(ActivityRules, OverviewTilesLastLoadBoundAndSafeMode) {
  HistoryInputs history;
  // The default inputs give the idle texts: a duration of 0 and a fallback detail in place of the
  // empty load status. The third argument is the safe mode flag.
  auto tiles = activityOverviewTiles({}, history, true, kNow);
  EXPECT_EQ(card(tiles, "Last load").value, "0 ms");
  EXPECT_EQ(card(tiles, "Last load").detail, "history loader idle");
  EXPECT_EQ(card(tiles, "Last load").tone, Tone::green);
  EXPECT_EQ(card(tiles, "Persisted range").value, "0");
  EXPECT_EQ(card(tiles, "Persisted range").detail, "No coverage window loaded");
  EXPECT_EQ(card(tiles, "Safe mode").value, "On");
  EXPECT_EQ(card(tiles, "Safe mode").tone, Tone::green);
  // 750 ms is the last duration that still counts as quick; the limit itself is green.
  history.lastLoadDurationMillis = 750;
  EXPECT_EQ(card(activityOverviewTiles({}, history, false, kNow), "Last load").tone, Tone::green);
  // The tone is taken from the exact duration and the text from the rounded one. 750.4 therefore
  // prints as "750 ms", the same text as a green value would have, but is orange. Rounding before
  // the comparison would lose this.
  history.lastLoadDurationMillis = 750.4;
  history.loadStatus = "Loaded 12 snapshots";
  tiles = activityOverviewTiles({}, history, false, kNow);
  EXPECT_EQ(card(tiles, "Last load").value, "750 ms");
  EXPECT_EQ(card(tiles, "Last load").tone, Tone::orange);
  EXPECT_EQ(card(tiles, "Last load").detail, "Loaded 12 snapshots");
  EXPECT_EQ(card(tiles, "Safe mode").value, "Off");
  EXPECT_EQ(card(tiles, "Safe mode").detail, "full detail by default");
  EXPECT_EQ(card(tiles, "Safe mode").tone, Tone::orange);
}

// The rows fit an inclusive bound that is the larger of 64 MiB and half the database. Half of
// 100'000'000 is below 64 MiB (67'108'864 bytes), so the fixed floor applies and one byte more
// turns orange. At 300 MiB half is 150 MiB, which is allowed; at 299 MiB half is 149.5 MiB, so the
// same WAL is too large.
TEST(ActivityRules, TheWalBoundOfTheStorageCards) {
  constexpr std::uint64_t MiB = 1ull << 20;
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, Tone>> cases{
      {100'000'000, 67'108'864, Tone::green},
      {100'000'000, 67'108'865, Tone::orange},
      {300 * MiB, 150 * MiB, Tone::green},
      {299 * MiB, 150 * MiB, Tone::orange},
  };
  for (const auto& [store, wal, tone] : cases) {
    HistoryInputs history;
    history.storeSummary = summary(store, wal);
    EXPECT_EQ(card(storageCards(history), "WAL").tone, tone) << store << " " << wal;
  }
}

TEST(ActivityRules, StorageCardsWithoutASummaryAndWithQuarantine) {
  HistoryInputs none;
  auto cards = storageCards(none);
  // Without a summary the card shows the text for zero bytes, so its secondary tone is what tells
  // an unknown store from an empty one.
  EXPECT_EQ(card(cards, "Database").value, activityByteText(0));
  EXPECT_EQ(card(cards, "Database").tone, Tone::secondary);
  EXPECT_EQ(card(cards, "WAL").tone, Tone::secondary);
  for (const char* title : {"Snapshots", "Quarantine", "Pending writes"}) EXPECT_EQ(card(cards, title).value, "0");
  // The counters for quarantine and pending writes read 0 and green without a summary, unlike the
  // Database and WAL cards, which turn neutral.
  EXPECT_EQ(card(cards, "Quarantine").tone, Tone::green);
  EXPECT_EQ(card(cards, "Pending writes").tone, Tone::green);
  EXPECT_EQ(card(cards, "Last maintenance").value, "None");
  EXPECT_EQ(card(cards, "Last maintenance").detail, "no maintenance report this session");
  // An absent summary yields no status block at all rather than a block of zeros, so callers must
  // check the optional before reading it.
  EXPECT_FALSE(historyStatusLines(none, kNow).has_value());
  EXPECT_TRUE(maintenanceLines(none).empty());

  HistoryInputs quarantined;
  // Just the range summary is set, so these cards also show that storage falls back to it when
  // there is no store summary.
  quarantined.rangeSummary = summary(4096, 0);
  quarantined.rangeSummary->quarantine_count = 3;
  quarantined.rangeSummary->snapshot_count = 40;
  quarantined.rangeSummary->range_count = 12;
  cards = storageCards(quarantined);
  // Quarantined rows colour both the Database card and their own card. Pending writes keep a
  // separate tone, which stays green at zero.
  EXPECT_EQ(card(cards, "Database").tone, Tone::orange);
  EXPECT_EQ(card(cards, "Quarantine").tone, Tone::orange);
  EXPECT_EQ(card(cards, "Pending writes").tone, Tone::green);
  // value() throws if the optional is empty, which ends this test as a failure instead of
  // comparing nothing.
  const auto lines = historyStatusLines(quarantined, kNow).value();
  // The order of the lines is part of the expectation. The two snapshot numbers come from
  // different fields: 40 is the persisted count and 12 the count within the range.
  EXPECT_EQ(lines, (std::vector<DetailLine>{{"Snapshots", "40 persisted · 12 in selected range"},
                                            {"Coverage", "No coverage window loaded"},
                                            {"Store", "4 KB DB · 0 KB WAL"},
                                            {"Quarantine", "3 incompatible row(s)"}}));

  HistoryInputs failing;
  // Loading and failed at once: the Snapshots card follows the same precedence as the load tone.
  failing.isLoading = true;
  failing.loadError = "Persisted history was cleared.";
  EXPECT_EQ(card(storageCards(failing), "Snapshots").tone, Tone::orange) << "not blue";
}

TEST(ActivityRules, MaintenanceReportValues) {
  // Builds a fresh HistoryInputs for each report and returns the card by value. The copy matters
  // because storageCards returns a temporary that is gone when the lambda ends.
  const auto value = [](HistoryMaintenanceReport report) {
    HistoryInputs history;
    history.maintenance = report;
    return card(storageCards(history), "Last maintenance");
  };
  HistoryMaintenanceReport report;
  EXPECT_EQ(value(report).value, "No-op");
  EXPECT_EQ(value(report).tone, Tone::green);
  report.checkpointed = true;
  EXPECT_EQ(value(report).value, "Ran");
  // Checkpointing is switched off again so that the pruned rows alone have to turn "No-op" into
  // "Ran".
  report.checkpointed = false;
  report.pruned_rows = 4;
  report.elapsed_millis = 81;
  EXPECT_EQ(value(report).value, "Ran");
  EXPECT_EQ(value(report).detail, "81 ms · 4 pruned");
  // pruned_rows is still 4, so this report would otherwise read "Ran": cancellation outranks the
  // work already done and also changes the tone.
  report.cancelled = true;
  const auto cancelled = value(report);
  EXPECT_EQ(cancelled.value, "Cancelled");
  EXPECT_EQ(cancelled.tone, Tone::orange);

  HistoryInputs history;
  // The WAL size after the run and the checkpoint flag are left at their defaults, which is why
  // the lines below say "0 KB WAL" and "no".
  history.maintenance.emplace();
  history.maintenance->store_bytes_before = 2048;
  history.maintenance->wal_bytes_before = 1024;
  history.maintenance->store_bytes_after = 1024;
  history.maintenance->vacuumed = true;
  history.maintenance->pruned_rows = 2;
  history.maintenance->aggressive_reason = "manual-request";
  history.maintenance->elapsed_millis = 12;
  EXPECT_EQ(maintenanceLines(history),
            (std::vector<DetailLine>{{"Elapsed", "12 ms"}, {"Checkpointed", "no"}, {"Vacuumed", "yes"},
                                     {"Pruned rows", "2"}, {"Before", "2 KB DB · 1 KB WAL"},
                                     {"After", "1 KB DB · 0 KB WAL"}, {"Aggressive reason", "manual-request"}}));
  // The reason is optional, and its line is dropped rather than shown empty, so seven lines become
  // six.
  history.maintenance->aggressive_reason.reset();
  EXPECT_EQ(maintenanceLines(history).size(), 6u);
}

// Coverage counts seven kinds of reading by presence, not by value. CPU and GPU temperatures share
// one slot: a GPU temperature alone gives 1/7, and later a CPU temperature without a GPU one still
// completes 7/7.
TEST(SystemRules, SensorCoverageAndThermalTones) {
  HostSnapshot host;
  EXPECT_EQ(sensorCoverageLabel(host), "Waiting");
  EXPECT_EQ(systemStatusPills(host, {})[1].tone, Tone::orange);
  host.gpu_temperature_celsius = 48.0f;
  EXPECT_EQ(sensorCoverageLabel(host), "1/7 live") << "a GPU temperature alone counts";
  // Clears the GPU temperature; otherwise it would count as a fourth kind below and would also
  // make the nominal state a measured one.
  host = {};
  // Default-constructed entries are enough, since a list that isn't empty counts as live. Cores,
  // fans and disks make 3 of 7.
  host.per_core_cpu.push_back({});
  host.fans.push_back({});
  host.disks.push_back({});
  // No temperature sensor: a nominal state is one nothing read.
  EXPECT_EQ(systemStatusPills(host, {})[0].value, "Not checked");
  EXPECT_EQ(systemStatusPills(host, {})[0].tone, Tone::secondary);
  EXPECT_EQ(systemGroups(host, {})[0].modules[0].summary, "Thermal not checked · 3/7 live");
  EXPECT_EQ(systemGroups(host, {})[0].modules[0].tone, Tone::secondary);
  // Still no temperature sensor, but a state other than nominal is shown as reported. The doubt
  // applies to Nominal, which is also what an unread host holds.
  host.thermal_state = ThermalState::Fair;
  EXPECT_EQ(sensorCoverageLabel(host), "3/7 live");
  EXPECT_EQ(systemStatusPills(host, {})[1].tone, Tone::green);
  const auto sensors = systemGroups(host, {})[0].modules[0];
  EXPECT_EQ(sensors.summary, "Fair thermal · 3/7 live");
  EXPECT_EQ(sensors.tone, Tone::orange);
  // This entry also prepares the table below: with a temperature present, Nominal there reads
  // "Nominal" in green instead of "Not checked".
  host.cpu_temperatures.push_back({});
  host.power_readings.push_back({});
  host.battery_health.emplace();
  host.bluetooth_devices.push_back({});
  EXPECT_EQ(sensorCoverageLabel(host), "7/7 live");

  const std::vector<std::tuple<ThermalState, std::string, Tone>> thermal{
      {ThermalState::Nominal, "Nominal", Tone::green},
      {ThermalState::Fair, "Fair", Tone::orange},
      {ThermalState::Serious, "Serious", Tone::red},
      {ThermalState::Critical, "Critical", Tone::red},
  };
  for (const auto& [state, name, tone] : thermal) {
    host.thermal_state = state;
    EXPECT_EQ(systemStatusPills(host, {})[0].value, name);
    EXPECT_EQ(systemStatusPills(host, {})[0].tone, tone);
    EXPECT_EQ(systemGroups(host, {})[0].modules[0].tone, tone);
  }
}

// Errors outrank warnings: in the second row 1 error hides the 5 warnings, in the label as well as
// in the tone. Buffered events don't affect the label; they appear in the module summary.
TEST(SystemRules, DiagnosticsLabelsAndTheRail) {
  const std::vector<std::tuple<DiagnosticsOverview, std::string, Tone>> cases{
      {{}, "Quiet", Tone::green},
      {{.current_size = 40, .error_count = 1, .warn_count = 5}, "1 errors", Tone::red},
      {{.warn_count = 1}, "1 warnings", Tone::orange},
  };
  for (const auto& [overview, label, tone] : cases) {
    EXPECT_EQ(diagnosticsLabel(overview), label);
    EXPECT_EQ(diagnosticsTone(overview), tone);
    EXPECT_EQ(systemStatusPills({}, overview)[2].tone, tone);
  }
  // The groups are read by index below, so the title list also fixes which group each index means.
  const auto groups = systemGroups({}, {.current_size = 40, .error_count = 1, .warn_count = 5});
  std::vector<std::string> titles;
  for (const auto& group : groups) {
    titles.push_back(group.title);
    EXPECT_EQ(group.modules.size(), 1u);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Live Machine", "Trust & Startup", "Halvern Ops", "Network"}));
  EXPECT_EQ(groups[2].modules[0].summary, "1 errors · 40 buffered events");
  EXPECT_EQ(groups[2].modules[0].tone, Tone::red);
  EXPECT_EQ(groups[3].modules[0].summary, "Opt-in Avahi discovery");
  EXPECT_EQ(groups[1].modules[0].description,
            "What starts on this machine, what is active now, and what deserves review.");
}

// Sets the id and the display name alone; the tests add badges, kind, components or paths when
// those are the signal under test.
EntitySnapshot entity(std::string id, std::string name) {
  EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  return e;
}

// Puts the Tarnel capability second, behind a live Docker one. Code that read the first entry
// instead of matching the kind would see Live and fail the degraded case.
SystemSnapshot withCapability(CapabilityHealth health, CapabilityState state = CapabilityState::Granted) {
  SystemSnapshot snapshot;
  snapshot.capabilities.resize(2);
  snapshot.capabilities[0].kind = CapabilityKind::DockerSocket;
  snapshot.capabilities[0].health = CapabilityHealth::Live;
  snapshot.capabilities[1].kind = CapabilityKind::Tarnel;
  snapshot.capabilities[1].state = state;
  snapshot.capabilities[1].health = health;
  return snapshot;
}

TEST(AgentsRules, TheTarnelStatusRules) {
  SystemSnapshot sessions;
  // One default session is enough: its presence counts, whatever its fields hold.
  sessions.tarnel_sessions.resize(1);
  SystemSnapshot badge;
  badge.entities.push_back(entity("a", "zsh"));
  // The deciding badge is second, so the whole badge list has to be searched.
  badge.entities[0].badges = {"shell-tree", "tarnel-live"};
  SystemSnapshot context;
  context.entities.push_back(entity("a", "node"));
  context.entities[0].components.resize(2);
  // The first component has no adapter context, so the search must step over an empty optional and
  // go on to the next component.
  context.entities[0].components[1].adapter_context.emplace();
  context.entities[0].components[1].adapter_context->kind = halvern_bindings::AdapterContextKind::TarnelSession;
  // The same shape with a different adapter kind, which shows that the kind decides and not the
  // mere presence of a context.
  SystemSnapshot otherContext = context;
  otherContext.entities[0].components[1].adapter_context->kind = halvern_bindings::AdapterContextKind::DockerContainer;

  // Puts an unrelated entity first, so a match has to come from searching past it. Bundle id and
  // executable path are optional, which lets a row test one kind of identity by itself.
  const auto named = [](std::string id, std::string name, std::optional<std::string> bundle = std::nullopt,
                        std::optional<std::string> exe = std::nullopt) {
    SystemSnapshot snapshot;
    snapshot.entities.push_back(entity("other", "bash"));
    snapshot.entities.push_back(entity(std::move(id), std::move(name)));
    snapshot.entities[1].bundle_id = std::move(bundle);
    snapshot.entities[1].executable_path = std::move(exe);
    return snapshot;
  };
  // Sessions, a live badge or a Tarnel component give enriched; a known id or path gives running;
  // a usable capability gives configured. Ids and paths are compared whole: in the near miss all
  // three differ by one trailing character, and none matches. For a capability, health Live,
  // Cached or Configured is enough even when access is Denied, but state Unavailable overrides the
  // health.
  const std::vector<std::tuple<std::string, SystemSnapshot, TarnelStatus>> cases{
      {"sessions alone", sessions, TarnelStatus::enriched},
      {"the tarnel-live badge", badge, TarnelStatus::enriched},
      {"a Tarnel-session component", context, TarnelStatus::enriched},
      {"another adapter's context", otherContext, TarnelStatus::unavailable},
      // The Tarnel tab knows no Tarnel by name alone; the prompt above it says the same.
      {"the name alone, in another case", named("x", "my TARNEL tab"), TarnelStatus::unavailable},
      {"the Linux bundle id", named("x", "t", "local.tarnel"), TarnelStatus::running},
      {"the Linux entity id", named("bundle-path:/opt/tarnel", "t"), TarnelStatus::running},
      {"the Linux executable", named("x", "t", std::nullopt, "/opt/tarnel/tarnel"), TarnelStatus::running},
      {"a snap's entity id", named("bundle-path:/snap/tarnel", "t"), TarnelStatus::running},
      {"a desktop entry's bundle id", named("x", "t", "tarnel"), TarnelStatus::running},
      {"the macOS entity id", named("bundle-path:/applications/tarnel.app", "t"), TarnelStatus::running},
      {"the macOS executable", named("x", "t", std::nullopt, "/Applications/Tarnel.app/Contents/MacOS/Tarnel"),
       TarnelStatus::running},
      {"a near miss", named("bundle-path:/opt/tarnel2", "t", "local.tarnelx", "/opt/tarnel/tarnel2"),
       TarnelStatus::unavailable},
      {"a cached capability", withCapability(CapabilityHealth::Cached, CapabilityState::Denied),
       TarnelStatus::configured},
      {"a live capability", withCapability(CapabilityHealth::Live), TarnelStatus::configured},
      {"a configured capability", withCapability(CapabilityHealth::Configured), TarnelStatus::configured},
      // No socket: the engine's health reads configured, the state unavailable.
      {"no socket", withCapability(CapabilityHealth::Configured, CapabilityState::Unavailable),
       TarnelStatus::unavailable},
      {"a cached capability without its socket", withCapability(CapabilityHealth::Cached, CapabilityState::Unavailable),
       TarnelStatus::unavailable},
      {"a degraded capability", withCapability(CapabilityHealth::Degraded), TarnelStatus::unavailable},
      {"an empty snapshot", SystemSnapshot{}, TarnelStatus::unavailable},
  };
  for (const auto& [name, snapshot, status] : cases) EXPECT_EQ(tarnelStatus(snapshot), status) << name;
}

TEST(AgentsRules, PresentationAndPromptCells) {
  SystemSnapshot snapshot;
  snapshot.tarnel_sessions.resize(3);
  // Two badged groups beside three sessions: the different numbers would expose a mix-up of the
  // two counts in the body text or the cells.
  for (int i = 0; i < 2; ++i) {
    snapshot.entities.push_back(entity("t" + std::to_string(i), "tab"));
    snapshot.entities.back().badges = {"tarnel-live"};
  }
  snapshot.entities.push_back(entity("agent", "claude"));
  snapshot.entities.back().entity_kind = halvern_bindings::EntityKind::AiAgent;
  // One entity is marked by kind and this one by badge, yet the AI agents cell expects 1, so the
  // two marks must not both be counted.
  snapshot.entities.push_back(entity("badged", "codex"));
  snapshot.entities.back().badges = {"ai-agent"};
  const auto shown = tarnelPresentation(snapshot);
  EXPECT_EQ(shown.symbol, "sparkles");
  EXPECT_EQ(shown.tint, Tone::green);
  EXPECT_EQ(shown.body,
            "3 Tarnel session(s) and 2 linked process group(s) are available. Inspect tab names, repositories, "
            "branches, approvals, and child-process pressure from the enriched view.");
  EXPECT_EQ(agentsPromptMetrics(snapshot), (std::vector<DetailLine>{{"Sessions", "3"},
                                                                    {"Linked groups", "2"},
                                                                    {"AI agents", "1"},
                                                                    {"Adapter", "No adapter signal"}}));
  // An empty snapshot still yields all four cells, so callers can index the adapter cell at
  // position 3, as the checks below do.
  EXPECT_EQ(agentsPromptMetrics({}), (std::vector<DetailLine>{{"Sessions", "0"},
                                                              {"Linked groups", "0"},
                                                              {"AI agents", "0"},
                                                              {"Adapter", "No adapter signal"}}));
  EXPECT_EQ(tarnelPresentation({}).tint, Tone::accent);
  EXPECT_EQ(tarnelPresentation({}).headline, "Use Tarnel for richer agent context");
  // Denied access still counts as configured in the headline, while the cell spells out the state
  // first and the health second.
  const auto cached = withCapability(CapabilityHealth::Cached, CapabilityState::Denied);
  EXPECT_EQ(agentsPromptMetrics(cached)[3].value, "Denied · Cached");
  EXPECT_EQ(tarnelPresentation(cached).headline, "Tarnel integration is configured");
  // Some states are reworded for display: Unknown reads "Not checked" and Requested reads
  // "Pending".
  EXPECT_EQ(agentsPromptMetrics(withCapability(CapabilityHealth::Live, CapabilityState::Unknown))[3].value,
            "Not checked · Live");
  EXPECT_EQ(agentsPromptMetrics(withCapability(CapabilityHealth::Degraded, CapabilityState::Requested))[3].value,
            "Pending · Degraded");
  // Without a socket nothing measured a health: the cell says so, as the settings do.
  const auto noSocket = withCapability(CapabilityHealth::Configured, CapabilityState::Unavailable);
  // The snapshot's health is Configured, but the unavailable state makes the cell print "Unknown"
  // in its place.
  EXPECT_EQ(agentsPromptMetrics(noSocket)[3].value, "Unavailable · Unknown");
  EXPECT_EQ(tarnelPresentation(noSocket).headline, "Use Tarnel for richer agent context");
}

// The new tab follows from the status: enriched and running select the Tarnel tab, configured and
// unavailable the AI agents tab. A merely configured Tarnel therefore moves the selection away
// from its own tab. The last row starts on the target tab and checks that it stays there.
TEST(AgentsRules, TheStatusTaskMovesTheSelection) {
  const std::vector<std::tuple<TarnelStatus, AgentsTab, AgentsTab>> cases{
      {TarnelStatus::enriched, AgentsTab::aiAgents, AgentsTab::tarnel},
      {TarnelStatus::running, AgentsTab::aiAgents, AgentsTab::tarnel},
      {TarnelStatus::configured, AgentsTab::tarnel, AgentsTab::aiAgents},
      {TarnelStatus::unavailable, AgentsTab::tarnel, AgentsTab::aiAgents},
      {TarnelStatus::unavailable, AgentsTab::aiAgents, AgentsTab::aiAgents},
  };
  for (const auto& [status, before, after] : cases) EXPECT_EQ(agentsTabAfterStatus(status, before), after);
}

}  // namespace
}  // namespace halvern_app
