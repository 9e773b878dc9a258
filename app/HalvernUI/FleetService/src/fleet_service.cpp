/*
 * Shares this machine's snapshot with hosts on the local network and collects the snapshots of
 * theirs. start() opens a listener, publishes its port and begins browsing and polling;
 * updatePeers() turns each browse list into peers_, and pollPeers() leads every remote peer
 * through resolve, connectPoll() and finishPoll(), which applies the reply. Polls in flight sit in
 * active_ under the peer's id with an attempt number, and a late callback whose number no longer
 * matches is ignored. On the serving side acceptIncoming() admits connections and handleIncoming()
 * writes one reply, with the body cached by sequence. stop() undoes all of this, and start() may
 * follow again.
 */
#include "halvern/ui/fleet/fleet_service.h"

#include <QJsonDocument>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "halvern/platform/clock.h"
#include "halvern/ui/fleet/fleet_wire.h"

namespace halvern_ui {

namespace {

QList<QNetworkAddressEntry> hostAddressEntries() {
  QList<QNetworkAddressEntry> entries;
  for (const auto& interface : QNetworkInterface::allInterfaces()) entries += interface.addressEntries();
  return entries;
}

// Fail closed: what is no JSON object after the filter goes out as {}.
QByteArray objectOrEmpty(QByteArray body) {
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return QByteArrayLiteral("{}");
  return body;
}

}  // namespace

FleetService::FleetService(std::unique_ptr<DnsSdBackend> backend, QObject* parent)
    : FleetService(std::move(backend), halvern_platform::system_clock(), parent) {}

FleetService::FleetService(std::unique_ptr<DnsSdBackend> backend, const halvern_platform::Clock& clock,
                           QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(clock) {
  // Lets a FleetPeer travel in a QVariant and through queued signals.
  qRegisterMetaType<FleetPeer>();
}

FleetService::~FleetService() { stop(); }

std::int64_t FleetService::nowMillis() const {
  return static_cast<std::int64_t>(halvern_platform::unix_millis(clock_));
}

quint16 FleetService::serverPort() const { return server_ ? server_->serverPort() : 0; }

void FleetService::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Q_EMIT isEnabledChanged();
}

void FleetService::start(AppState* state) { start(std::make_shared<AppStateFleetSource>(state)); }

// Does nothing while a listener exists, and then keeps the earlier source too. After a failed
// listen, a second call tries the listener again without starting another browse or timer.
void FleetService::start(std::shared_ptr<FleetSnapshotSource> source) {
  if (server_) return;
  source_ = std::move(source);
  startListening();
  // Browsing and polling start together (and stay when only the listener failed).
  if (!pollTimer_) {
    QPointer<FleetService> self(this);
    backend_->browse([self](const std::vector<DnsSdEntry>& entries) {
      if (self) self->updatePeers(entries);
    });
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(pollInterval_);
    connect(pollTimer_, &QTimer::timeout, this, &FleetService::pollPeers);
    pollTimer_->start();
  }
}

void FleetService::startListening() {
  auto* server = new QTcpServer(this);
  // Port 0 lets the system choose a free port; peers learn the number from the published service.
  if (!server->listen(QHostAddress::Any, 0)) {
    delete server;
    return;
  }
  // Set only after listen() succeeded, so a null server_ means not listening and start() can try
  // again.
  server_ = server;
  server->setMaxPendingConnections(kMaxIncoming);
  connect(server, &QTcpServer::newConnection, this, &FleetService::acceptIncoming);
  QPointer<FleetService> self(this);
  backend_->publish(server->serverPort(), [self] {
    // Which peer is this machine follows the established name.
    if (self) self->updatePeers(self->browsed_);
  });
  // Ready once listening: turned on after this call returns, as the screen expects.
  const auto generation = ++generation_;
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        if (generation == generation_ && server_) setEnabled(true);
      },
      Qt::QueuedConnection);
}

void FleetService::stop() {
  ++generation_;
  setEnabled(false);
  if (server_) {
    backend_->withdraw();
    // Its accepted sockets are its children: silenced first, so that their closing
    // answers nothing.
    for (auto* socket : server_->findChildren<QTcpSocket*>()) {
      // Closing a socket emits signals that would otherwise run the handlers from acceptIncoming()
      // and handle the connection as if a request had come.
      socket->disconnect();
      socket->abort();
    }
    delete server_.data();
  }
  // The silenced sockets never counted themselves down, so the count is set back here.
  incomingCount_ = 0;
  if (pollTimer_) {
    backend_->stopBrowsing();
    delete pollTimer_.data();
  }
  // Needed before the entries go: dropping them alone would leave resolves running in the backend
  // and sockets open.
  for (auto& poll : active_) cancelPoll(poll);
  active_.clear();
  const bool hadPeers = !peers_.isEmpty();
  peers_.clear();
  discovered_.clear();
  browsed_.clear();
  cachedSequence_.reset();
  cachedBody_.clear();
  // Emitted last, so that a listener sees the service fully stopped.
  if (hadPeers) Q_EMIT peersChanged();
}

// ---- Serving ----

void FleetService::acceptIncoming() {
  QTcpServer* server = server_;
  if (!server) return;
  // Read anew for each batch of connections, so a changed network takes effect without a restart.
  const auto entries = hostAddressEntries();
  while (auto* socket = server->nextPendingConnection()) {
    // Refused before anything is read: connections beyond the limit, and senders outside the local
    // networks. They never enter incomingCount_.
    if (incomingCount_ >= kMaxIncoming || !fleetSourceAllowed(socket->peerAddress(), entries)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++incomingCount_;
    auto done = std::make_shared<bool>(false);
    auto* timeout = new QTimer(socket);
    // Ends the wait for a request, whichever comes first: data, a close, an error or the timeout.
    // The shared flag lets only the first through, which also covers the signals that abort() and
    // the reply itself set off.
    auto finish = [this, socket, done, timeout](bool answer) {
      if (*done) return;
      *done = true;
      // The count covers connections still waiting for their request, not those whose reply is
      // draining.
      --incomingCount_;
      if (answer) {
        handleIncoming(socket);
      } else {
        socket->abort();
      }
      // An already closed socket has emitted disconnected() before the connection below could be
      // made, so it is scheduled for deletion here.
      if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
      }
      // The reply drains before the socket closes; a client that never reads it is
      // cut off all the same.
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      disconnect(timeout, nullptr, nullptr, nullptr);
      connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
      // The timer runs a second time, now for the reply, so a connection lasts about twice
      // incomingTimeout_ at the longest.
      timeout->start(incomingTimeout_);
    };
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [finish] { finish(false); });
    timeout->start(incomingTimeout_);
    connect(socket, &QTcpSocket::readyRead, socket, [socket, finish] {
      // The request is not read: its first bytes are dropped and answered.
      (void)socket->read(static_cast<qint64>(kFleetRequestLimit));
      finish(true);
    });
    // A close or an error takes the answering path as well; handleIncoming() looks at the socket's
    // state and writes only if it is still connected.
    connect(socket, &QTcpSocket::disconnected, socket, [finish] { finish(true); });
    connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(true); });
  }
}

// Returns the cached body while the sequence stays the same. Without a sequence the cache never
// matches, so the body is built for each request.
QByteArray FleetService::replyBody() {
  // Read before the body: should the snapshot advance in between, the newer body is filed under
  // the older number and merely built once more next time. The other order could keep an old body
  // under a new number.
  auto sequence = source_->sequence();
  if (sequence && cachedSequence_ == sequence) return cachedBody_;
  cachedBody_ = objectOrEmpty(source_->body());
  cachedSequence_ = sequence;
  return cachedBody_;
}

void FleetService::handleIncoming(QTcpSocket* socket) {
  if (!source_ || !source_->available() || socket->state() != QAbstractSocket::ConnectedState) {
    socket->abort();
    return;
  }
  socket->write(buildFleetReply(replyBody()));
  // Closes once the reply is written.
  socket->disconnectFromHost();
}

// ---- Browsing ----

void FleetService::updatePeers(const std::vector<DnsSdEntry>& entries) {
  // The publish callback passes browsed_ itself, which needs no copy.
  if (&entries != &browsed_) browsed_ = entries;
  const QString localName = backend_->registeredName();
  QHash<QString, std::vector<DnsSdEntry>> discovered;
  // Keeps the names in the order they were first seen, since a QHash has no fixed order. Entries
  // with the same name, from several interfaces or protocols, become one peer.
  QList<QString> order;
  for (const auto& entry : entries) {
    auto& list = discovered[entry.name];
    if (list.empty()) order.append(entry.name);
    list.push_back(entry);
  }
  QList<FleetPeer> next;
  for (const auto& name : order) {
    auto& list = discovered[name];
    // Brings the IPv4 entries (protocol 0) to the front, because pollPeers() resolves only the
    // first one: protocols 1, 0, 1 become 0, 1, 1. The stable sort keeps the browse order within
    // each group.
    std::stable_sort(list.begin(), list.end(),
                     [](const DnsSdEntry& a, const DnsSdEntry& b) { return (a.protocol != 0) < (b.protocol != 0); });
    const bool local = !localName.isEmpty() && name == localName;
    FleetPeer peer;
    const auto existing = std::find_if(peers_.begin(), peers_.end(), [&](const FleetPeer& p) { return p.id == name; });
    if (existing != peers_.end()) {
      // A known peer keeps the figures of its last poll; only a new name starts with blank ones.
      peer = *existing;
    } else {
      peer.id = name;
      peer.name = name;
      peer.lastSeen = nowMillis();
    }
    peer.isLocal = local;
    if (local) syncLocalPeerMetrics(peer);
    next.append(peer);
  }
  // Cancels the polls of peers that vanished, and of one that has turned out to be this machine,
  // whose figures come from the source instead.
  for (auto it = active_.begin(); it != active_.end();) {
    if (!discovered.contains(it.key()) || next.end() != std::find_if(next.begin(), next.end(), [&](const FleetPeer& p) {
          return p.id == it.key() && p.isLocal;
        })) {
      cancelPoll(it.value());
      it = active_.erase(it);
    } else {
      ++it;
    }
  }
  discovered_ = std::move(discovered);
  std::stable_sort(next.begin(), next.end(), [](const FleetPeer& a, const FleetPeer& b) {
    return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
  });
  if (next != peers_) {
    peers_ = std::move(next);
    Q_EMIT peersChanged();
  }
}

void FleetService::syncLocalPeerMetrics(FleetPeer& peer) {
  if (!source_ || !source_->available()) return;
  const auto figures = source_->localFigures();
  peer.cpuPercent = figures.cpuPercent;
  peer.entityCount = figures.entityCount;
  peer.friction = figures.friction;
  peer.unsignedCount = figures.unsignedCount;
  peer.lastSeen = nowMillis();
}

// ---- Polling ----

void FleetService::pollPeers() {
  bool changed = false;
  for (auto& peer : peers_) {
    if (!peer.isLocal) continue;
    const auto before = peer;
    syncLocalPeerMetrics(peer);
    changed = changed || before != peer;
  }
  if (changed) Q_EMIT peersChanged();
  for (const auto& peer : std::as_const(peers_)) {
    if (peer.isLocal) continue;
    const auto found = discovered_.constFind(peer.id);
    if (found == discovered_.cend() || found->empty()) continue;
    // An earlier poll still in flight is replaced without a report.
    if (auto old = active_.find(peer.id); old != active_.end()) cancelPoll(old.value());
    Poll& poll = active_[peer.id];
    poll = Poll{};
    // Tells this poll from earlier ones for the same peer: if attempt 7 was replaced by 8, a late
    // answer carrying 7 finds 8 in active_ and is dropped.
    poll.attempt = ++nextAttempt_;
    const auto id = peer.id;
    const auto attempt = poll.attempt;
    QPointer<FleetService> self(this);
    const int resolveId = backend_->resolve(found->front(), [self, id, attempt](std::optional<DnsSdAddress> address) {
      if (!self) return;
      const auto current = self->active_.find(id);
      if (current == self->active_.end() || current->attempt != attempt) return;
      // This resolve is over, so a later cancelPoll() must not cancel its id.
      current->resolveId = -1;
      if (!address) {
        self->active_.erase(current);
        return;
      }
      self->connectPoll(id, attempt, *address);
    });
    // The backend may have answered at once.
    if (auto current = active_.find(id); current != active_.end() && current->attempt == attempt &&
                                         !current->socket) {
      // Stored only while the answer is outstanding. Had the backend answered inside resolve(),
      // the entry would be gone or have a socket, and the id would already be spent.
      current->resolveId = resolveId;
    }
  }
}

// Sends the request once connected and collects the reply until the server closes, an error comes
// or the limit is reached. The entry for id must exist, as the resolve callback has checked.
void FleetService::connectPoll(const QString& id, std::uint64_t attempt, const DnsSdAddress& address) {
  auto* socket = new QTcpSocket(this);
  active_[id].socket = socket;
  connect(socket, &QTcpSocket::connected, socket,
          [socket] { socket->write(kFleetRequest.data(), static_cast<qint64>(kFleetRequest.size())); });
  connect(socket, &QTcpSocket::readyRead, socket, [this, socket, id, attempt] {
    const auto current = active_.find(id);
    if (current == active_.end() || current->attempt != attempt) return;
    // Never reads past the limit: with 1,048,000 bytes received, at most 576 more are taken, and
    // the full buffer then ends the poll.
    const auto room = static_cast<qint64>(kFleetReplyLimit) - current->received.size();
    current->received += socket->read(room);
    if (current->received.size() >= static_cast<qint64>(kFleetReplyLimit)) finishPoll(id, attempt);
  });
  // The normal end of a reply, as the server closes after writing it. An error ends the poll in
  // the same way with whatever has arrived.
  connect(socket, &QTcpSocket::disconnected, socket, [this, id, attempt] { finishPoll(id, attempt); });
  connect(socket, &QTcpSocket::errorOccurred, socket, [this, id, attempt] { finishPoll(id, attempt); });
  socket->connectToHost(address.address, address.port);
}

// Takes the poll out of active_ before touching the socket, so any further signal for it finds no
// entry and returns.
void FleetService::finishPoll(const QString& id, std::uint64_t attempt) {
  const auto current = active_.find(id);
  if (current == active_.end() || current->attempt != attempt) return;
  Poll poll = std::move(current.value());
  active_.erase(current);
  if (poll.socket) {
    auto* socket = poll.socket.data();
    // What the socket still holds belongs to the reply, within the bound.
    const auto room = static_cast<qint64>(kFleetReplyLimit) - poll.received.size();
    if (room > 0) poll.received += socket->read(room);
    socket->disconnect(this);
    QObject::disconnect(socket, nullptr, socket, nullptr);
    socket->abort();
    socket->deleteLater();
  }
  const auto body = fleetReplyBody(poll.received);
  // A reply without a usable body changes nothing: the peer keeps its earlier figures and its old
  // lastSeen.
  if (!body) return;
  // Looked up by id again, because a browse update during the poll may have removed the peer or
  // marked it as local.
  const auto peer = std::find_if(peers_.begin(), peers_.end(), [&](const FleetPeer& p) { return p.id == id; });
  if (peer == peers_.end() || peer->isLocal) return;
  if (applyRemoteSnapshot(*peer, *body, nowMillis())) Q_EMIT peersChanged();
}

// Stops a poll at whichever stage it has reached, resolving or connected. The entry stays in
// active_; callers erase or overwrite it.
void FleetService::cancelPoll(Poll& poll) {
  if (poll.resolveId >= 0) backend_->cancelResolve(poll.resolveId);
  poll.resolveId = -1;
  if (auto* socket = poll.socket.data()) {
    // Cut before abort(), whose disconnected signal would otherwise enter finishPoll() and apply a
    // partial reply.
    QObject::disconnect(socket, nullptr, socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  poll.socket = nullptr;
}

}  // namespace halvern_ui
