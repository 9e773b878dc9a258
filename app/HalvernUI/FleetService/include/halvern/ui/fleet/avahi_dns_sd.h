// halvern/ui/fleet/avahi_dns_sd.h
//
// DNS-SD through the Avahi daemon on the system bus. The client waits silently for a
// daemon that is not there yet (or restarts) and picks up the advertisement and the
// browser once one runs. Avahi's event loop is ours: AvahiQtPoll gives it socket
// notifiers and single-shot timers, so every callback runs on the GUI thread.
//
//   FleetService fleet(std::make_unique<AvahiDnsSd>());
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <tuple>

#include "halvern/ui/fleet/dns_sd.h"

struct AvahiPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

namespace halvern_ui {

// An AvahiPoll over the Qt event loop of the thread that made it.
class AvahiQtPoll {
 public:
  AvahiQtPoll();
  ~AvahiQtPoll();
  AvahiQtPoll(const AvahiQtPoll&) = delete;
  AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;
  [[nodiscard]] const AvahiPoll* poll() const;

 private:
  std::unique_ptr<AvahiPoll> poll_;
};

class AvahiDnsSd final : public DnsSdBackend {
 public:
  AvahiDnsSd();
  ~AvahiDnsSd() override;

  void publish(quint16 port, std::function<void()> registered) override;
  void withdraw() override;
  [[nodiscard]] QString registeredName() const override { return registered_; }
  void browse(std::function<void(const std::vector<DnsSdEntry>&)> results) override;
  void stopBrowsing() override;
  int resolve(const DnsSdEntry& entry, std::function<void(std::optional<DnsSdAddress>)> done) override;
  void cancelResolve(int id) override;

  struct Pending;

 private:
  static void clientChanged(AvahiClient* client, int state, void* self);
  static void groupChanged(AvahiEntryGroup* group, int state, void* self);
  static void browsed(AvahiServiceBrowser* browser, int interface, int protocol, int event, const char* name,
                      const char* type, const char* domain, void* self);
  void connectClient();
  void registerService();
  void startBrowser();
  void deliver();
  void failPendingLater();

  AvahiQtPoll poll_;
  AvahiClient* client_ = nullptr;
  bool running_ = false;
  AvahiEntryGroup* group_ = nullptr;
  bool publishing_ = false;
  quint16 port_ = 0;
  QString name_;
  QString registered_;
  std::function<void()> registeredChanged_;
  void setRegistered(QString name);
  AvahiServiceBrowser* browser_ = nullptr;
  std::function<void(const std::vector<DnsSdEntry>&)> results_;
  using EntryKey = std::tuple<int, int, QString, QString, QString>;
  std::map<EntryKey, DnsSdEntry> entries_;
  std::map<int, std::unique_ptr<Pending>> pending_;
  int nextResolve_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvern_ui
