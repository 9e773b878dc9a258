// A notification server on a test's private bus: keeps each Notify call and answers it
// with a fresh id, or with an error while failing is set.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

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

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    received.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    if (failing) {
      sendErrorReply(QDBusError::Failed, QStringLiteral("too many notifications"));
      return 0;
    }
    return replacesId != 0 ? replacesId : ++lastId_;
  }
  QStringList GetCapabilities() { return capabilities_; }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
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
