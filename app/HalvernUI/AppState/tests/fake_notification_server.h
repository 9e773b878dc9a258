// A notification server on a test's private bus: keeps each Notify call and answers it
// with a fresh id, or with an error while failing is set.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <thread>
#include <vector>

namespace halvern_ui::testing {

class FakeNotificationServer final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notification {
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
  };

  explicit FakeNotificationServer(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

  std::vector<Notification> received;
  bool failing = false;
  // How long each call takes (a server slow to answer); on the server's own thread.
  std::chrono::milliseconds delay{0};

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    std::this_thread::sleep_for(delay);
    received.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    if (failing) {
      sendErrorReply(QDBusError::Failed, QStringLiteral("too many notifications"));
      return 0;
    }
    return replacesId != 0 ? replacesId : ++lastId_;
  }
  QStringList GetCapabilities() {
    std::this_thread::sleep_for(delay);
    return capabilities_;
  }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    std::this_thread::sleep_for(delay);
    vendor = QStringLiteral("Halvern tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
  }

 private:
  QStringList capabilities_;
  uint lastId_ = 40;
};

}  // namespace halvern_ui::testing
