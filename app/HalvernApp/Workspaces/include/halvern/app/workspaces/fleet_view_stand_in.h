// halvern/app/workspaces/fleet_view_stand_in.h
//
// What the System workspace's Fleet module holds until the fleet view exists: its own
// FleetService, made with the view, so each selection of the module starts a fresh
// discovery service and leaving the module ends it. The service is not started here:
// discovery stays opt-in. Main thread only.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace halvern_ui {
class DnsSdBackend;
class FleetService;
}  // namespace halvern_ui

namespace halvern_app {

class FleetViewHost : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Counts the services made in this process; a new host has a new one.
  Q_PROPERTY(int serviceSerial READ serviceSerial CONSTANT)

 public:
  explicit FleetViewHost(QObject* parent = nullptr);
  ~FleetViewHost() override;

  [[nodiscard]] int serviceSerial() const { return serial_; }
  [[nodiscard]] halvern_ui::FleetService* service() const { return service_.get(); }

  // The backend new services get (Avahi unless a test sets another); empty restores Avahi.
  using BackendFactory = std::function<std::unique_ptr<halvern_ui::DnsSdBackend>()>;
  static void setBackendFactory(BackendFactory factory);

 private:
  std::unique_ptr<halvern_ui::FleetService> service_;
  int serial_ = 0;
};

}  // namespace halvern_app
