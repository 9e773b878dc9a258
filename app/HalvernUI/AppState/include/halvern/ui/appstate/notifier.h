// halvern/ui/appstate/notifier.h
//
// Desktop notifications: a notification with a known identifier replaces the one shown
// before. Completions run later on the main thread, never inside the call.
//
//   DBusNotifier notifier;                                  // the session bus
//   notifier.post("anomaly-firefox", "Anomaly Detected", "Firefox friction is ...",
//                 [](const std::optional<std::string>& error) { ... });
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvern_ui {

class LogSink;

// Called with none on success, else the error's text.
using NotifierCompletion = std::function<void(const std::optional<std::string>& error)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void post(const std::string& identifier, const std::string& title, const std::string& body,
                    NotifierCompletion completion) = 0;
  // Whether a notification server answers.
  virtual void checkAuthorization(NotifierCompletion completion) = 0;
};

// org.freedesktop.Notifications on a bus. Bodies and titles are escaped when the server
// reads markup.
class DBusNotifier final : public Notifier {
 public:
  // applicationId: the desktop entry and icon named with each notification.
  explicit DBusNotifier(QDBusConnection connection, std::string applicationId);
  // Over the session bus.
  explicit DBusNotifier(std::string applicationId);
  ~DBusNotifier() override;

  // Where each call to the server is noted, by its method name only (default: the
  // journal, under the application's id and the category "notifications").
  void setLogSink(LogSink* sink);

  void post(const std::string& identifier, const std::string& title, const std::string& body,
            NotifierCompletion completion) override;
  void checkAuthorization(NotifierCompletion completion) override;

 private:
  struct Pending {
    std::string identifier;
    std::string title;
    std::string body;
    NotifierCompletion completion;
  };
  void send(const Pending& pending);
  QDBusMessage call(const QString& method);

  QDBusConnection connection_;
  std::string applicationId_;
  // Parent of the calls' watchers: their replies end with the notifier.
  std::unique_ptr<QObject> context_;
  std::unique_ptr<LogSink> ownedLogSink_;
  LogSink* logSink_;
  // The server's id of each identifier's latest notification.
  std::map<std::string, std::uint32_t> serverIds_;
  std::optional<bool> bodyMarkup_;
  bool capabilitiesAsked_ = false;
  std::vector<Pending> waitingForCapabilities_;
};

// Escapes &, < and > for a server that reads markup.
[[nodiscard]] std::string escapeNotificationMarkup(const std::string& text);

}  // namespace halvern_ui
