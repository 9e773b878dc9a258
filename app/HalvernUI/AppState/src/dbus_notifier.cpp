/*
 * Shows desktop notifications through the session bus and reports each outcome to a completion,
 * with no value for success and a text for failure. The bus calls are asynchronous, so answers
 * arrive later through the event loop. Posts wait in a queue until the server has said whether it
 * reads markup, then go out in order. The server's id for each identifier is kept so that a later
 * post replaces the earlier one. The watchers belong to context_, so destroying the notifier also
 * ends its callbacks.
 */
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "halvern/ui/appstate/notifier.h"

#include "halvern/ui/appstate/app_diagnostics.h"

namespace halvern_ui {
namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
// Used only by checkAuthorization: a server silent for two seconds is reported as an error.
constexpr int kServerInformationTimeoutMillis = 2000;

QDBusMessage notificationsCall(const QString& method) {
  return QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                        kNotificationsInterface, method);
}

// A D-Bus error may come without a message; its name is then the only text to show.
std::string errorText(const QDBusError& error) {
  const QString message = error.message();
  return (message.isEmpty() ? error.name() : message).toStdString();
}

}  // namespace

// Working byte by byte is enough, because these three ASCII characters never occur inside a
// multi-byte UTF-8 sequence. Text that is already escaped gets escaped a second time, so call it
// once.
std::string escapeNotificationMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Members are initialised in the order of their declaration, so ownedLogSink_ must be declared
// before logSink_, which takes its pointer.
DBusNotifier::DBusNotifier(QDBusConnection connection, std::string applicationId)
    : connection_(std::move(connection)),
      applicationId_(std::move(applicationId)),
      context_(std::make_unique<QObject>()),
      ownedLogSink_(std::make_unique<JournalLogSink>()),
      logSink_(ownedLogSink_.get()) {}

// The sink is borrowed and must outlive its use here; null goes back to the built-in journal sink.
void DBusNotifier::setLogSink(LogSink* sink) { logSink_ = sink != nullptr ? sink : ownedLogSink_.get(); }

// Logs and builds the message but does not send it; the caller passes it to the connection.
QDBusMessage DBusNotifier::call(const QString& method) {
  // The method's name only: titles and bodies stay out of the journal.
  logSink_->write(JournalEntry{.message = method.toStdString(),
                               .priority = 7,
                               .subsystem = applicationId_,
                               .category = "notifications"});
  return notificationsCall(method);
}

DBusNotifier::DBusNotifier(std::string applicationId)
    : DBusNotifier(QDBusConnection::sessionBus(), std::move(applicationId)) {}

DBusNotifier::~DBusNotifier() = default;

// Once bodyMarkup_ is known a post goes straight out. Until then it is queued, and only the first
// one starts the capabilities request.
void DBusNotifier::post(const std::string& identifier, const std::string& title,
                        const std::string& body, NotifierCompletion completion) {
  Pending pending{identifier, title, body, std::move(completion)};
  if (bodyMarkup_) {
    send(pending);
    return;
  }
  // The server's capabilities decide the escaping: asked once, before the first post.
  waitingForCapabilities_.push_back(std::move(pending));
  if (capabilitiesAsked_) return;
  capabilitiesAsked_ = true;
  auto* watcher = new QDBusPendingCallWatcher(
      connection_.asyncCall(call(QStringLiteral("GetCapabilities"))), context_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                   [this](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     QDBusPendingReply<QStringList> reply = *call;
                     // Reset on failure as well: bodyMarkup_ then stays empty, and this flag would
                     // otherwise keep later posts waiting for a request that is over.
                     capabilitiesAsked_ = false;
                     // Without an answer, the server is asked again with the next post.
                     if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
                     // The queue is emptied before sending, so a post made meanwhile cannot
                     // disturb the list being walked.
                     auto waiting = std::exchange(waitingForCapabilities_, {});
                     for (const Pending& pending : waiting) send(pending);
                   });
}

void DBusNotifier::send(const Pending& pending) {
  // If the server gave no answer, escaping is the choice: at worst escape codes become visible,
  // whereas unescaped text could be read as markup.
  const bool markup = bodyMarkup_.value_or(true);
  const auto text = [markup](const std::string& value) {
    return QString::fromStdString(markup ? escapeNotificationMarkup(value) : value);
  };
  const auto known = serverIds_.find(pending.identifier);
  // In the Notify call, 0 asks for a new notification and any other number replaces the one with
  // that id.
  const std::uint32_t replaces = known != serverIds_.end() ? known->second : 0;
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(applicationId_));
  hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  QDBusMessage message = call(QStringLiteral("Notify"));
  // The order and the exact integer types follow the signature of Notify, hence the casts. The
  // final -1 leaves the display time to the server.
  message << QStringLiteral("Halvern") << static_cast<uint>(replaces)
          << QString::fromStdString(applicationId_) << text(pending.title) << text(pending.body)
          << QStringList() << hints << static_cast<int>(-1);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message), context_.get());
  // Identifier and completion are copied into the callback, since the pending post is gone by the
  // time the answer comes.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                   [this, identifier = pending.identifier, completion = pending.completion](
                       QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     QDBusPendingReply<uint> reply = *call;
                     if (reply.isError()) {
                       if (completion) completion(errorText(reply.error()));
                       return;
                     }
                     // A server may hand out a new id even for a replacement, so the latest is
                     // stored. A failed post leaves the previous id in place.
                     serverIds_[identifier] = reply.value();
                     if (completion) completion(std::nullopt);
                   });
}

// The completion is called without a check here, so it must not be empty, unlike in post. Any
// regular answer counts as authorization; its contents are not read.
void DBusNotifier::checkAuthorization(NotifierCompletion completion) {
  if (!connection_.isConnected()) {
    const std::string error = errorText(connection_.lastError());
    // Queued so that the completion runs after this method has returned, just as on the path that
    // asks the server.
    QMetaObject::invokeMethod(
        context_.get(),
        [completion, error] { completion(error.empty() ? std::string("Not connected to D-Bus server") : error); },
        Qt::QueuedConnection);
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(
      connection_.asyncCall(call(QStringLiteral("GetServerInformation")),
                            kServerInformationTimeoutMillis),
      context_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                   [completion](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     if (call->isError()) {
                       completion(errorText(call->error()));
                     } else {
                       completion(std::nullopt);
                     }
                   });
}

}  // namespace halvern_ui
