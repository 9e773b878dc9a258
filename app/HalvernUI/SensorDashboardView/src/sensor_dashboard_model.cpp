// The hardware page's view model: one build per change of what the page reads.
#include "halvern/ui/sensordashboard/sensor_dashboard_model.h"

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui::sensors {

namespace {

// The settings' own defaults, for a page shown without a store.
constexpr double kDefaultPricePerKwh = 0.15;
constexpr double kDefaultGramsPerKwh = 480;
constexpr const char* kDefaultCurrency = "$";

QString q(const std::string& text) { return QString::fromStdString(text); }
int tone(ColourToken token) { return static_cast<int>(token); }

// These strings are what QML gets as a section's kind, so changing one breaks whatever matches on
// it. The switch has no default, which lets a compiler that warns about unhandled enumerators
// point at a kind added without a name.
const char* kindName(SensorSectionKind kind) {
  switch (kind) {
    case SensorSectionKind::thermalForecast: return "thermalForecast";
    case SensorSectionKind::energyCost: return "energyCost";
    case SensorSectionKind::cores: return "cores";
    case SensorSectionKind::fans: return "fans";
    case SensorSectionKind::temperatures: return "temperatures";
    case SensorSectionKind::power: return "power";
    case SensorSectionKind::storage: return "storage";
    case SensorSectionKind::battery: return "battery";
    case SensorSectionKind::bluetooth: return "bluetooth";
  }
  return "";
}

QVariantList tiles(const std::vector<SensorTile>& from) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(from.size()));
  for (const auto& tile : from) {
    out.push_back(QVariantMap{{"title", q(tile.title)}, {"value", q(tile.value)}, {"tone", tone(tile.tone)}});
  }
  return out;
}

// Maps a list of plain structs to the list form QML can walk, keeping the order. The map runs
// before the call returns, so it may safely take its item by reference.
template <class T, class F>
QVariantList rows(const std::vector<T>& from, F&& map) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(from.size()));
  for (const auto& item : from) out.push_back(map(item));
  return out;
}

}  // namespace

// Building at once gives the lists and the forecast's keys their content before either source is
// set, so a page that binds early reads a complete, empty dashboard.
SensorDashboardViewModel::SensorDashboardViewModel(QObject* parent) : QObject(parent) { rebuild(); }

QObject* SensorDashboardViewModel::appStateObject() const { return state_.data(); }

// An object of another type casts to null and is handled like null: the current state is let go
// and the page is rebuilt from an empty snapshot. Setting the same state again does nothing, so
// the connection is not doubled.
void SensorDashboardViewModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  if (typed == state_.data()) return;
  // Drops the connections from the old state to this model; without it a replaced state would go
  // on triggering rebuilds.
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  if (state_) {
    // The gate decides whether a new snapshot is built now. setResting hands the same gate a
    // rebuild callback, so a change held back here can be caught up with there.
    connect(state_, &AppState::snapshotChanged, this, [this] {
      if (gate_.pass()) rebuild();
    });
  }
  // Goes out before the rebuild, so a handler of this signal still reads the previous lists;
  // dashboardChanged tells when the new ones are in place.
  Q_EMIT appStateChanged();
  rebuild();
}

void SensorDashboardViewModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] { rebuild(); });
}

QObject* SensorDashboardViewModel::settingsObject() const { return settings_.data(); }

void SensorDashboardViewModel::setSettingsObject(QObject* object) {
  auto* typed = qobject_cast<SettingsStore*>(object);
  if (typed == settings_.data()) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = typed;
  if (settings_) {
    // The three settings that feed the energy figures go straight to rebuild, past the gate, so a
    // changed price is built even while the model rests. Another setting that the build reads
    // needs its own connection here.
    connect(settings_, &SettingsStore::electricityPricePerKwhChanged, this, &SensorDashboardViewModel::rebuild);
    connect(settings_, &SettingsStore::gridCarbonIntensityGramsPerKwhChanged, this, &SensorDashboardViewModel::rebuild);
    connect(settings_, &SettingsStore::energyCurrencySymbolChanged, this, &SensorDashboardViewModel::rebuild);
  }
  Q_EMIT settingsChanged();
  rebuild();
}

QString SensorDashboardViewModel::formatCelsius(double value) const {
  return q(formatFixed(value, 0) + " \u00B0C");
}

// Computes the whole dashboard anew and then turns it into Qt values, which are what QML reads.
// Nothing is patched in place, so no list can keep rows from an earlier snapshot.
void SensorDashboardViewModel::rebuild() {
  // Takes the snapshot's place when no state is set. It is a named local so that a reference to it
  // holds until the method ends.
  const halvern_bindings::SystemSnapshot empty;
  const auto& snapshot = state_ ? state_->snapshot() : empty;
  dashboard_ = settings_ ? buildSensorDashboard(snapshot, settings_->electricityPricePerKwh(),
                                                settings_->gridCarbonIntensityGramsPerKwh(),
                                                settings_->energyCurrencySymbol().toStdString())
                         : buildSensorDashboard(snapshot, kDefaultPricePerKwh, kDefaultGramsPerKwh, kDefaultCurrency);
  const SensorDashboard& d = dashboard_;

  glanceCards_ = rows(d.glance, [](const GlanceCard& card) {
    return QVariantMap{{"title", q(card.title)},
                       {"value", q(card.value)},
                       {"detail", q(card.detail)},
                       {"symbol", q(card.symbol)},
                       {"tone", tone(card.tone)}};
  });
  sections_ = rows(d.sections, [](const SensorSectionHeading& section) {
    return QVariantMap{{"kind", QString::fromLatin1(kindName(section.kind))}, {"title", q(section.title)}};
  });
  // Every key is there, forecast or not: a binding may read it before its section goes.
  const ThermalForecastContent noForecast;
  const ThermalForecastContent& f = d.forecast ? *d.forecast : noForecast;
  QVariantList samples;
  samples.reserve(static_cast<qsizetype>(f.graphSamples.size()));
  for (const double sample : f.graphSamples) samples.push_back(sample);
  // A missing contributor gives an empty line, and hasContributor is what tells it from a line
  // that is there.
  forecast_ = {{"headline", q(f.headline)},
               {"tone", tone(f.tone)},
               {"hasContributor", f.contributorLine.has_value()},
               {"contributorLine", q(f.contributorLine.value_or(std::string()))},
               {"showsGraph", f.showsGraph},
               {"graphSubtitle", q(f.graphSubtitle)},
               {"graphSamples", samples}};
  energyTiles_ = tiles(d.energyTiles);
  energyNote_ = q(d.energyNote);
  cores_ = rows(d.cores, [](const CoreRow& core) {
    return QVariantMap{{"index", static_cast<qint64>(core.index)},
                       {"letter", q(core.letter)},
                       {"tone", tone(core.tone)},
                       {"label", q(core.label)},
                       {"barValue", core.barValue},
                       {"loadText", q(core.loadText)}};
  });
  fans_ = rows(d.fans, [](const FanRow& fan) {
    // Widened to int so that the value reaches QML as a number and not as a character type.
    return QVariantMap{{"id", static_cast<int>(fan.id)},
                       {"name", q(fan.name)},
                       {"speedText", q(fan.speedText)},
                       {"barValue", fan.barValue},
                       {"barTotal", fan.barTotal},
                       {"rangeText", q(fan.rangeText)}};
  });
  temperatures_ = tiles(d.temperatures);
  powerTiles_ = tiles(d.power);
  disks_ = rows(d.disks, [](const DiskRow& disk) {
    QVariantList metrics;
    for (const auto& pair : disk.metrics) metrics.push_back(QVariantMap{{"label", q(pair.label)}, {"value", q(pair.value)}});
    return QVariantMap{{"id", q(disk.deviceIdentifier)},
                       {"name", q(disk.name)},
                       {"statusText", q(disk.statusText)},
                       {"statusTone", tone(disk.statusTone)},
                       {"metrics", metrics}};
  });
  batteryTiles_ = tiles(d.battery);
  bluetooth_ = rows(d.bluetooth, [](const BluetoothRow& device) {
    return QVariantMap{{"address", q(device.address)},
                       {"name", q(device.name)},
                       {"batteryText", q(device.batteryText)},
                       {"hasBattery", device.hasBattery},
                       {"low", device.low}};
  });
  // Sent last, once the lists have been replaced, so a handler never sees cards of one snapshot
  // beside rows of another. It goes out on each rebuild, also when the content came out equal.
  Q_EMIT dashboardChanged();
}

}  // namespace halvern_ui::sensors
