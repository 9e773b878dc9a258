// halvern/ui/fleet/fleet_service.h
//
// Fleet: this instance advertises "_halvern._tcp" over DNS-SD and answers every
// connection from the local network with its redacted snapshot; it browses for the other
// instances and asks each for its snapshot every 5 s. The Fleet screen owns the one
// service and turns it on and off.
//
//   FleetService fleet(std::make_unique<AvahiDnsSd>());
//   QObject::connect(&fleet, &FleetService::peersChanged, view, &View::redraw);
//   fleet.start(&state);        // isEnabled turns true once the listener is up
//   fleet.stop();
//
// What leaves the machine is only the redacted snapshot, built once per engine sequence;
// connections from outside this host's networks are closed unanswered, silent ones after
// 5 s, and no more than 16 are open at once. A peer is this machine only when its name is
// the one our advertisement was established under. Everything runs on the GUI thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "halvern/ui/fleet/dns_sd.h"
#include "halvern/ui/fleet/fleet_snapshot_source.h"

class QTcpServer;
class QTcpSocket;

namespace halvern_platform {
class Clock;
}

namespace halvern_ui {

struct FleetPeer {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(float friction MEMBER friction)
  Q_PROPERTY(float cpuPercent MEMBER cpuPercent)
  Q_PROPERTY(qint64 entityCount MEMBER entityCount)
  Q_PROPERTY(qint64 unsignedCount MEMBER unsignedCount)
  Q_PROPERTY(qint64 lastSeen MEMBER lastSeen)
  Q_PROPERTY(bool isLocal MEMBER isLocal)

 public:
  static constexpr std::int64_t kStaleAfterMillis = 30'000;

  QString id{};
  QString name{};
  float friction = 0;
  float cpuPercent = 0;
  qint64 entityCount = 0;
  qint64 unsignedCount = 0;
  qint64 lastSeen = 0;  // Unix ms
  bool isLocal = false;

  // Strictly more than 30 s since lastSeen; never for the local peer.
  [[nodiscard]] bool isStale(std::int64_t nowMillis) const {
    return !isLocal && nowMillis - lastSeen > kStaleAfterMillis;
  }
  friend bool operator==(const FleetPeer&, const FleetPeer&) = default;
};

class FleetService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<halvern_ui::FleetPeer> peers READ peers NOTIFY peersChanged)
  Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)

 public:
  static constexpr std::chrono::milliseconds kPollInterval{5000};
  static constexpr std::chrono::milliseconds kIncomingTimeout{5000};
  static constexpr int kMaxIncoming = 16;

  // clock must outlive the service.
  explicit FleetService(std::unique_ptr<DnsSdBackend> backend, QObject* parent = nullptr);
  FleetService(std::unique_ptr<DnsSdBackend> backend, const halvern_platform::Clock& clock,
               QObject* parent = nullptr);
  ~FleetService() override;

  [[nodiscard]] const QList<FleetPeer>& peers() const { return peers_; }
  [[nodiscard]] bool isEnabled() const { return enabled_; }

  // Listens, advertises, browses and starts the poll (first poll one interval later);
  // nothing while a listener exists. After a failed listen the browser and timer keep
  // running and a new start only retries the listener.
  void start(AppState* state);
  void start(std::shared_ptr<FleetSnapshotSource> source);
  // Closes everything and empties the peers.
  void stop();

  // One poll, as the timer runs it.
  void pollPeers();
  // The port the listener is on, 0 without one.
  [[nodiscard]] quint16 serverPort() const;
  [[nodiscard]] bool pollTimerActive() const { return pollTimer_ != nullptr && pollTimer_->isActive(); }
  [[nodiscard]] int pollIntervalMillis() const { return pollTimer_ ? pollTimer_->interval() : 0; }
  [[nodiscard]] int activeConnectionCount() const { return static_cast<int>(active_.size()); }
  [[nodiscard]] int incomingConnectionCount() const { return incomingCount_; }
  // Shorter waits for tests.
  void setIncomingTimeout(std::chrono::milliseconds timeout) { incomingTimeout_ = timeout; }
  void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

 Q_SIGNALS:
  void peersChanged();
  void isEnabledChanged();

 private:
  struct Poll {
    std::uint64_t attempt = 0;
    int resolveId = -1;
    QPointer<QTcpSocket> socket;
    QByteArray received;
  };

  void startListening();
  void updatePeers(const std::vector<DnsSdEntry>& entries);
  void handleIncoming(QTcpSocket* socket);
  void acceptIncoming();
  void connectPoll(const QString& id, std::uint64_t attempt, const DnsSdAddress& address);
  void finishPoll(const QString& id, std::uint64_t attempt);
  void cancelPoll(Poll& poll);
  void syncLocalPeerMetrics(FleetPeer& peer);
  void setEnabled(bool enabled);
  [[nodiscard]] QByteArray replyBody();
  [[nodiscard]] std::int64_t nowMillis() const;

  std::unique_ptr<DnsSdBackend> backend_;
  const halvern_platform::Clock& clock_;
  std::shared_ptr<FleetSnapshotSource> source_;
  QPointer<QTcpServer> server_;
  // Present exactly while browsing: the poll and the browser run together.
  QPointer<QTimer> pollTimer_;
  bool enabled_ = false;
  // Bumped by every start and stop: work queued for an earlier run finds it changed.
  std::uint64_t generation_ = 0;
  std::uint64_t nextAttempt_ = 0;
  QList<FleetPeer> peers_;
  // The latest browse results, and every entry of them per name, IPv4 first.
  std::vector<DnsSdEntry> browsed_;
  QHash<QString, std::vector<DnsSdEntry>> discovered_;
  QHash<QString, Poll> active_;
  int incomingCount_ = 0;
  std::chrono::milliseconds incomingTimeout_ = kIncomingTimeout;
  std::chrono::milliseconds pollInterval_ = kPollInterval;
  std::optional<std::uint64_t> cachedSequence_;
  QByteArray cachedBody_;
};

}  // namespace halvern_ui

Q_DECLARE_METATYPE(halvern_ui::FleetPeer)
