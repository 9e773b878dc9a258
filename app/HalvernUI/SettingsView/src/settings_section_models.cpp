/*
 * Supplies the settings pages with option lists and preset rules, a list of active notification
 * snoozes, and the notification authorization status. SettingsRules only looks things up in tables
 * and writes to a store when a preset is applied. The snooze list copies its rows from the
 * AppState on reload, then arms a timer for the earliest expiry that reloads it again.
 * NotificationAuthorization passes on the state's status signal and needs both a state and a store
 * before a recheck does anything.
 */
#include "halvern/ui/settingsview/settings_section_models.h"

#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <limits>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/main_thread_task.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settingsview/settings_collection.h"

namespace halvern_ui::settingsview {

namespace {

template <class Value>
QVariantList entryRows(std::span<const SettingsEntry<Value>> entries) {
  QVariantList out;
  for (const auto& entry : entries) {
    QVariant value;
    // A string view does not own its text, so it is copied into a QString before going into the
    // variant. Enums travel as their integer value, which is what focusIndex and placementOf
    // compare against.
    if constexpr (std::is_same_v<Value, QStringView>) {
      value = entry.value.toString();
    } else if constexpr (std::is_enum_v<Value>) {
      value = static_cast<int>(entry.value);
    } else {
      value = entry.value;
    }
    out.push_back(QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("title"), entry.title.toString()}});
  }
  return out;
}

// Searches the known cases instead of casting, so an integer that matches no placement comes back
// as nullopt and not as an invalid enum value.
std::optional<MonitorMetricCardPlacement> placementOf(int value) {
  for (auto placement : allCases<MonitorMetricCardPlacement>()) {
    if (static_cast<int>(placement) == value) return placement;
  }
  return std::nullopt;
}

}  // namespace

QString SettingsRules::sliderValue(double value, int decimals, const QString& suffix) const {
  return formatSliderValue(value, decimals, suffix);
}

QVariantList SettingsRules::presets() const {
  QVariantList out;
  for (const auto& info : collectionPresets()) {
    out.push_back(QVariantMap{{QStringLiteral("rawValue"), info.rawValue.toString()},
                              {QStringLiteral("title"), info.title.toString()},
                              {QStringLiteral("summary"), info.summary.toString()},
                              {QStringLiteral("symbol"), info.symbol.toString()},
                              {QStringLiteral("tone"), static_cast<int>(statusColour(info.tone))}});
  }
  return out;
}

// An object that is not a SettingsStore, a null one, or an unknown preset name leaves the settings
// untouched.
void SettingsRules::applyPreset(QObject* settings, const QString& rawValue) const {
  auto* store = qobject_cast<SettingsStore*>(settings);
  const auto preset = presetFromRawValue(rawValue);
  if (store != nullptr && preset) settingsview::applyPreset(*preset, *store);
}

QVariantList SettingsRules::appearanceEntries() const { return entryRows(settingsview::appearanceEntries()); }
QVariantList SettingsRules::placementEntries() const { return entryRows(settingsview::placementEntries()); }
QVariantList SettingsRules::focusEntries() const { return entryRows(settingsview::focusEntries()); }
QVariantList SettingsRules::refreshIntervalEntries() const {
  return entryRows(settingsview::refreshIntervalEntries());
}

// Returns the position in the entry list, which need not equal the enum's integer value, or -1
// when the focus is not listed.
int SettingsRules::focusIndex(int focus) const {
  const auto entries = settingsview::focusEntries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (static_cast<int>(entries[i].value) == focus) return static_cast<int>(i);
  }
  return -1;
}

bool SettingsRules::supportsFocusedMetric(int placement) const {
  const auto known = placementOf(placement);
  return known && halvern_ui::supportsFocusedMetric(*known);
}

QString SettingsRules::ringPlacementCaption(int placement) const {
  // An unknown placement gets the caption for top, whereas supportsFocusedMetric answers false for
  // it.
  return settingsview::ringPlacementCaption(placementOf(placement).value_or(MonitorMetricCardPlacement::top))
      .toString();
}

// Snoozes.

ActiveSnoozeList::ActiveSnoozeList(QObject* parent) : QAbstractListModel(parent) {}
ActiveSnoozeList::~ActiveSnoozeList() = default;

QObject* ActiveSnoozeList::appStateObject() const { return state_.data(); }

// An object of another type casts to null and is treated as no state. The reload then empties the
// list.
void ActiveSnoozeList::setAppStateObject(QObject* state) {
  auto* typed = qobject_cast<AppState*>(state);
  if (typed == state_.data()) return;
  state_ = typed;
  Q_EMIT appStateChanged();
  reload();
}

int ActiveSnoozeList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ActiveSnoozeList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case BundleIdRole:
      return row.bundleId;
    case NameRole:
      return row.name;
    default:
      return {};
  }
}

QHash<int, QByteArray> ActiveSnoozeList::roleNames() const {
  return {{BundleIdRole, "bundleId"}, {NameRole, "name"}};
}

void ActiveSnoozeList::reload() {
  // Makes timers armed by earlier reloads stale. If the count goes from 4 to 5 and then 6, the
  // timer holding 5 finds 6 when it fires and does nothing, so only the newest one reloads.
  ++*generation_;
  std::vector<Row> rows;
  if (state_ != nullptr) {
    for (const auto& snooze : state_->activeNotificationSnoozes()) {
      // bundleId holds the application's desktop-file id.
      rows.push_back({snooze.bundleId, snooze.displayName.isEmpty() ? snooze.bundleId : snooze.displayName,
                      snooze.untilMillis});
    }
  }
  // Taken before the rows are replaced. Swapping one snooze for another resets the model but
  // leaves the count, and its signal, alone.
  const int before = count();
  // The same snoozes again leave the list's delegates alone.
  if (rows != rows_) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  if (before != count()) Q_EMIT countChanged();
  scheduleNextExpiry();
}

// The list connects to no signal of the state, so it has to reload itself for the cleared row to
// disappear.
void ActiveSnoozeList::clear(const QString& bundleId) {
  if (state_ == nullptr) return;
  state_->clearSnooze(bundleId.toStdString());
  reload();
}

void ActiveSnoozeList::scheduleNextExpiry() {
  // The dereference of min_element below needs at least one row.
  if (state_ == nullptr || rows_.empty()) return;
  const auto earliest = std::min_element(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
                          return a.untilMillis < b.untilMillis;
                        })->untilMillis;
  const std::uint64_t now = halvern_platform::unix_millis(state_->clock());
  // The subtraction is unsigned, so an expiry already past must be caught first: 1000 minus 1500
  // would wrap to a huge wait. Here it gives 0 and the reload is due at once.
  const std::uint64_t wait = earliest > now ? earliest - now : 0;
  // A timer of more than a day is re-armed when it fires.
  const auto delay = std::chrono::milliseconds(std::min<std::uint64_t>(wait, 86'400'000));
  const int generation = *generation_;
  // The list owns the counter, so a failed lock tells the callback that the list is gone before it
  // touches any member.
  std::weak_ptr<int> current = generation_;
  state_->scheduler().runAfter(delay, this, [this, generation, current] {
    const auto live = current.lock();
    if (live && *live == generation) reload();
  });
}

// Authorization.

QObject* NotificationAuthorization::appStateObject() const { return state_.data(); }

void NotificationAuthorization::setAppStateObject(QObject* state) {
  auto* typed = qobject_cast<AppState*>(state);
  if (typed == state_.data()) return;
  // Without this the previous state would go on triggering statusChanged here after the switch.
  QObject::disconnect(statusConnection_);
  state_ = typed;
  if (typed != nullptr) {
    statusConnection_ = connect(typed, &AppState::notificationAuthorizationStatusChanged, this,
                                &NotificationAuthorization::statusChanged);
  }
  Q_EMIT appStateChanged();
  // The new state may hold a different status without having signalled it, so readers are told to
  // fetch it again.
  Q_EMIT statusChanged();
}

QObject* NotificationAuthorization::settingsObject() const { return settings_.data(); }

void NotificationAuthorization::setSettingsObject(QObject* settings) {
  auto* typed = qobject_cast<SettingsStore*>(settings);
  if (typed == settings_.data()) return;
  settings_ = typed;
  Q_EMIT settingsChanged();
}

QString NotificationAuthorization::status() const {
  return state_ != nullptr ? QString::fromStdString(state_->notificationAuthorizationStatus()) : QString();
}

// Applies the notification settings again and returns nothing; a changed status reaches the page
// through the signal connected in setAppStateObject.
void NotificationAuthorization::recheck() {
  if (state_ != nullptr && settings_ != nullptr) state_->applyNotificationSettings(*settings_);
}

}  // namespace halvern_ui::settingsview
