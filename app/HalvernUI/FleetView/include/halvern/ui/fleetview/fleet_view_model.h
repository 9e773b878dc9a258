// halvern/ui/fleetview/fleet_view_model.h
//
// The Fleet screen's view model, one per screen: it owns the screen's fleet service (made
// with it, stopped and dropped with it) and the peer list the rows draw from. Main thread
// only.
//
//   FleetViewModel { id: fleet; appState: root.appState }
//   onClicked: fleet.capsuleClicked()       // stop when on, else start
//   ListView { model: fleet.peers }         // PeerListModel: one row per peer id
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleetview/peer_row_presentation.h"

namespace halvern_platform {
class Clock;
}

namespace halvern_ui {

class AppState;

// The peers in the service's order, each row keyed by the peer's id: a new list moves,
// inserts, removes and updates rows, never resets the model. Each row's presentation is
// worked out once per change of its peer or of the time, not per read of a role.
class PeerListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    NameRole,
    IsLocalRole,
    StaleRole,
    IconRole,
    IconToneRole,
    RowOpacityRole,
    BackgroundToneRole,
    BackgroundOpacityRole,
    CpuValueRole,
    CpuTextRole,
    FrictionValueRole,
    FrictionTextRole,
    FrictionToneRole,
    EntitiesValueRole,
    EntitiesTextRole,
    UnsignedValueRole,
    UnsignedTextRole,
    ShowsShieldRole,
    UnsignedToneRole,
    UnsignedHelpRole,
    StaleHelpRole,
    LastSeenTextRole,
    LastSeenToneRole,
  };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  void setPeers(const QList<FleetPeer>& peers, std::int64_t nowMillis);
  // The same peers at another time: staleness and the last-seen text.
  void setNow(std::int64_t nowMillis);

 private:
  QList<FleetPeer> peers_;
  // Parallel to peers_, at now_.
  std::vector<PeerRowPresentation> rows_;
  std::int64_t now_ = 0;
};

class FleetViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
  Q_PROPERTY(QObject* peers READ peersObject CONSTANT)
  Q_PROPERTY(int peerCount READ peerCount NOTIFY peerCountChanged)
  // Counts the services made in this process: a new screen has a new one.
  Q_PROPERTY(int serviceSerial READ serviceSerial CONSTANT)
  // Set while the screen is off screen (a hidden tab, a minimised window): the peer list
  // then signals nothing and catches up once when shown again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)

 public:
  explicit FleetViewModel(QObject* parent = nullptr);
  ~FleetViewModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] bool isEnabled() const { return service_->isEnabled(); }
  [[nodiscard]] QObject* peersObject() { return &peers_; }
  [[nodiscard]] PeerListModel& peerList() { return peers_; }
  [[nodiscard]] int peerCount() const { return peers_.rowCount(); }
  [[nodiscard]] int serviceSerial() const { return serial_; }
  [[nodiscard]] FleetService& service() { return *service_; }
  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

  Q_INVOKABLE void capsuleClicked();
  Q_INVOKABLE void enableClicked();
  // The rows at the current time (the screen's 1 s timer).
  Q_INVOKABLE void redraw();

  // What new screens run on: a DNS-SD backend (Avahi when empty) and a clock (the system's
  // when null; it must outlive the screens). Tests set a fake registry and a manual clock.
  struct Environment {
    std::function<std::unique_ptr<DnsSdBackend>()> backend;
    const halvern_platform::Clock* clock = nullptr;
  };
  static void setEnvironment(Environment environment);

 Q_SIGNALS:
  void appStateChanged();
  void isEnabledChanged();
  void peerCountChanged();
  void restingChanged();

 private:
  [[nodiscard]] std::int64_t nowMillis() const;
  // The service's peers into the list; the service keeps every discovery meanwhile.
  void takePeers();

  const halvern_platform::Clock& clock_;
  std::unique_ptr<FleetService> service_;
  PeerListModel peers_;
  QPointer<AppState> state_;
  int serial_ = 0;
  RefreshGate gate_;
};

}  // namespace halvern_ui
