/*
 * Feeds the Fleet screen: the service's peers go into a list model that keeps one computed
 * presentation per peer, and the view model decides when. A peersChanged signal that passes the
 * gate leads to takePeers, which hands the service's list and the current time to setPeers; that
 * edits rows in place, so views keep their delegates and indexes. redraw passes the same gate but
 * only re-evaluates the held peers at a new time. peers_ and rows_ run in parallel, so each
 * insertion, move and removal must touch both.
 */
#include "halvern/ui/fleetview/fleet_view_model.h"

#include <algorithm>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/fleet/avahi_dns_sd.h"

namespace halvern_ui {

namespace {

// One process-wide value, read only in the FleetViewModel constructor: setting it affects models
// built afterwards, not those that exist.
FleetViewModel::Environment& environment() {
  static FleetViewModel::Environment value;
  return value;
}

int nextSerial() {
  static int serial = 0;
  return ++serial;
}

// Returns -1 when the id is not found at or after from. setPeers passes its current row as from,
// so rows already placed are skipped and a hit is never above that row.
int findId(const QList<FleetPeer>& peers, const QString& id, int from) {
  for (int i = from; i < peers.size(); ++i) {
    if (peers[i].id == id) return i;
  }
  return -1;
}

}  // namespace

// A flat list: a valid parent is a row, and rows have no children.
int PeerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(peers_.size());
}

QVariant PeerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= peers_.size()) return {};
  const FleetPeer& peer = peers_[index.row()];
  const PeerRowPresentation& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole: return peer.id;
    case NameRole: return peer.name;
    case IsLocalRole: return peer.isLocal;
    case StaleRole: return row.stale;
    // A string_view carries no promise of a terminating zero, so the length is passed along.
    case IconRole: return QString::fromLatin1(row.icon.data(), static_cast<qsizetype>(row.icon.size()));
    case IconToneRole: return static_cast<int>(row.iconTone);
    case RowOpacityRole: return row.opacity;
    case BackgroundToneRole: return static_cast<int>(row.background.colour);
    case BackgroundOpacityRole: return row.background.opacity;
    // The value roles carry the peer's unrounded number beside the rounded text: a friction of
    // 74.6 gives 74.6 here and "75" in FrictionTextRole.
    case CpuValueRole: return static_cast<double>(peer.cpuPercent);
    case CpuTextRole: return row.cpuText;
    case FrictionValueRole: return static_cast<double>(peer.friction);
    case FrictionTextRole: return row.frictionText;
    case FrictionToneRole: return static_cast<int>(row.frictionTone);
    case EntitiesValueRole: return static_cast<double>(peer.entityCount);
    case EntitiesTextRole: return row.entitiesText;
    case UnsignedValueRole: return static_cast<double>(peer.unsignedCount);
    case UnsignedTextRole: return row.unsignedText;
    case ShowsShieldRole: return row.showsShield;
    case UnsignedToneRole: return static_cast<int>(row.unsignedTone);
    case UnsignedHelpRole: return row.unsignedHelp;
    case StaleHelpRole: return row.staleHelp;
    case LastSeenTextRole: return row.lastSeenText;
    case LastSeenToneRole: return static_cast<int>(row.lastSeenTone);
    default: return {};
  }
}

QHash<int, QByteArray> PeerListModel::roleNames() const {
  // QML reaches a role only by the name given here, so a new role needs an entry both here and in
  // data().
  return {{IdRole, "peerId"},
          {NameRole, "name"},
          {IsLocalRole, "isLocal"},
          {StaleRole, "stale"},
          {IconRole, "icon"},
          {IconToneRole, "iconTone"},
          {RowOpacityRole, "rowOpacity"},
          {BackgroundToneRole, "backgroundTone"},
          {BackgroundOpacityRole, "backgroundOpacity"},
          {CpuValueRole, "cpuValue"},
          {CpuTextRole, "cpuText"},
          {FrictionValueRole, "frictionValue"},
          {FrictionTextRole, "frictionText"},
          {FrictionToneRole, "frictionTone"},
          {EntitiesValueRole, "entitiesValue"},
          {EntitiesTextRole, "entitiesText"},
          {UnsignedValueRole, "unsignedValue"},
          {UnsignedTextRole, "unsignedText"},
          {ShowsShieldRole, "showsShield"},
          {UnsignedToneRole, "unsignedTone"},
          {UnsignedHelpRole, "unsignedHelp"},
          {StaleHelpRole, "staleHelp"},
          {LastSeenTextRole, "lastSeenText"},
          {LastSeenToneRole, "lastSeenTone"}};
}

void PeerListModel::setPeers(const QList<FleetPeer>& peers, std::int64_t nowMillis) {
  now_ = nowMillis;
  // Rows whose peer is gone leave first, from the end.
  for (int i = static_cast<int>(peers_.size()) - 1; i >= 0; --i) {
    if (findId(peers, peers_[i].id, 0) >= 0) continue;
    // The begin and end calls must enclose the change with the exact row, as Qt adjusts persistent
    // indexes from them. Going from the end keeps the lower row numbers valid.
    beginRemoveRows({}, i, i);
    peers_.removeAt(i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }
  // Then row by row into the new order: kept rows move up, new ones come in.
  for (int i = 0; i < peers.size(); ++i) {
    // Taken afresh in each pass, since an insertion into rows_ may invalidate iterators.
    const auto row = rows_.begin() + i;
    const int at = findId(peers_, peers[i].id, i);
    if (at < 0) {
      beginInsertRows({}, i, i);
      peers_.insert(i, peers[i]);
      rows_.insert(row, peerRowPresentation(peers[i], now_));
      endInsertRows();
      continue;
    }
    // Here at is greater than i, so the move is upwards and i is both the destination Qt expects
    // and the final row. Qt rejects a move of a row onto itself, hence the test.
    if (at != i) {
      beginMoveRows({}, at, at, {}, i);
      peers_.move(at, i);
      // Does to rows_ what move did to peers_: with i = 0 and at = 2, rows a, b, c become c, a, b.
      std::rotate(row, rows_.begin() + at, rows_.begin() + at + 1);
      endMoveRows();
    }
    // Only a row that reads differently tells its view.
    const bool same = peers_[i] == peers[i];
    // The comparison above has to come before this assignment. Both halves of the test below
    // count: friction going from 74.6 to 74.7 leaves the text alone but changes FrictionValueRole,
    // while an unchanged peer can still read differently because time has passed.
    peers_[i] = peers[i];
    auto presented = peerRowPresentation(peers_[i], now_);
    if (same && presented == *row) continue;
    *row = std::move(presented);
    Q_EMIT dataChanged(index(i), index(i));
  }
}

void PeerListModel::setNow(std::int64_t nowMillis) {
  now_ = nowMillis;
  for (int i = 0; i < peers_.size(); ++i) rows_[static_cast<std::size_t>(i)] = peerRowPresentation(peers_[i], now_);
  // An empty list has no last row to name. The roles listed are the ones that depend on time; a
  // new time-dependent text must be added to them or views will keep the old one.
  if (!peers_.isEmpty()) {
    Q_EMIT dataChanged(index(0), index(static_cast<int>(peers_.size()) - 1),
                       {StaleRole, RowOpacityRole, StaleHelpRole, LastSeenTextRole, LastSeenToneRole});
  }
}

// The service and nowMillis() use the same clock, so a peer's age is measured on one time line.
// Without a backend in the environment, discovery runs over AvahiDnsSd.
FleetViewModel::FleetViewModel(QObject* parent)
    : QObject(parent),
      clock_(environment().clock != nullptr ? *environment().clock : halvern_platform::system_clock()),
      service_(std::make_unique<FleetService>(
          environment().backend ? environment().backend() : std::make_unique<AvahiDnsSd>(), clock_)),
      serial_(nextSerial()) {
  connect(service_.get(), &FleetService::isEnabledChanged, this, &FleetViewModel::isEnabledChanged);
  // The enabled state is forwarded directly, but peers wait for the gate, so a resting screen does
  // no list work.
  connect(service_.get(), &FleetService::peersChanged, this, [this] {
    if (gate_.pass()) takePeers();
  });
}

void FleetViewModel::takePeers() {
  const int before = peers_.rowCount();
  peers_.setPeers(service_->peers(), nowMillis());
  // Signals only a changed number: one peer replaced by another alters rows but not the count.
  if (peers_.rowCount() != before) Q_EMIT peerCountChanged();
}

void FleetViewModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] { takePeers(); });
}

// Leaving the screen ends discovery and closes every connection of its service.
FleetViewModel::~FleetViewModel() {
  // Stopped while still connected and with peers_ alive, so whatever this emits can still be
  // handled.
  service_->stop();
  // The service outlives the peer list among the members: nothing of it reaches us now.
  service_->disconnect(this);
}

QObject* FleetViewModel::appStateObject() const { return state_.data(); }

void FleetViewModel::setAppStateObject(QObject* state) {
  // An object of another type casts to null and so clears the state, just as null does.
  auto* typed = qobject_cast<AppState*>(state);
  if (typed == state_) return;
  state_ = typed;
  Q_EMIT appStateChanged();
}

void FleetViewModel::capsuleClicked() {
  // The service counts as enabled only once its listener is ready, so a press during start-up
  // calls start again instead of stopping.
  if (service_->isEnabled()) {
    service_->stop();
  } else {
    service_->start(state_.data());
  }
}

void FleetViewModel::enableClicked() { service_->start(state_.data()); }

void FleetViewModel::redraw() {
  if (gate_.pass()) peers_.setNow(nowMillis());
}

// Replaces the whole environment; passing {} brings back the system clock and the Avahi backend.
void FleetViewModel::setEnvironment(Environment value) { environment() = std::move(value); }

std::int64_t FleetViewModel::nowMillis() const {
  return static_cast<std::int64_t>(halvern_platform::unix_millis(clock_));
}

}  // namespace halvern_ui
