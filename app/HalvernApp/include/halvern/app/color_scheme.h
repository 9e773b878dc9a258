// halvern/app/color_scheme.h
//
// Which scheme the design tables take: the appearance setting "light" or "dark" (exact
// text) forces it; anything else follows the desktop's preference from the settings
// portal (org.freedesktop.appearance "color-scheme": 1 prefers dark, 2 light), followed
// live, and without one the system palette as it was at start-up.
//
//   ColorSchemeController scheme(settings);   // applies at once and on every change
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace halvern_ui {
class SettingsStore;
}

namespace halvern_app {

enum class ForcedScheme { light, dark, none };
// "light" and "dark" exactly; any other text (other letter case too) forces nothing.
[[nodiscard]] ForcedScheme forcedScheme(const QString& appearanceMode);

// The portal's answer as a preference: only a uint32 counts (inside up to two variant
// layers); 1 dark, 2 light, anything else none.
[[nodiscard]] std::optional<bool> portalPrefersDark(const QVariant& answer);

class ColorSchemeController : public QObject {
  Q_OBJECT

 public:
  // bus: where the portal is (the session bus for the application); none without one.
  explicit ColorSchemeController(halvern_ui::SettingsStore& settings, const QDBusConnection* bus,
                                 QObject* parent = nullptr);

  [[nodiscard]] bool dark() const { return dark_; }
  // Re-decides and hands the scheme to the design tokens.
  void apply();

 private Q_SLOTS:
  // SettingChanged(namespace, key, value).
  void portalSettingChanged(const QDBusMessage& message);

 private:
  halvern_ui::SettingsStore& settings_;
  std::optional<bool> portalDark_;
  bool systemPaletteDark_ = false;
  bool dark_ = false;
};

}  // namespace halvern_app
