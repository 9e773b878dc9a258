// Without a domain given, the stores use the process's standard user defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/settings/user_defaults.h"
#include "qt_printing.h"

namespace halvern_ui {
namespace {

TEST(StandardDefaults, StoresUseTheStandardDomain) {
  // Only this case opens the standard domain, so it is opened here, in a fresh folder.
  static halvern_platform::testing::TempTree config;
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1), 0);
  ASSERT_EQ(UserDefaults::standard().folder(), std::filesystem::path(config.path()) / "Halvern");

  AutomationStore::save({AutomationRule(QUuid::createUuid(), true, u"Standard"_qs, AutomationEvent::friction,
                                        u"slow"_qs, AutomationActionKind::shortcut, u"Focus"_qs, {}, {},
                                        u"cost-per-hour"_qs, 0)});
  NotificationSnoozeStore::save({NotificationSnooze(u"org.example.App"_qs, u"App"_qs, 42)});

  UserDefaults file(std::filesystem::path(config.path()) / "Halvern", [](const std::string&) {});
  const auto rules = AutomationStore::load(file);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules.front().name, u"Standard");
  ASSERT_EQ(NotificationSnoozeStore::load().size(), 1u);
  EXPECT_EQ(NotificationSnoozeStore::load(file).front().untilMillis, 42u);
}

}  // namespace
}  // namespace halvern_ui
