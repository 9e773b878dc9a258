// halvern/ui/settings/login_item_service.h
//
// Whether the application starts when the user logs in. The settings store reaches it
// through LoginItemService; on Linux that is the user's XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<application id>.desktop", which the session reads at login.
//
// The entry counts as enabled when that file, or else the first system one
// ("<dir>/autostart/<application id>.desktop" for each dir of $XDG_CONFIG_DIRS, default
// /etc/xdg), is present without "Hidden=true" and without
// "X-GNOME-Autostart-enabled=false". Registering writes the user file (atomically);
// unregistering removes it, or writes one with "Hidden=true" over an enabled system
// entry. XDG autostart has no approval step: requiresApproval comes only from another
// service (a test's fake).
#pragma once

#include <QString>

#include <expected>
#include <filesystem>
#include <string>

#include "halvern/platform/environment.h"

namespace halvern_ui {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  [[nodiscard]] virtual LoginItemStatus status() = 0;
  // Each gives the text to show the user when it fails.
  [[nodiscard]] virtual std::expected<void, QString> registerItem() = 0;
  [[nodiscard]] virtual std::expected<void, QString> unregisterItem() = 0;
};

class XdgAutostartService final : public LoginItemService {
 public:
  // program: what the entry starts; the running program (/proc/self/exe) when empty.
  explicit XdgAutostartService(
      halvern_platform::EnvironmentLookup environment = halvern_platform::process_environment(),
      std::filesystem::path program = {});

  [[nodiscard]] LoginItemStatus status() override;
  // Errors read "Could not write <path>: <reason>" ("Could not remove ..." when the entry
  // cannot be taken away).
  [[nodiscard]] std::expected<void, QString> registerItem() override;
  [[nodiscard]] std::expected<void, QString> unregisterItem() override;

  [[nodiscard]] std::filesystem::path userEntryPath() const;

  // The Exec value that starts program: the path in double quotes with '"', '`', '$' and
  // '\' escaped and '%' doubled, then escaped as a string value of a desktop file.
  [[nodiscard]] static std::string execValue(const std::string& program);

 private:
  [[nodiscard]] std::expected<void, QString> writeUserEntry(bool hidden);

  halvern_platform::EnvironmentLookup environment_;
  std::filesystem::path program_;
};

}  // namespace halvern_ui
