// halvern/ui/settingsview/settings_section_models.h
//
// What the general, collection and notifications sections reach from QML:
//
//   SettingsRules.sliderValue(1.5, 1, "s")           // "1.5s" whatever the locale
//   SettingsRules.applyPreset(settings, "fullDetail")
//   ActiveSnoozeList { appState: state }              // rows {bundleId, name}; clear(id)
//   NotificationAuthorization { appState: state; settings: prefs }   // status, recheck()
//
// The snooze list re-reads when it clears and at the earliest end of a shown snooze (one
// single shot on the state's clock and scheduler), so an ended snooze leaves the list.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace halvern_ui {
class AppState;
class SettingsStore;
}  // namespace halvern_ui

namespace halvern_ui::settingsview {

class SettingsRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SettingsRules(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE QString sliderValue(double value, int decimals, const QString& suffix) const;
  // [{rawValue, title, summary, symbol, tone}] in display order; tone is a ColourToken.
  Q_INVOKABLE QVariantList presets() const;
  // An unknown preset or a missing store changes nothing.
  Q_INVOKABLE void applyPreset(QObject* settings, const QString& rawValue) const;
  // [{value, title}] of the general section's pickers; placements and focuses by their
  // enumeration's number, refresh intervals in seconds.
  Q_INVOKABLE QVariantList appearanceEntries() const;
  Q_INVOKABLE QVariantList placementEntries() const;
  Q_INVOKABLE QVariantList focusEntries() const;
  Q_INVOKABLE QVariantList refreshIntervalEntries() const;
  // -1 for an unlisted value.
  Q_INVOKABLE int focusIndex(int focus) const;
  Q_INVOKABLE bool supportsFocusedMetric(int placement) const;
  Q_INVOKABLE QString ringPlacementCaption(int placement) const;
};

class ActiveSnoozeList : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { BundleIdRole = Qt::UserRole + 1, NameRole };

  explicit ActiveSnoozeList(QObject* parent = nullptr);
  ~ActiveSnoozeList() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // The state's snoozes that have not ended, again.
  Q_INVOKABLE void reload();
  // Every snooze of the bundle id, then the list again.
  Q_INVOKABLE void clear(const QString& bundleId);

 Q_SIGNALS:
  void appStateChanged();
  void countChanged();

 private:
  struct Row {
    QString bundleId;
    QString name;
    std::uint64_t untilMillis;
    friend bool operator==(const Row&, const Row&) = default;
  };
  void scheduleNextExpiry();

  QPointer<AppState> state_;
  std::vector<Row> rows_;
  // Cut off when the list re-reads, so only the latest shot acts.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

class NotificationAuthorization : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  // "unknown", "authorized", "error" or "disabled".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)

 public:
  explicit NotificationAuthorization(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);
  [[nodiscard]] QString status() const;

  // The notification settings handed to the state again, the permission asked for.
  Q_INVOKABLE void recheck();

 Q_SIGNALS:
  void appStateChanged();
  void settingsChanged();
  void statusChanged();

 private:
  QPointer<AppState> state_;
  QPointer<SettingsStore> settings_;
  QMetaObject::Connection statusConnection_;
};

}  // namespace halvern_ui::settingsview
