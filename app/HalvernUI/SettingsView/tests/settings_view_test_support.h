// What the settings window's tests share: a login-item service held in memory and a
// settings store over a defaults folder of the test's own.
#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/settings/login_item_service.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::settingsview::testing {

class MemoryLoginItems final : public LoginItemService {
 public:
  LoginItemStatus status() override { return enabled ? LoginItemStatus::enabled : LoginItemStatus::notRegistered; }
  std::expected<void, QString> registerItem() override {
    enabled = true;
    return {};
  }
  std::expected<void, QString> unregisterItem() override {
    if (unregisterError) return std::unexpected(*unregisterError);
    enabled = false;
    return {};
  }
  bool enabled = false;
  std::optional<QString> unregisterError;
};

// keyRemoved: what removing the reputation key reports (nothing touches a keyring).
inline std::unique_ptr<SettingsStore> memoryStore(UserDefaults& defaults, const std::string& appFolder,
                                                  MemoryLoginItems** items = nullptr, bool keyRemoved = true) {
  auto owned = std::make_unique<MemoryLoginItems>();
  if (items != nullptr) *items = owned.get();
  return std::make_unique<SettingsStore>(
      defaults, SettingsStoreServices{std::move(owned), appFolder, [keyRemoved] { return keyRemoved; }});
}

}  // namespace halvern_ui::settingsview::testing
