/*
 * Settles everything in the constructor: the information is parsed once, and two entries with text
 * plus a callable factory lead to an updater. The updater that comes back, not the entries, then
 * sets the flag and the message. Neither changes afterwards, so both can be constant properties,
 * and checkForUpdates needs to test only the pointer.
 */
#include "halvern/ui/updates/updater_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <string_view>

#include "update_information.h"

namespace halvern_ui {
namespace {

constexpr QStringView kFeedUrlKey = u"HalvernUpdateFeedURL";
constexpr QStringView kPublicKeyKey = u"HalvernUpdatePublicKey";

// An entry that is a text with something in it besides white space and line breaks.
bool hasText(const QJsonObject& information, QStringView key) {
  // A missing key gives an undefined value, which is no string, so it is refused like a null, a
  // number or a list.
  const QJsonValue value = information.value(key);
  return value.isString() && !value.toString().trimmed().isEmpty();
}

}  // namespace

UpdaterController::UpdaterController(QObject* parent)
    : UpdaterController(buildInformation(), UpdaterFactory(), parent) {}

UpdaterController::UpdaterController(const QByteArray& information, UpdaterFactory makeUpdater, QObject* parent)
    : QObject(parent) {
  // Bytes that do not parse, or a top-level array, give an empty object here, so both lookups fail
  // without an error path.
  const QJsonObject entries = QJsonDocument::fromJson(information).object();
  if (hasText(entries, kFeedUrlKey) && hasText(entries, kPublicKeyKey) && makeUpdater) {
    // The updater reads both entries itself; they only decide here.
    updater_ = makeUpdater();
  }
  // Tested again because a factory may run and still return null.
  if (updater_) {
    configured_ = true;
    statusMessage_ = QStringLiteral("Automatic update checks are enabled for direct-download releases.");
  } else {
    statusMessage_ = QStringLiteral(
        "Updates stay disabled until the release build includes an update feed address and a public key.");
  }
}

UpdaterController::~UpdaterController() = default;

void UpdaterController::checkForUpdates() {
  if (updater_) updater_->checkForUpdates();
}

QByteArray UpdaterController::buildInformation() {
  const std::string_view text = detail::kUpdateInformation;
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace halvern_ui
