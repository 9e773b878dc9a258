// Every view model's list and table models, over one state: a refresh that brings the
// same content again (a newer sequence, nothing else new) resets none of them and
// signals no row, so no view over them lays out or draws anything. (The view models that
// hand out plain lists reach their views through RowsModel, whose own test covers them.)
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvern/app/workspaces/workspace_models.h"
#include "halvern/ui/aiagents/ai_agents_model.h"
#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "halvern/ui/fleetview/fleet_view_model.h"
#include "halvern/ui/historyview/history_view_model.h"
#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/persistencescanner/persistence_scanner_model.h"
#include "halvern/ui/sensordashboard/sensor_dashboard_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settingsview/settings_section_models.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/tarnel/tarnel_model.h"
#include "halvern/ui/timelineview/timeline_view_model.h"
#include "test_support.h"

namespace halvern_app {
namespace {

using halvern_ui::testing::kNowMillis;
using halvern_ui::testing::StateRig;

// Everything a model told its views, as text.
class Signals {
 public:
  // Each connection captures this and names no receiver object, so it lasts until the model is
  // destroyed. A Signals therefore has to stay at one address while its model can still signal,
  // which is why the test holds each one through a unique_ptr: a growing vector then moves only
  // the pointers.
  Signals(QAbstractItemModel& model, const QString& name) {
    // Each call to note builds a slot that takes no arguments; Qt lets a functor ignore those a
    // signal carries, so one shape fits all six signals. An entry reads as the model's path, a
    // colon and the kind of change, such as "Monitor: reset".
    const auto note = [this, name](const char* what) { return [this, name, what] { log_ << name + ": " + what; }; };
    QObject::connect(&model, &QAbstractItemModel::modelReset, note("reset"));
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, note("layout changed"));
    QObject::connect(&model, &QAbstractItemModel::dataChanged, note("data changed"));
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, note("rows inserted"));
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, note("rows removed"));
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, note("rows moved"));
  }
  [[nodiscard]] const QStringList& log() const { return log_; }

 private:
  QStringList log_;
};

// The object itself when it is a model, and every model it hands out as a property, with
// those of the objects it hands out in turn (not the state's or the settings').
void collectModels(QObject* object, const QString& path, int depth, std::vector<std::pair<QAbstractItemModel*, QString>>& out) {
  if (auto* model = qobject_cast<QAbstractItemModel*>(object)) {
    // A model reachable along two paths is kept once, under the path found first, so no signal is
    // logged twice and the count of models is not inflated.
    for (const auto& [known, _] : out) {
      if (known == model) return;
    }
    out.emplace_back(model, path);
  }
  // The depth bounds the walk even where objects refer back to one another. With 2, the root, its
  // children and their children are looked at, but the properties of that last level are not read.
  if (depth == 0) return;
  const QMetaObject* meta = object->metaObject();
  // Starting after QObject's own properties leaves out objectName, while properties inherited from
  // classes in between are still visited.
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const QString name = QString::fromLatin1(property.name());
    // The flag keeps only properties declared as a pointer to a QObject type, so a model handed
    // out as a plain QVariant is not found.
    if (name == "appState" || name == "settings" || !(property.metaType().flags() & QMetaType::PointerToQObject)) continue;
    if (QObject* child = property.read(object).value<QObject*>()) collectModels(child, path + "." + name, depth - 1, out);
  }
}

halvern_bindings::SystemSnapshot contentAt(std::uint64_t sequence) {
  // The time is fixed relative to kNowMillis, so two calls differ only in the sequence passed in.
  auto snapshot = halvern_ui::testing::snapshotOf(sequence, kNowMillis - 250, 4);
  float friction = 40;
  std::uint32_t pid = 100;
  for (auto& entity : snapshot.entities) {
    // The subtraction happens first and its result is stored, so the scores run 33, 26, 19, 12 and
    // so on. The first entity gets 16.5 percent CPU and 33 << 24 bytes, which is 528 MiB. A sixth
    // entity would bring friction to -2, and converting a negative float to an unsigned integer is
    // undefined, so at most five entities fit these numbers.
    entity.friction.total_score = friction -= 7;
    entity.metrics.cpu_percent = friction / 2;
    entity.metrics.memory_resident_bytes = static_cast<std::uint64_t>(friction) << 24;
    entity.metrics.process_count = 1;
    halvern_model::ComponentSnapshot process;
    process.title = entity.display_name;
    // Ids start again at 101 on every call and the start time is constant, so an entity at the
    // same position has the same process in both snapshots and a refresh has no reason to replace
    // its row.
    process.process_id = ++pid;
    process.start_time_millis = kNowMillis - 60'000;
    process.cpu_percent = entity.metrics.cpu_percent;
    entity.components.push_back(process);
  }
  // The ull suffix matters: 6 << 30 does not fit a 32-bit int.
  snapshot.host.memory_used_bytes = 6ull << 30;
  snapshot.host.memory_total_bytes = 16ull << 30;
  return snapshot;
}

TEST(ListModels, TheSameContentAgainSignalsNoRow) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
  };
  const std::vector<Case> cases{
      {"Monitor", [] { return std::make_unique<halvern_ui::MainListViewModel>(); }},
      {"Activity workspace", [] { return std::make_unique<ActivityWorkspaceModel>(); }},
      {"System workspace", [] { return std::make_unique<SystemWorkspaceModel>(); }},
      {"History", [] { return std::make_unique<halvern_ui::HistoryViewModel>(); }},
      {"Timeline", [] { return std::make_unique<halvern_ui::TimelineViewModel>(); }},
      {"Tarnel", [] { return std::make_unique<halvern_ui::tarnel::TarnelModel>(); }},
      {"AI agents", [] { return std::make_unique<halvern_ui::agents::AiAgentsModel>(); }},
      {"Startup items", [] { return std::make_unique<halvern_ui::persistence::PersistenceScannerViewModel>(); }},
      {"Diagnostics", [] { return std::make_unique<halvern_ui::diagnostics::DiagnosticsViewModel>(); }},
      {"Fleet", [] { return std::make_unique<halvern_ui::FleetViewModel>(); }},
      {"Settings", [] { return std::make_unique<halvern_ui::settingsview::SettingsViewModel>(); }},
      {"Snoozes", [] { return std::make_unique<halvern_ui::settingsview::ActiveSnoozeList>(); }},
  };
  int watched = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rig and the settings are declared before the model, so they are destroyed after it and
    // the pointers the model is given stay valid for its whole life.
    StateRig<> rig;
    halvern_ui::SettingsStore settings(*rig.defaults);
    rig.state->setSnapshot(contentAt(10));
    auto model = c.make();
    const QMetaObject* meta = model->metaObject();
    // Settings go in before the state, so they are already there when the state arrives. The
    // property is looked up first because setProperty on an undeclared name would only add a
    // dynamic property and return false.
    if (meta->indexOfProperty("settings") >= 0) model->setProperty("settings", QVariant::fromValue<QObject*>(&settings));
    ASSERT_TRUE(model->setProperty("appState", QVariant::fromValue<QObject*>(rig.state.get())));
    if (meta->indexOfMethod("shown()") >= 0) QMetaObject::invokeMethod(model.get(), "shown");
    // A list that is grouped or derived off the main thread has its first rows first.
    const auto idle = [&] {
      // A model without an isGrouping property counts as idle at once.
      return !(meta->indexOfProperty("isGrouping") >= 0 && model->property("isGrouping").toBool());
    };
    ASSERT_TRUE(halvern_ui::testing::waitFor(idle));
    // Work already due is run before any spy is attached, so the signals of the first fill are not
    // mistaken for a reaction to the refresh.
    rig.scheduler.runDue();

    std::vector<std::pair<QAbstractItemModel*, QString>> models;
    collectModels(model.get(), c.name, 2, models);
    // Without this check, a case whose models were not found would pass with nothing listened to.
    EXPECT_FALSE(models.empty()) << "no list model found";
    watched += static_cast<int>(models.size());
    std::vector<std::unique_ptr<Signals>> spies;
    for (const auto& [each, path] : models) spies.push_back(std::make_unique<Signals>(*each, path));

    // Only the sequence moves, from 10 to 11; entities, processes and host figures are equal to
    // those already shown.
    rig.state->setSnapshot(contentAt(11));
    ASSERT_TRUE(halvern_ui::testing::waitFor(idle));
    rig.scheduler.runDue();
    // Queued signals and posted events are delivered before the logs are read, so a late reset is
    // still caught.
    QCoreApplication::processEvents();
    QStringList heard;
    for (const auto& spy : spies) heard << spy->log();
    EXPECT_TRUE(heard.isEmpty()) << heard.join("; ").toStdString();
  }
  // Each case has to yield at least one model, so a total above the number of cases shows that
  // somewhere the walk found more than one model in a single case.
  EXPECT_GT(watched, static_cast<int>(cases.size()));
}

// Every signal an object and the objects it hands out send, by name.
class Heard {
 public:
  explicit Heard(QObject* root) { watch(root, 2); }
  // Names come in the order the signals were found, not the order they were sent, and a name
  // shared by several objects of one class appears once.
  [[nodiscard]] QStringList names() const {
    QStringList out;
    for (const auto& [spy, name] : spies_) {
      if (!spy->isEmpty() && !out.contains(name)) out << name;
    }
    return out;
  }
  void clear() {
    for (const auto& [spy, _] : spies_) spy->clear();
  }

 private:
  void watch(QObject* object, int depth) {
    // Skipping objects already seen keeps each signal to one spy and stops a child that points
    // back to its parent from being walked again.
    for (QObject* seen : watched_) {
      if (seen == object) return;
    }
    watched_.push_back(object);
    const QMetaObject* meta = object->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      // Changing the resting property is the test's own doing. If restingChanged counted, waking a
      // model would satisfy the final check even when it refreshed nothing.
      if (method.methodType() != QMetaMethod::Signal || method.name() == "restingChanged") continue;
      // QSignalSpy is a QObject and can be neither copied nor moved, hence the unique_ptr inside
      // the vector.
      spies_.emplace_back(std::make_unique<QSignalSpy>(object, method),
                          QString::fromLatin1(meta->className()) + "::" + QString::fromLatin1(method.name()));
    }
    if (depth == 0) return;
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      const QString name = QString::fromLatin1(property.name());
      // Both twins share one state and one settings store, so watching those would report their
      // signals as the resting twin's.
      if (name == "appState" || name == "settings" || !(property.metaType().flags() & QMetaType::PointerToQObject)) continue;
      if (QObject* child = property.read(object).value<QObject*>()) watch(child, depth - 1);
    }
  }
  std::vector<QObject*> watched_;
  std::vector<std::pair<std::unique_ptr<QSignalSpy>, QString>> spies_;
};

// Other content than contentAt's: another entity and every figure moved.
halvern_bindings::SystemSnapshot otherContentAt(std::uint64_t sequence) {
  // Compared with contentAt, the last argument is 5 rather than 4, the time is 150 ms later, and
  // every entity gets the same score and CPU figure. Host memory goes from 6 to 9 GiB of 16.
  auto snapshot = halvern_ui::testing::snapshotOf(sequence, kNowMillis - 100, 5);
  for (auto& entity : snapshot.entities) {
    entity.metrics.cpu_percent = 61;
    entity.friction.total_score = 55;
  }
  snapshot.host.cpu_percent = 71;
  snapshot.host.memory_used_bytes = 9ull << 30;
  snapshot.host.memory_total_bytes = 16ull << 30;
  return snapshot;
}

// A view model whose view is off screen (another tab, a minimised window) signals nothing
// while new snapshots come, so nothing over it is laid out; shown again, it catches up as
// a model that never rested does.
TEST(ViewModels, RestingSignalNothingUntilShownAgain) {
  // What arrives while one twin rests: a new snapshot unless the case says otherwise.
  using Arrival = std::function<void(halvern_ui::AppState&)>;
  const Arrival newSnapshot = [](halvern_ui::AppState& state) { state.setSnapshot(otherContentAt(11)); };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
    Arrival arrival;
  };
  const std::vector<Case> cases{
      {"Monitor", [] { return std::make_unique<halvern_ui::MainListViewModel>(); }, newSnapshot},
      {"Activity workspace", [] { return std::make_unique<ActivityWorkspaceModel>(); }, newSnapshot},
      {"Agents workspace", [] { return std::make_unique<AgentsWorkspaceModel>(); }, newSnapshot},
      {"System workspace", [] { return std::make_unique<SystemWorkspaceModel>(); }, newSnapshot},
      {"Tarnel", [] { return std::make_unique<halvern_ui::tarnel::TarnelModel>(); }, newSnapshot},
      {"AI agents", [] { return std::make_unique<halvern_ui::agents::AiAgentsModel>(); }, newSnapshot},
      {"Sensors", [] { return std::make_unique<halvern_ui::sensors::SensorDashboardViewModel>(); }, newSnapshot},
      {"Settings", [] { return std::make_unique<halvern_ui::settingsview::SettingsViewModel>(); },
       [](halvern_ui::AppState& state) {
         // The added capability gives the settings model a change it can show; the shown twin has
         // to signal for the case to count.
         auto snapshot = otherContentAt(11);
         halvern_model::CapabilitySnapshot capability;
         capability.detail = "a capability's new detail";
         snapshot.capabilities.push_back(capability);
         state.setSnapshot(snapshot);
       }},
      {"Timeline", [] { return std::make_unique<halvern_ui::TimelineViewModel>(); }, newSnapshot},
      {"Startup items", [] { return std::make_unique<halvern_ui::persistence::PersistenceScannerViewModel>(); },
       newSnapshot},
      {"History", [] { return std::make_unique<halvern_ui::HistoryViewModel>(); },
       [](halvern_ui::AppState& state) {
         // This case leaves the live snapshot alone and changes the history list and its load
         // status instead.
         state.setHistorySnapshots({contentAt(10), otherContentAt(11)});
         state.setHistoryLoadStatus(std::string("Loaded 2 snapshots"));
       }},
      {"Diagnostics", [] { return std::make_unique<halvern_ui::diagnostics::DiagnosticsViewModel>(); },
       [](halvern_ui::AppState& state) {
         halvern_bindings::DiagnosticsEvent event;
         event.id = "ui-1";
         event.message = "a new entry";
         state.setDiagnosticsEvents({event});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateRig<> rig;
    halvern_ui::SettingsStore settings(*rig.defaults);
    rig.state->setSnapshot(contentAt(10));
    // The resting one and a twin that is shown throughout.
    auto resting = c.make();
    // The shown twin is the control: it receives the same arrival through the same state, so
    // silence from the other can be put down to resting.
    auto shown = c.make();
    for (QObject* model : {resting.get(), shown.get()}) {
      if (model->metaObject()->indexOfProperty("settings") >= 0) {
        model->setProperty("settings", QVariant::fromValue<QObject*>(&settings));
      }
      ASSERT_TRUE(model->setProperty("appState", QVariant::fromValue<QObject*>(rig.state.get())));
    }
    for (QObject* model : {resting.get(), shown.get()}) {
      if (model->metaObject()->indexOfMethod("appear()") >= 0) QMetaObject::invokeMethod(model, "appear");
    }
    rig.scheduler.runDue();
    QCoreApplication::processEvents();
    // Resting begins only after the first content has settled, and the assertion stops the test if
    // a model has no such property. The spies come afterwards and cover the objects handed out at
    // that moment.
    ASSERT_TRUE(resting->setProperty("resting", true));
    Heard restingHeard(resting.get());
    Heard shownHeard(shown.get());

    c.arrival(*rig.state);
    rig.scheduler.runDue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(restingHeard.names().isEmpty()) << restingHeard.names().join(", ").toStdString();
    // If the arrival changed nothing for this model, silence from the resting twin would prove
    // nothing, so the case fails here.
    ASSERT_FALSE(shownHeard.names().isEmpty()) << "the new content changes nothing this model shows";

    // Nothing new arrives between the silence check and this line, so whatever is heard next is
    // the catch-up. The scheduler is not run again: the signals have to come from the property
    // change itself or from posted events.
    resting->setProperty("resting", false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(restingHeard.names().isEmpty()) << "shown again, it did not catch up";
  }
}

}  // namespace
}  // namespace halvern_app
