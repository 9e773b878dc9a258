// halvern/ui/updates/updater_controller.h
//
// Decides once, at start-up, whether the application can update itself, and owns the
// updater when it can. The application makes one and keeps it: its "Check for Updates…"
// command is enabled by isConfigured and calls checkForUpdates; the settings window shows
// statusMessage.
//
//   halvern_ui::UpdaterController updates;  // the build's information, no updater
//   if (updates.isConfigured()) updates.checkForUpdates();
//
// Configured takes an update feed address and a public key in the build's information
// resource (a JSON object with "HalvernUpdateFeedURL" and "HalvernUpdatePublicKey", both
// texts that are not blank) and an updater to start. Debian builds carry neither entry
// (the package manager updates them) and no build has an updater yet, so they are never
// configured.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace halvern_ui {

// The software-update mechanism: it reads its own configuration, checks on its schedule
// once made, and can be asked to check at once.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual void checkForUpdates() = 0;
};

class UpdaterController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
  Q_PROPERTY(QString statusMessage READ statusMessage CONSTANT)

 public:
  // Makes the updater, started; called only when the information allows it.
  using UpdaterFactory = std::function<std::unique_ptr<Updater>()>;

  // The information compiled into this build, and no updater.
  explicit UpdaterController(QObject* parent = nullptr);
  // information: the JSON bytes of an information resource.
  UpdaterController(const QByteArray& information, UpdaterFactory makeUpdater, QObject* parent = nullptr);
  ~UpdaterController() override;

  [[nodiscard]] bool isConfigured() const { return configured_; }
  [[nodiscard]] QString statusMessage() const { return statusMessage_; }

  // Asks the updater to check now; nothing without one.
  Q_INVOKABLE void checkForUpdates();

  // The information resource of this build ("{}" when it has none).
  [[nodiscard]] static QByteArray buildInformation();

 private:
  bool configured_ = false;
  QString statusMessage_;
  std::unique_ptr<Updater> updater_;
};

}  // namespace halvern_ui
