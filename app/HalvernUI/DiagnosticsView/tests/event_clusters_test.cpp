// The event stream's folding and texts: neighbours that agree fold (fields, sequence and
// time play no part), absent and present optionals do not; the span at its unit edges;
// the summary with and without groups; the metadata line in two locales; the subsystem
// choices; and the row model keyed by cluster id.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <unicode/timezone.h>

#include "halvern/ui/diagnostics/diagnostics_sections.h"
#include "halvern/ui/diagnostics/event_cluster_model.h"
#include "halvern/ui/diagnostics/diagnostics_sections.h"
#include "halvern/ui/diagnostics/event_clusters.h"
#include "halvern/ui/operatorpanel/process_action_clock.h"

namespace halvern_ui::diagnostics {
namespace {

using halvern_bindings::DiagnosticsLevel;
using halvern_bindings::DiagnosticsSubsystem;

constexpr std::uint64_t kAt = 1'700'000'000'000;  // 22:13:20 UTC

// Two events made with the defaults differ in id alone and therefore fold. A test that wants
// separate clusters passes a different message or changes a compared field.
DiagnosticsEvent event(std::string id, std::uint64_t at = kAt, std::string message = "tick") {
  DiagnosticsEvent e;
  e.id = std::move(id);
  e.timestamp_millis = at;
  e.level = DiagnosticsLevel::Info;
  e.subsystem = DiagnosticsSubsystem::Engine;
  e.event_type = "snapshot-published";
  e.message = std::move(message);
  return e;
}

std::vector<std::size_t> sizesOf(const std::vector<DiagnosticsEventCluster>& clusters) {
  std::vector<std::size_t> out;
  for (const auto& cluster : clusters) out.push_back(cluster.events.size());
  return out;
}

// Stands in for the time formatter, so the expected metadata lines depend on neither locale nor
// time zone.
std::string fixedClock(std::uint64_t) { return "T"; }

TEST(EventClusters, NeighboursThatAgreeFold) {
  struct Case {
    const char* name;
    // Changes the second event of the pair; the first keeps the defaults, so each case tests a
    // single difference.
    std::function<void(DiagnosticsEvent&)> second;
    bool folds;
  };
  // The last case sets the capability to an empty string: present but empty still differs from
  // absent, so comparing the contents with an empty default would not do.
  const Case cases[] = {
      {"identical", [](DiagnosticsEvent&) {}, true},
      {"fields differ", [](DiagnosticsEvent& e) { e.fields = {{"k", "v"}}; }, true},
      {"sequence differs", [](DiagnosticsEvent& e) { e.sequence = 9; }, true},
      {"time differs", [](DiagnosticsEvent& e) { e.timestamp_millis -= 90'000; }, true},
      {"sensitive differs", [](DiagnosticsEvent& e) { e.sensitive = true; }, true},
      {"level", [](DiagnosticsEvent& e) { e.level = DiagnosticsLevel::Warn; }, false},
      {"subsystem", [](DiagnosticsEvent& e) { e.subsystem = DiagnosticsSubsystem::Ui; }, false},
      {"type", [](DiagnosticsEvent& e) { e.event_type = "other"; }, false},
      {"message", [](DiagnosticsEvent& e) { e.message = "tock"; }, false},
      {"entity present", [](DiagnosticsEvent& e) { e.entity_id = "app:1"; }, false},
      {"adapter present", [](DiagnosticsEvent& e) { e.adapter = "docker"; }, false},
      {"capability present", [](DiagnosticsEvent& e) { e.capability = ""; }, false},
  };
  for (const auto& c : cases) {
    // Even the "identical" case differs in id and is a second older, as real neighbours in a
    // newest-first list would be.
    auto b = event("b", kAt - 1000);
    c.second(b);
    const auto clusters = clusterEvents({event("a"), b});
    EXPECT_EQ(clusters.size(), c.folds ? 1u : 2u) << c.name;
  }
  // Both present and equal fold, both present and different do not.
  auto a = event("a");
  a.entity_id = "app:1";
  auto b = event("b");
  b.entity_id = "app:1";
  EXPECT_EQ(clusterEvents({a, b}).size(), 1u);
  b.entity_id = "app:2";
  EXPECT_EQ(clusterEvents({a, b}).size(), 2u);
}

TEST(EventClusters, RunsOfRepeatsAndTheirTexts) {
  EXPECT_TRUE(clusterEvents({}).empty());
  auto newest = event("diag-9", kAt);
  newest.fields = {{"latest", "1"}};
  newest.sequence = 42;
  auto middle = event("diag-8", kAt - 12'000);
  middle.fields = {{"older", "2"}};
  const auto three = clusterEvents({newest, middle, event("diag-7", kAt - 24'000)});
  ASSERT_EQ(three.size(), 1u);
  // The id joins the newest event's id and the run length, so it changes whenever the run grows.
  EXPECT_EQ(three[0].id(), "diag-9-3");
  EXPECT_EQ(three[0].representative().id, "diag-9");
  // The span runs from the first event to the last, 24'000 ms here; the one in the middle does not
  // count.
  EXPECT_EQ(clusterTimespanLabel(three[0]), "24s");
  EXPECT_EQ(eventMetadataLine(three[0], fixedClock), "snapshot-published \u00B7 T \u00B7 repeated 3x over 24s");

  // Separated by another event: two runs.
  const auto split = clusterEvents({event("a"), event("x", kAt, "other"), event("b")});
  // The first and last events agree but are not neighbours, so they stay apart: folding looks at
  // adjacent events and does not gather equal ones from the whole list.
  EXPECT_EQ(sizesOf(split), (std::vector<std::size_t>{1, 1, 1}));
  // A run of one has no repeat part, neither count nor span.
  EXPECT_EQ(eventMetadataLine(split[0], fixedClock), "snapshot-published \u00B7 T");

  // Each unit is cut down, not rounded: 59'999 ms is still 59s, and 3'599'999 ms is 59m although
  // one millisecond short of an hour. Equal times give "one sample" and not "0s".
  const std::pair<std::uint64_t, const char*> spans[] = {
      {59'999, "59s"}, {60'000, "1m"}, {3'599'999, "59m"}, {3'600'000, "1h"}, {86'399'999, "23h"},
      {86'400'000, "1d"}, {0, "one sample"}};
  for (const auto& [apart, text] : spans) {
    const auto run = clusterEvents({event("a", kAt), event("b", kAt - apart)});
    EXPECT_EQ(clusterTimespanLabel(run.at(0)), text) << apart;
  }
  // An older event stamped later than the newest gives no span either.
  EXPECT_EQ(clusterTimespanLabel(clusterEvents({event("a", kAt), event("b", kAt + 5)}).at(0)), "one sample");
  EXPECT_EQ(clusterTimespanLabel(clusterEvents({event("a")}).at(0)), "one sample");
}

TEST(EventClusters, SummaryAndSignal) {
  // As many groups as events means nothing was folded, so the condensed part is left out. The
  // signal text further down names the groups in either case.
  EXPECT_EQ(eventStreamSummaryText(3, 3, "Diagnostics updated 1s ago"),
            "3 loaded event(s) \u00B7 Diagnostics updated 1s ago");
  EXPECT_EQ(eventStreamSummaryText(120, 37, "F"), "120 loaded event(s) condensed into 37 groups \u00B7 F");
  EXPECT_EQ(eventStreamSignal(120, 37), "120 loaded \u00B7 37 groups");
  EXPECT_EQ(eventStreamSignal(0, 0), "0 loaded \u00B7 0 groups");
}

TEST(EventClusters, MetadataTimeInTheUsersLocale) {
  // The zone is given explicitly, so the machine's own zone does not affect the expected hours.
  std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
  const auto en = makeMediumTimeFormatter(icu::Locale("en_US"), *utc);
  const auto de = makeMediumTimeFormatter(icu::Locale("de_DE"), *utc);
  ASSERT_TRUE(en && de);
  // The newest event is two seconds after kAt, so the line must show 22:13:22, the
  // representative's time, and not the 22:13:20 of the older event.
  const auto clusters = clusterEvents({event("a", kAt + 2000), event("b", kAt)});
  const auto with = [&](const icu::DateFormat& f) {
    return eventMetadataLine(clusters[0], [&](std::uint64_t ms) {
      return formatClockTime(f, std::chrono::system_clock::time_point{std::chrono::milliseconds(ms)});
    });
  };
  // ICU's English format puts a narrow no-break space, U+202F, before PM; an ordinary space in the
  // expected text would not match.
  EXPECT_EQ(with(*en), "snapshot-published \u00B7 10:13:22\u202FPM \u00B7 repeated 2x over 2s");
  EXPECT_EQ(with(*de), "snapshot-published \u00B7 22:13:22 \u00B7 repeated 2x over 2s");
}

TEST(EventClusters, SubsystemChoicesSortedByLabel) {
  std::vector<std::string> labels;
  // With no events the full list of 16 subsystems is offered, ordered by label and not by enum
  // value.
  for (const auto s : allSubsystems({})) labels.emplace_back(subsystemLabel(s));
  EXPECT_EQ(labels, (std::vector<std::string>{"adapter.chromium", "adapter.docker", "adapter.helper",
                                              "adapter.tarnel", "adapter.vscode", "attribution", "collector",
                                              "engine", "ffi", "friction", "gpu", "history", "identity",
                                              "persistence", "telemetry", "ui"}));
  auto ui = event("u");
  ui.subsystem = DiagnosticsSubsystem::Ui;
  auto docker = event("d");
  docker.subsystem = DiagnosticsSubsystem::AdapterDocker;
  labels.clear();
  // With events, the choices shrink to the subsystems that occur. The ui event is passed twice and
  // must appear once.
  for (const auto s : allSubsystems({ui, event("e"), docker, ui})) labels.emplace_back(subsystemLabel(s));
  EXPECT_EQ(labels, (std::vector<std::string>{"adapter.docker", "engine", "ui"}));
}

std::vector<QString> idsOf(const EventClusterModel& model) {
  std::vector<QString> out;
  for (int i = 0; i < model.rowCount(); ++i) out.push_back(model.clusterIdAt(i));
  return out;
}

TEST(EventClusterModel, RowsFollowClusterIdentity) {
  EventClusterModel model;
  // The spies tell apart rows that were moved in or out singly from a full reset, which would make
  // a view rebuild its rows.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  auto withFields = event("c", kAt - 10);
  // Two fields share one key. Both must survive in their order, so the role has to give a list of
  // pairs and not a map by key.
  withFields.fields = {{"path", "<b>x</b>"}, {"path", "second"}};
  withFields.sequence = 7;
  withFields.entity_id = "app:1";
  withFields.level = DiagnosticsLevel::Error;
  model.setClusters(clusterEvents({event("a", kAt, "m1"), event("b", kAt - 5, "m2"), withFields}), fixedClock);
  EXPECT_EQ(idsOf(model), (std::vector<QString>{"a-1", "b-1", "c-1"}));
  const QModelIndex third = model.index(2);
  EXPECT_EQ(model.data(third, EventClusterModel::SequenceTextRole), "#7");
  EXPECT_EQ(model.data(third, EventClusterModel::EntityTextRole), "entity app:1");
  EXPECT_EQ(model.data(third, EventClusterModel::CountTextRole), "");
  EXPECT_EQ(model.data(third, EventClusterModel::FieldsTitleRole), "Fields");
  EXPECT_EQ(model.data(third, EventClusterModel::LevelColourRole).toInt(), static_cast<int>(ColourToken::red));
  const auto fields = model.data(third, EventClusterModel::FieldsRole).toList();
  ASSERT_EQ(fields.size(), 2);
  EXPECT_EQ(fields[0].toMap().value("value"), "<b>x</b>");
  EXPECT_EQ(fields[1].toMap().value("key"), "path");
  EXPECT_EQ(model.data(model.index(0), EventClusterModel::SequenceTextRole), "");

  // "a" repeats on top and the oldest drops off: "a-1" becomes "a2-2" (a new row) while
  // "b-1" keeps its row.
  inserted.clear();
  removed.clear();
  model.setClusters(clusterEvents({event("a2", kAt + 5, "m1"), event("a", kAt, "m1"), event("b", kAt - 5, "m2")}),
                    fixedClock);
  EXPECT_EQ(idsOf(model), (std::vector<QString>{"a2-2", "b-1"}));
  // "a-1" and "c-1" leave in two signals because the kept row "b-1" lies between them; "a2-2" then
  // accounts for the one insertion.
  EXPECT_EQ(removed.count(), 2);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(model.data(model.index(0), EventClusterModel::CountTextRole), "2x");
  EXPECT_EQ(model.data(model.index(0), EventClusterModel::FieldsTitleRole), "Latest fields");

  // The same clusters again: nothing moves.
  inserted.clear();
  removed.clear();
  model.setClusters(clusterEvents({event("a2", kAt + 5, "m1"), event("a", kAt, "m1"), event("b", kAt - 5, "m2")}),
                    fixedClock);
  EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);

  // Repeated ids start over rather than confuse the rows.
  model.setClusters(clusterEvents({event("z", kAt, "m1"), event("y", kAt, "m2"), event("z", kAt, "m3")}), fixedClock);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.rowCount(), 3);
  // Clearing must also work from the state with the repeated ids.
  model.setClusters({}, fixedClock);
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace halvern_ui::diagnostics
