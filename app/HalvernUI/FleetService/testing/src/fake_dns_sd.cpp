/*
 * Simulates service discovery in memory, with the registry's record list as the state shared by
 * its fakes. Publishing, withdrawing and test edits change that list, then queue a delivery to
 * each registered browser through a zero timer. Browsers receive the full list each time, not a
 * difference. The registry has to outlive its fakes, whose destructors still edit it.
 */
#include "halvern/ui/fleet/testing/fake_dns_sd.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleet/fleet_wire.h"

namespace halvern_ui::testing {

namespace {

void fillType(DnsSdEntry& entry) {
  if (entry.type.isEmpty()) entry.type = QString::fromLatin1(kFleetServiceType.data(), kFleetServiceType.size());
  if (entry.domain.isEmpty()) entry.domain = QStringLiteral("local");
}

}  // namespace

void FakeDnsSdRegistry::addEntry(DnsSdEntry entry, DnsSdAddress address) {
  fillType(entry);
  // The null owner keeps withdraw from ever removing this record; removeEntries can.
  records_.push_back({std::move(entry), address, nullptr});
  changed();
}

void FakeDnsSdRegistry::removeEntries(const QString& name) {
  std::erase_if(records_, [&](const Record& r) { return r.entry.name == name; });
  changed();
}

void FakeDnsSdRegistry::changed() {
  for (auto* browser : browsers_) {
    // The browser is the timer's context, so destroying it drops the pending call. The list is
    // read when the timer fires, so two edits in one turn deliver the final state twice.
    QTimer::singleShot(0, browser, [browser] { browser->deliver(); });
  }
}

FakeDnsSd::FakeDnsSd(FakeDnsSdRegistry& registry, QString hostName)
    : registry_(registry), hostName_(std::move(hostName)) {}

FakeDnsSd::~FakeDnsSd() {
  withdraw();
  stopBrowsing();
}

void FakeDnsSd::publish(quint16 port, std::function<void()> registered) {
  // Frees this fake's own name first, so publishing again doesn't rename it against itself. A
  // refused publish therefore also ends unregistered, though it is counted.
  withdraw();
  // Established before the first browse result arrives: nothing to tell.
  (void)registered;
  ++publishCount_;
  if (refuse_) return;
  auto taken = [&](const QString& name) {
    return std::any_of(registry_.records_.begin(), registry_.records_.end(),
                       [&](const auto& r) { return r.entry.name == name; });
  };
  QString name = hostName_;
  // With "Lab Mac" and "Lab Mac #2" taken, n stops at 3 and the name is "Lab Mac #3".
  for (int n = 2; taken(name); ++n) name = hostName_ + QStringLiteral(" #%1").arg(n);
  registered_ = name;
  DnsSdEntry entry{.interfaceIndex = 1, .protocol = 0, .name = name, .type = {}, .domain = {}};
  fillType(entry);
  registry_.records_.push_back({entry, {QHostAddress(QHostAddress::LocalHost), port}, this});
  registry_.changed();
}

void FakeDnsSd::withdraw() {
  registered_.clear();
  if (std::erase_if(registry_.records_, [this](const auto& r) { return r.owner == this; }) > 0) registry_.changed();
}

void FakeDnsSd::browse(std::function<void(const std::vector<DnsSdEntry>&)> results) {
  results_ = std::move(results);
  // A repeated browse replaces the callback but must not register twice, or each change would be
  // delivered twice.
  if (std::find(registry_.browsers_.begin(), registry_.browsers_.end(), this) == registry_.browsers_.end()) {
    registry_.browsers_.push_back(this);
  }
  QTimer::singleShot(0, this, [this] { deliver(); });
}

void FakeDnsSd::stopBrowsing() {
  results_ = nullptr;
  std::erase(registry_.browsers_, this);
}

void FakeDnsSd::deliver() {
  // stopBrowsing may have run after this delivery was queued.
  if (!results_) return;
  std::vector<DnsSdEntry> entries;
  for (const auto& record : registry_.records_) entries.push_back(record.entry);
  results_(entries);
}

int FakeDnsSd::resolve(const DnsSdEntry& entry, std::function<void(std::optional<DnsSdAddress>)> done) {
  const int id = ++nextResolve_;
  ++registry_.resolveCount_;
  resolves_[id] = std::move(done);
  QTimer::singleShot(0, this, [this, id, entry] {
    const auto found = resolves_.find(id);
    if (found == resolves_.end()) return;
    auto done = std::move(found->second);
    // Erased before done runs, so the callback can start or cancel resolves without disturbing
    // this entry.
    resolves_.erase(found);
    std::optional<DnsSdAddress> address;
    if (!registry_.failing_.contains(entry.name)) {
      for (const auto& record : registry_.records_) {
        // Looked up only now: a record withdrawn since the call yields nullopt, and among equal
        // entries the last one wins.
        if (record.entry == entry) address = record.address;
      }
    }
    done(address);
  });
  return id;
}

// The timer still fires, but finds no callback under the id and returns.
void FakeDnsSd::cancelResolve(int id) { resolves_.erase(id); }

std::shared_ptr<FixedFleetSource> FixedFleetSource::fromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  const auto body = file.readAll();
  FleetPeer peer;
  (void)applyRemoteSnapshot(peer, body, 0);
  return std::make_shared<FixedFleetSource>(
      body, FleetLocalFigures{.cpuPercent = peer.cpuPercent,
                              .friction = peer.friction,
                              .entityCount = peer.entityCount,
                              .unsignedCount = peer.unsignedCount});
}

}  // namespace halvern_ui::testing
