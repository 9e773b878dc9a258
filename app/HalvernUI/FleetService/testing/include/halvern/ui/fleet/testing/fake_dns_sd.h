// halvern/ui/fleet/testing/fake_dns_sd.h
//
// DNS-SD for tests: every FakeDnsSd over one FakeDnsSdRegistry sees the others'
// advertisements, on loopback, renamed the way Avahi renames a taken name ("Lab Mac",
// "Lab Mac #2", ...). Tests add entries of their own (a scripted server) and make
// resolving fail. Browse results and resolutions arrive in a later turn of the event loop.
//
//   FakeDnsSdRegistry registry;
//   FleetService a(std::make_unique<FakeDnsSd>(registry, "Lab Mac"), clock);
//   registry.addEntry({.name = "crafted"}, {QHostAddress::LocalHost, server.port()});
#pragma once

#include <QObject>
#include <QSet>
#include <map>
#include <vector>

#include "halvern/ui/fleet/dns_sd.h"
#include "halvern/ui/fleet/fleet_snapshot_source.h"

namespace halvern_ui::testing {

class FakeDnsSd;

class FakeDnsSdRegistry : public QObject {
 public:
  struct Record {
    DnsSdEntry entry;
    DnsSdAddress address;
    const FakeDnsSd* owner = nullptr;
  };

  // A service no FakeDnsSd published (type and domain filled in when empty).
  void addEntry(DnsSdEntry entry, DnsSdAddress address);
  void removeEntries(const QString& name);
  void failResolving(const QString& name) { failing_.insert(name); }
  [[nodiscard]] const std::vector<Record>& records() const { return records_; }
  [[nodiscard]] int resolveCount() const { return resolveCount_; }

 private:
  friend class FakeDnsSd;
  void changed();
  std::vector<Record> records_;
  std::vector<FakeDnsSd*> browsers_;
  QSet<QString> failing_;
  int resolveCount_ = 0;
};

class FakeDnsSd final : public QObject, public DnsSdBackend {
 public:
  FakeDnsSd(FakeDnsSdRegistry& registry, QString hostName);
  ~FakeDnsSd() override;

  void publish(quint16 port, std::function<void()> registered) override;
  void withdraw() override;
  [[nodiscard]] QString registeredName() const override { return registered_; }
  void browse(std::function<void(const std::vector<DnsSdEntry>&)> results) override;
  void stopBrowsing() override;
  int resolve(const DnsSdEntry& entry, std::function<void(std::optional<DnsSdAddress>)> done) override;
  void cancelResolve(int id) override;

  [[nodiscard]] int publishCount() const { return publishCount_; }
  // From now on publish establishes nothing, as while no daemon runs.
  void refusePublishing() { refuse_ = true; }

 private:
  friend class FakeDnsSdRegistry;
  void deliver();

  FakeDnsSdRegistry& registry_;
  QString hostName_;
  QString registered_;
  int publishCount_ = 0;
  bool refuse_ = false;
  std::function<void(const std::vector<DnsSdEntry>&)> results_;
  std::map<int, std::function<void(std::optional<DnsSdAddress>)>> resolves_;
  int nextResolve_ = 0;
};

// A fixed body and fixed figures, as a fixture file or a test gives them.
class FixedFleetSource final : public FleetSnapshotSource {
 public:
  explicit FixedFleetSource(QByteArray body, FleetLocalFigures figures = {})
      : body_(std::move(body)), figures_(figures) {}
  // The body and figures of a snapshot JSON file; throws std::runtime_error when it
  // cannot be read.
  static std::shared_ptr<FixedFleetSource> fromFile(const QString& path);

  [[nodiscard]] bool available() const override { return available_; }
  [[nodiscard]] std::optional<std::uint64_t> sequence() override { return sequence_; }
  [[nodiscard]] QByteArray body() override {
    ++bodyCount;
    return body_;
  }
  [[nodiscard]] FleetLocalFigures localFigures() override { return figures_; }

  void setAvailable(bool available) { available_ = available; }
  void setSequence(std::optional<std::uint64_t> sequence) { sequence_ = sequence; }
  void setBody(QByteArray body) { body_ = std::move(body); }
  void setFigures(FleetLocalFigures figures) { figures_ = figures; }
  int bodyCount = 0;

 private:
  QByteArray body_;
  FleetLocalFigures figures_;
  bool available_ = true;
  std::optional<std::uint64_t> sequence_;
};

}  // namespace halvern_ui::testing
