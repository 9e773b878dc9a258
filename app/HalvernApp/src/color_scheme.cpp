/*
 * Settles on dark or light in one place, apply(), and hands the result to the shared design
 * object. Three inputs feed it: the appearance setting, the portal's last answer and the lightness
 * of the palette at construction. The constructor gathers the last two and applies once;
 * afterwards a changed setting or a portal signal runs apply() again.
 */
#include "halvern/app/color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QPalette>

#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_app {

namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceNamespace = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";
constexpr int kPortalReadTimeoutMillis = 250;

}  // namespace

ForcedScheme forcedScheme(const QString& appearanceMode) {
  if (appearanceMode == u"light") return ForcedScheme::light;
  if (appearanceMode == u"dark") return ForcedScheme::dark;
  return ForcedScheme::none;
}

std::optional<bool> portalPrefersDark(const QVariant& answer) {
  QVariant value = answer;
  // The type check ends the unwrapping early: a bare uint takes no turn, a uint inside two
  // variants takes both, and a third layer is still a QDBusVariant afterwards, so it gives no
  // preference.
  for (int layer = 0; layer < 2 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++layer) {
    value = value.value<QDBusVariant>().variant();
  }
  // Tested before toUInt(), which would also convert an int or the text "1".
  if (value.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
  const uint scheme = value.toUInt();
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

ColorSchemeController::ColorSchemeController(halvern_ui::SettingsStore& settings, const QDBusConnection* bus,
                                             QObject* parent)
    : QObject(parent), settings_(settings) {
  // Before the first apply() replaces the application palette.
  systemPaletteDark_ = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  if (bus != nullptr && bus->isConnected()) {
    QDBusConnection connection = *bus;
    // Subscribed before the read below, so a change made between the two still arrives as a signal
    // and overrides the value read. The slot is found by its text signature, so renaming it or
    // changing its parameter breaks the connection without a compile error.
    connection.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                       QString::fromLatin1(kPortalInterface), QStringLiteral("SettingChanged"), this,
                       SLOT(portalSettingChanged(QDBusMessage)));
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                               QString::fromLatin1(kPortalInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
    // Before the first window, so that it shows in the desktop's scheme; a short wait
    // (without a portal the bus answers at once that no one owns the name, and a portal
    // that does not answer in time leaves the system palette and the change signal).
    const QDBusMessage reply = connection.call(call, QDBus::Block, kPortalReadTimeoutMillis);
    // An error, a timeout or an empty reply leaves portalDark_ unset, and apply() then falls back
    // to the palette.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      portalDark_ = portalPrefersDark(reply.arguments().front());
    }
  }
  connect(&settings_, &halvern_ui::SettingsStore::appearanceModeChanged, this, &ColorSchemeController::apply);
  apply();
}

void ColorSchemeController::portalSettingChanged(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  // The count is tested first because the indexing after it relies on three arguments. The signal
  // also reports other settings, which are ignored here.
  if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(kAppearanceNamespace) ||
      arguments[1].toString() != QLatin1String(kColorSchemeKey)) {
    return;
  }
  // An answer of neither 1 nor 2 clears an earlier preference, so the start-up palette decides
  // again.
  portalDark_ = portalPrefersDark(arguments[2]);
  apply();
}

void ColorSchemeController::apply() {
  switch (forcedScheme(settings_.appearanceMode())) {
    case ForcedScheme::light: dark_ = false; break;
    case ForcedScheme::dark: dark_ = true; break;
    // A portal answer of light is a held false and wins over a dark palette; only an unset value
    // falls back.
    case ForcedScheme::none: dark_ = portalDark_.value_or(systemPaletteDark_); break;
  }
  halvern_ui::HalvernDesign::shared().setDark(dark_);
}

}  // namespace halvern_app
