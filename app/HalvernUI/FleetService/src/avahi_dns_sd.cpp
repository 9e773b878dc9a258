/*
 * Publishes, browses and resolves the fleet service through Avahi, with Qt's event loop driving
 * the Avahi client. The free functions at the top implement Avahi's poll table with socket
 * notifiers and timers, and AvahiQtPoll hands that table to the client. publish() and browse()
 * store what is wanted and act at once only while the client runs; otherwise clientChanged() acts
 * on it when the client reaches the running state, also after a daemon restart. Browse events
 * gather in entries_ and go out as a whole list, while each resolve waits in pending_ until it is
 * answered, cancelled or failed. Callbacks put off to a later turn check alive_, so none reaches a
 * destroyed object.
 */
#include "halvern/ui/fleet/avahi_dns_sd.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "halvern/ui/fleet/fleet_wire.h"

// Avahi's watch and timeout records are ours to define.
struct AvahiWatch {
  int fd = -1;
  AvahiWatchEvent events{};
  // The event of the latest notification, kept because Avahi asks for it through watchEvents().
  AvahiWatchEvent happened{};
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  QSocketNotifier* in = nullptr;
  QSocketNotifier* out = nullptr;
};

// One Avahi timer. The record and its QTimer are made in timeoutNew() and go in timeoutFree(),
// whether or not the timer ever fired.
struct AvahiTimeout {
  QTimer* timer = nullptr;
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
};

namespace halvern_ui {

namespace {

void fire(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->happened = event;
  // The callback may free the watch: nothing touches it afterwards.
  watch->callback(watch, watch->fd, event, watch->userdata);
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
  watch->events = events;
  watch->in->setEnabled((events & AVAHI_WATCH_IN) != 0);
  watch->out->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata) {
  auto* watch = new AvahiWatch{.fd = fd, .events = events, .happened = {}, .callback = callback, .userdata = userdata};
  // Both notifiers exist from the start, whatever events asks for, so that watchUpdate() only has
  // to switch them. They start out enabled, which is why watchUpdate() runs before this function
  // returns.
  watch->in = new QSocketNotifier(fd, QSocketNotifier::Read);
  watch->out = new QSocketNotifier(fd, QSocketNotifier::Write);
  QObject::connect(watch->in, &QSocketNotifier::activated, [watch] { fire(watch, AVAHI_WATCH_IN); });
  QObject::connect(watch->out, &QSocketNotifier::activated, [watch] { fire(watch, AVAHI_WATCH_OUT); });
  watchUpdate(watch, events);
  return watch;
}

AvahiWatchEvent watchEvents(AvahiWatch* watch) { return watch->happened; }

void watchFree(AvahiWatch* watch) {
  // Freed from inside its own notification at times: the notifiers go later.
  for (auto* notifier : {watch->in, watch->out}) {
    notifier->setEnabled(false);
    // The lambdas hold the raw watch pointer, so they are cut off before the watch is deleted
    // below; the notifiers themselves live on until the event loop deletes them.
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    notifier->deleteLater();
  }
  delete watch;
}

// Arms, moves or, with a null time, stops the timer.
void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) {
  if (when == nullptr) {
    timeout->timer->stop();
    return;
  }
  // avahi_age: microseconds since when, negative while it lies ahead.
  const auto ahead = -avahi_age(when);
  // Microseconds become milliseconds: a time 1,500,000 microseconds ahead starts a 1500 ms timer.
  // A time already past gives 0 and fires in the next turn of the loop; the upper bound of one day
  // keeps the value within an int.
  timeout->timer->start(static_cast<int>(std::clamp<AvahiUsec>(ahead / 1000, 0, 24 * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto* timeout = new AvahiTimeout{.timer = new QTimer, .callback = callback, .userdata = userdata};
  // An Avahi timeout fires once and is armed again through timeoutUpdate(); a repeating QTimer
  // would call back unasked.
  timeout->timer->setSingleShot(true);
  QObject::connect(timeout->timer, &QTimer::timeout, [timeout] { timeout->callback(timeout, timeout->userdata); });
  timeoutUpdate(timeout, when);
  return timeout;
}

void timeoutFree(AvahiTimeout* timeout) {
  timeout->timer->stop();
  QObject::disconnect(timeout->timer, nullptr, nullptr, nullptr);
  // Avahi may free a timeout from within its own callback, while the QTimer is still emitting, so
  // the timer is deleted later and only the record goes at once.
  timeout->timer->deleteLater();
  delete timeout;
}

QString fromAvahi(const char* text) { return text == nullptr ? QString() : QString::fromUtf8(text); }

}  // namespace

// Fills the table through which Avahi creates and changes its watches and timeouts. The table sits
// on the heap and must outlive the client, which calls back into it even while being freed.
AvahiQtPoll::AvahiQtPoll() : poll_(std::make_unique<AvahiPoll>()) {
  poll_->userdata = this;
  poll_->watch_new = watchNew;
  poll_->watch_update = watchUpdate;
  poll_->watch_get_events = watchEvents;
  poll_->watch_free = watchFree;
  poll_->timeout_new = timeoutNew;
  poll_->timeout_update = timeoutUpdate;
  poll_->timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;

const AvahiPoll* AvahiQtPoll::poll() const { return poll_.get(); }

// One resolve in progress. Its address is the userdata of the Avahi resolver, so the record stays
// in one place on the heap while pending_ owns it. The resolver is null when none could be
// started.
struct AvahiDnsSd::Pending {
  AvahiDnsSd* owner = nullptr;
  int id = 0;
  AvahiServiceResolver* resolver = nullptr;
  std::function<void(std::optional<DnsSdAddress>)> done;
};

namespace {

// Ends a resolve with its first event, found or failed. Without an address, or with one that
// QHostAddress cannot parse, the caller gets nullopt.
void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
              const char*, const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
              AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
  auto* pending = static_cast<AvahiDnsSd::Pending*>(userdata);
  std::optional<DnsSdAddress> out;
  if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, address);
    QHostAddress host(QString::fromLatin1(text));
    // A link-local IPv6 address is reachable through the interface it was seen on.
    if (host.protocol() == QAbstractSocket::IPv6Protocol && host.isLinkLocal()) host.setScopeId(QString::number(interface));
    if (!host.isNull()) out = DnsSdAddress{host, port};
  }
  // The callback is moved out first because cancelResolve() destroys pending. It runs last, when
  // the id is already forgotten, so it may start or cancel other resolves.
  auto done = std::move(pending->done);
  pending->owner->cancelResolve(pending->id);  // frees the resolver and pending
  (void)resolver;
  if (done) done(out);
}

}  // namespace

AvahiDnsSd::AvahiDnsSd() { connectClient(); }

// The order matters: alive_ goes false first so that queued answers do nothing, then the resolvers
// are freed, since freeing the client would free them as well and leave pending_ with dangling
// pointers. The client goes before the members are destroyed, while poll_ still serves it.
AvahiDnsSd::~AvahiDnsSd() {
  *alive_ = false;
  for (auto& [id, pending] : pending_) {
    if (pending->resolver != nullptr) avahi_service_resolver_free(pending->resolver);
  }
  pending_.clear();
  // Frees the group and browser with it.
  if (client_ != nullptr) avahi_client_free(client_);
}

void AvahiDnsSd::connectClient() {
  int error = 0;
  // NO_FAIL: without a daemon the client waits for one instead of failing.
  client_ = avahi_client_new(
      poll_.poll(), AVAHI_CLIENT_NO_FAIL,
      [](AvahiClient* client, AvahiClientState state, void* self) {
        clientChanged(client, static_cast<int>(state), self);
      },
      this, &error);
}

void AvahiDnsSd::clientChanged(AvahiClient* client, int state, void* selfPointer) {
  auto* self = static_cast<AvahiDnsSd*>(selfPointer);
  switch (static_cast<AvahiClientState>(state)) {
    case AVAHI_CLIENT_S_RUNNING:
      // Avahi may report a state from inside avahi_client_new(), before connectClient() has stored
      // the result; registerService() and startBrowser() need the pointer already.
      self->client_ = client;
      self->running_ = true;
      // Takes up what was asked for while the client was not running. The browser is started only
      // if none exists, because it survives a change of host name.
      if (self->publishing_) self->registerService();
      if (self->results_ && self->browser_ == nullptr) self->startBrowser();
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host name changes: our records come back once the server runs again.
      self->running_ = false;
      self->setRegistered({});
      // The reset empties the group but keeps it, so that registerService() finds it empty and
      // fills it again at the next running state.
      if (self->group_ != nullptr) avahi_entry_group_reset(self->group_);
      break;
    case AVAHI_CLIENT_FAILURE: {
      self->running_ = false;
      self->setRegistered({});
      // The group and the browser belong to the failed client and are freed with it. Dropping the
      // pointers makes the next running state create new ones; publishing_ and results_ stay set
      // for that purpose.
      self->group_ = nullptr;
      self->browser_ = nullptr;
      // Listeners learn that the known services are gone through one empty list, and hear nothing
      // if there were none.
      if (!self->entries_.empty()) {
        self->entries_.clear();
        self->deliver();
      }
      // Must come before the client is freed, as it frees each resolver on its own.
      self->failPendingLater();
      // The daemon went away: a new client waits for the next one.
      if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
        avahi_client_free(client);
        self->client_ = nullptr;
        self->connectClient();
      }
      break;
    }
    case AVAHI_CLIENT_CONNECTING:
      self->running_ = false;
      break;
  }
}

// Frees all open resolvers and answers each caller with nullopt in a later turn. The callbacks are
// gathered first and pending_ is emptied, so a callback that starts a new resolve does not meet a
// half-walked map.
void AvahiDnsSd::failPendingLater() {
  std::vector<std::function<void(std::optional<DnsSdAddress>)>> dones;
  for (auto& [id, pending] : pending_) {
    if (pending->resolver != nullptr) avahi_service_resolver_free(pending->resolver);
    dones.push_back(std::move(pending->done));
  }
  pending_.clear();
  for (auto& done : dones) {
    QTimer::singleShot(0, [alive = std::weak_ptr<bool>(alive_), done = std::move(done)] {
      if (auto a = alive.lock(); a && *a && done) done(std::nullopt);
    });
  }
}

// Records the name under which the service is established, empty when it is not, and reports real
// changes only.
void AvahiDnsSd::setRegistered(QString name) {
  if (name == registered_) return;
  registered_ = std::move(name);
  if (registeredChanged_) registeredChanged_();
}

void AvahiDnsSd::publish(quint16 port, std::function<void()> registered) {
  port_ = port;
  registeredChanged_ = std::move(registered);
  publishing_ = true;
  if (running_) registerService();
}

// Puts the service into the entry group and commits it. The commit only begins the registration:
// the name counts as registered when groupChanged() sees the group established.
void AvahiDnsSd::registerService() {
  if (client_ == nullptr) return;
  if (group_ == nullptr) {
    group_ = avahi_entry_group_new(
        client_,
        [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
          groupChanged(group, static_cast<int>(state), self);
        },
        this);
    if (group_ == nullptr) return;
  }
  // A group that already holds the service is left alone. The ways to refill it are a reset, as
  // after a collision, or withdraw(), which drops the group altogether.
  if (!avahi_entry_group_is_empty(group_)) return;
  // The first choice is the host name; after a collision name_ already holds the alternative and
  // is kept.
  if (name_.isEmpty()) name_ = fromAvahi(avahi_client_get_host_name(client_));
  // A collision here means the name is taken on this very host. Each round tries Avahi's next
  // suggestion, such as "desk", "desk #2", "desk #3", and the bound ends the search after 32
  // names. Any other error gives up without a registered name.
  for (int attempt = 0; attempt < 32; ++attempt) {
    const int added = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{},
                                                    name_.toUtf8().constData(), kFleetServiceType.data(), nullptr,
                                                    nullptr, port_, nullptr);
    if (added == AVAHI_ERR_COLLISION) {
      char* next = avahi_alternative_service_name(name_.toUtf8().constData());
      name_ = fromAvahi(next);
      avahi_free(next);
      continue;
    }
    if (added < 0) return;
    avahi_entry_group_commit(group_);
    return;
  }
}

void AvahiDnsSd::groupChanged(AvahiEntryGroup* group, int state, void* selfPointer) {
  auto* self = static_cast<AvahiDnsSd*>(selfPointer);
  switch (static_cast<AvahiEntryGroupState>(state)) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      self->setRegistered(self->name_);
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
      // Another host holds the name: the next one Avahi suggests.
      self->setRegistered({});
      char* next = avahi_alternative_service_name(self->name_.toUtf8().constData());
      self->name_ = fromAvahi(next);
      avahi_free(next);
      // registerService() skips a group with entries, so the colliding ones have to go before it
      // is called with the new name.
      avahi_entry_group_reset(group);
      self->registerService();
      break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
      self->setRegistered({});
      break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
      break;
  }
}

// Clears the registered name directly instead of through setRegistered(), so nobody is called
// back. name_ is cleared too, so a later publish() begins with the host name again and not with an
// old alternative.
void AvahiDnsSd::withdraw() {
  publishing_ = false;
  registeredChanged_ = nullptr;
  registered_.clear();
  name_.clear();
  if (group_ != nullptr) {
    avahi_entry_group_free(group_);
    group_ = nullptr;
  }
}

// Replaces the receiver of the lists. If a browser is already running, the new receiver hears from
// it at the next change.
void AvahiDnsSd::browse(std::function<void(const std::vector<DnsSdEntry>&)> results) {
  results_ = std::move(results);
  if (running_ && browser_ == nullptr) startBrowser();
}

void AvahiDnsSd::startBrowser() {
  browser_ = avahi_service_browser_new(
      client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kFleetServiceType.data(), nullptr, AvahiLookupFlags{},
      [](AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
         const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
        browsed(browser, interface, protocol, static_cast<int>(event), name, type, domain, self);
      },
      this);
}

void AvahiDnsSd::browsed(AvahiServiceBrowser*, int interface, int protocol, int event, const char* name,
                         const char* type, const char* domain, void* selfPointer) {
  auto* self = static_cast<AvahiDnsSd*>(selfPointer);
  const DnsSdEntry entry{interface, protocol, fromAvahi(name), fromAvahi(type), fromAvahi(domain)};
  // The key holds all five parts because Avahi reports a service once per interface and protocol:
  // one host seen on interface 2 over IPv4 and IPv6 makes two entries, and the removal of one
  // leaves the other.
  const EntryKey key{interface, protocol, entry.name, entry.type, entry.domain};
  switch (static_cast<AvahiBrowserEvent>(event)) {
    case AVAHI_BROWSER_NEW:
      self->entries_[key] = entry;
      self->deliver();
      break;
    case AVAHI_BROWSER_REMOVE:
      self->entries_.erase(key);
      self->deliver();
      break;
    case AVAHI_BROWSER_FAILURE:
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
      break;
  }
}

// Sends the full current list, not the change, so a receiver can replace what it had.
void AvahiDnsSd::deliver() {
  if (!results_) return;
  std::vector<DnsSdEntry> all;
  for (const auto& [key, entry] : entries_) all.push_back(entry);
  results_(all);
}

// Forgets the entries without delivering an empty list; the receiver has to clear its own copy.
void AvahiDnsSd::stopBrowsing() {
  results_ = nullptr;
  entries_.clear();
  if (browser_ != nullptr) {
    avahi_service_browser_free(browser_);
    browser_ = nullptr;
  }
}

// Starts looking up the address of one browsed entry and returns the id for cancelResolve().
// Without a running client, or when Avahi creates no resolver, the caller still gets an answer:
// nullopt.
int AvahiDnsSd::resolve(const DnsSdEntry& entry, std::function<void(std::optional<DnsSdAddress>)> done) {
  const int id = ++nextResolve_;
  auto pending = std::make_unique<Pending>();
  pending->owner = this;
  pending->id = id;
  pending->done = std::move(done);
  if (running_ && client_ != nullptr) {
    // The address of the entry's own family: an IPv4 entry resolves to an IPv4 address.
    pending->resolver = avahi_service_resolver_new(
        client_, entry.interfaceIndex, entry.protocol, entry.name.toUtf8().constData(),
        entry.type.toUtf8().constData(), entry.domain.toUtf8().constData(), entry.protocol, AvahiLookupFlags{},
        resolved, pending.get());
  }
  const bool started = pending->resolver != nullptr;
  pending_[id] = std::move(pending);
  if (!started) {
    // Answered in a later turn, as a resolver would.
    QTimer::singleShot(0, [alive = std::weak_ptr<bool>(alive_), this, id] {
      auto a = alive.lock();
      if (!a || !*a) return;
      // The id is looked up again because cancelResolve() or failPendingLater() may have taken the
      // record since.
      const auto found = pending_.find(id);
      if (found == pending_.end()) return;
      auto done = std::move(found->second->done);
      pending_.erase(found);
      if (done) done(std::nullopt);
    });
  }
  return id;
}

// Drops a resolve without calling its callback. An id that is unknown or already answered is
// ignored; resolved() also uses this to clean up after itself.
void AvahiDnsSd::cancelResolve(int id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  if (found->second->resolver != nullptr) avahi_service_resolver_free(found->second->resolver);
  pending_.erase(found);
}

}  // namespace halvern_ui
