// Launch at login: the XDG autostart entry in temporary folders, and the store's two
// fields over it and over a scripted service.
#include "halvern/ui/settings/login_item_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSignalSpy>

#include <memory>
#include <string>

#include "halvern/app/application_id.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"
#include "settings_test_support.h"

namespace halvern_ui {
namespace {

using halvern_platform::testing::TempTree;
using testing::readFile;
using testing::ScriptedLoginItems;

// User and system entries share this one file name, which is what lets an entry in one folder
// shadow that in another.
const std::string kEntryName = std::string(halvern_app::kApplicationId) + ".desktop";

// XDG folders of a user and two system folders, all temporary.
struct Autostart {
  TempTree tree;
  // Built from the tree, so it has to be declared after it: members are initialised in the order
  // of their declaration.
  std::string program = tree.at("opt/halvern/bin/halvern");

  // Every folder lies in the temporary tree, so the tests neither read nor change the autostart
  // entries of the person running them. system1 comes before system2 in the list and so takes
  // precedence.
  halvern_platform::EnvironmentLookup environment() const {
    return testing::environmentOf({{"HOME", tree.at("home")},
                                   {"XDG_CONFIG_HOME", tree.at("config")},
                                   {"XDG_CONFIG_DIRS", tree.at("system1") + ":" + tree.at("system2")}});
  }
  // Takes the program path at the time of the call, so a test that wants another path has to set
  // it first.
  std::unique_ptr<XdgAutostartService> service() const {
    return std::make_unique<XdgAutostartService>(environment(), program);
  }
  std::string userEntry() const { return tree.at("config/autostart/" + kEntryName); }
  // The first argument is a folder of the tree, so "config" writes the user's own entry. The extra
  // lines follow Exec and belong to the [Desktop Entry] group, unless they open another group
  // themselves.
  void writeSystemEntry(const std::string& system, const std::string& extra = "") const {
    tree.write(system + "/autostart/" + kEntryName,
               "[Desktop Entry]\nType=Application\nName=Halvern\nExec=/usr/bin/halvern\n" + extra);
  }
};

// desktop-file-validate's complaints about a file (desktop-file-utils is a test
// dependency), or why it could not run.
std::optional<std::string> validationProblem(const std::string& path) {
  // Output on stdout counts as a problem even when the tool reports success, so warnings fail the
  // tests as well. Text on stderr is only added to a problem already found.
  halvern_platform::SystemCommandRunner runner;
  auto out = runner.run({.argv = {"desktop-file-validate", path}, .timeout = std::chrono::seconds(20)});
  if (!out) return "could not run desktop-file-validate: " + out.error().message;
  if (out->status.success() && out->stdout_text.empty()) return std::nullopt;
  return out->status.text() + ": " + out->stdout_text + out->stderr_text;
}

// The three paths are a plain one, one with a space and a percent sign, and one with the
// characters that need a backslash inside quotes. Each must survive the quoting and still pass the
// validator.
TEST(XdgAutostart, RegisteringWritesAValidEntryThatStartsTheProgram) {
  const std::string programs[] = {
      "opt/halvern/bin/halvern",
      "opt/My Apps/100% halvern/bin/halvern",
      "opt/odd \"quote\" `tick` $dollar \\back/halvern",
  };
  for (const auto& relative : programs) {
    SCOPED_TRACE(relative);
    Autostart a;
    a.program = a.tree.at(relative);
    auto service = a.service();
    EXPECT_EQ(service->status(), LoginItemStatus::notRegistered);
    ASSERT_TRUE(service->registerItem().has_value());
    EXPECT_EQ(service->status(), LoginItemStatus::enabled);
    EXPECT_EQ(service->userEntryPath().string(), a.userEntry());
    EXPECT_EQ(validationProblem(a.userEntry()), std::nullopt);
    const std::string entry = readFile(a.userEntry());
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\nName=Halvern\nExec=")) << entry;
    // The line breaks on both sides make this match a whole line, not part of a longer key or
    // value.
    EXPECT_NE(entry.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << entry;
  }
}

// A percent sign starts a field code in Exec, so a literal one is doubled: "100% x" becomes "100%%
// x". One backslash in a path ends up as four, since the quoting makes it two and the string rule
// doubles those.
TEST(XdgAutostart, ExecQuotesThePathByTheDesktopEntryRules) {
  EXPECT_EQ(XdgAutostartService::execValue("/opt/halvern/bin/halvern"), "\"/opt/halvern/bin/halvern\"");
  EXPECT_EQ(XdgAutostartService::execValue("/opt/My Apps/100% x"), "\"/opt/My Apps/100%% x\"");
  // '$' takes a backslash inside the quotes, which the string rule doubles: "\\$".
  EXPECT_EQ(XdgAutostartService::execValue("/a\"b`c$d\\e"), R"("/a\\"b\\`c\\$d\\\\e")");
}

// With no system entry underneath, removing the user's file is enough. A second call finds no file
// and still succeeds, so callers need not look at the status first.
TEST(XdgAutostart, DisablingRemovesTheUserEntry) {
  Autostart a;
  auto service = a.service();
  ASSERT_TRUE(service->registerItem().has_value());
  ASSERT_TRUE(service->unregisterItem().has_value());
  EXPECT_FALSE(std::filesystem::exists(a.userEntry()));
  EXPECT_EQ(service->status(), LoginItemStatus::notRegistered);
  EXPECT_TRUE(service->unregisterItem().has_value());  // nothing there: nothing to do
}

// Deleting a user file can't switch off an entry that lies in a system folder. Unregistering
// therefore writes a user entry of the same name with Hidden=true, and registering again replaces
// it with an enabled one.
TEST(XdgAutostart, ASystemEntryCountsAndIsHiddenByTheUsersOwn) {
  Autostart a;
  a.writeSystemEntry("system2");
  auto service = a.service();
  EXPECT_EQ(service->status(), LoginItemStatus::enabled);
  ASSERT_TRUE(service->unregisterItem().has_value());
  EXPECT_EQ(service->status(), LoginItemStatus::notRegistered);
  const std::string hidden = readFile(a.userEntry());
  EXPECT_NE(hidden.find("\nHidden=true\n"), std::string::npos) << hidden;
  EXPECT_EQ(validationProblem(a.userEntry()), std::nullopt);
  ASSERT_TRUE(service->registerItem().has_value());
  EXPECT_EQ(service->status(), LoginItemStatus::enabled);
}

// The first entry found decides, in the order user, system1, system2, and the search doesn't go on
// when that entry is off. In the third row a hidden system1 entry therefore beats the enabled one
// in system2.
TEST(XdgAutostart, EntriesThatAreOffOrShadowedDoNotCount) {
  struct Case {
    const char* name;
    std::string system1;  // extra lines of a system1 entry; "-" for none
    std::string system2;
    std::string user;
    LoginItemStatus expected;
  };
  const Case cases[] = {
      {"system entry hidden", "Hidden=true\n", "-", "-", LoginItemStatus::notRegistered},
      {"system entry switched off", "X-GNOME-Autostart-enabled=false\n", "-", "-", LoginItemStatus::notRegistered},
      {"the first system folder wins", "Hidden=true\n", "", "-", LoginItemStatus::notRegistered},
      {"spaces around the equals sign", " Hidden = true \n", "-", "-", LoginItemStatus::notRegistered},
      {"keys of another group do not count", "[Desktop Action x]\nHidden=true\n", "-", "-",
       LoginItemStatus::enabled},
      {"the user's entry shadows an enabled system one", "", "-", "Hidden=true\n", LoginItemStatus::notRegistered},
      {"the user's entry shadows a hidden system one", "Hidden=true\n", "-", "", LoginItemStatus::enabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Autostart a;
    if (c.system1 != "-") a.writeSystemEntry("system1", c.system1);
    if (c.system2 != "-") a.writeSystemEntry("system2", c.system2);
    // Here "config" is the user's folder, so the system writer produces the user's entry.
    if (c.user != "-") a.writeSystemEntry("config", c.user);
    EXPECT_EQ(a.service()->status(), c.expected);
  }
}

// setLaunchAtLogin returns no result. A failure shows in the error field, while the enabled field
// follows the status of the service and not the value that was asked for.
TEST(XdgAutostart, AFolderThatCannotBeWrittenGivesTheErrorAndTheRealStatus) {
  Autostart a;
  // A file where the autostart folder belongs: refused for root as well.
  a.tree.write("config/autostart", "not a folder");
  // The defaults lie beside the blocked autostart path, so saving settings still works and only
  // the login entry fails.
  auto store_defaults = std::make_unique<UserDefaults>(a.tree.at("config/Halvern"));
  SettingsStoreServices services{a.service(), a.tree.at("opt"), [] { return true; }};
  SettingsStore store(*store_defaults, std::move(services));
  store.setLaunchAtLogin(true);
  EXPECT_FALSE(store.launchAtLoginEnabled());
  EXPECT_EQ(store.launchAtLoginError(),
            QString::fromStdString("Could not write " + a.userEntry() + ": Not a directory"));

  // An enabled system entry stays in force when it cannot be hidden.
  a.writeSystemEntry("system1");
  // The first service was moved into the first store, so a new pair is needed; the new store takes
  // up the system entry's status when it is made.
  SettingsStoreServices again{a.service(), a.tree.at("opt"), [] { return true; }};
  SettingsStore registered(*store_defaults, std::move(again));
  EXPECT_TRUE(registered.launchAtLoginEnabled());
  registered.setLaunchAtLogin(false);
  EXPECT_TRUE(registered.launchAtLoginEnabled());
  EXPECT_EQ(registered.launchAtLoginError(),
            QString::fromStdString("Could not write " + a.userEntry() + ": Not a directory"));
  // The file in the way must be left as it was, neither deleted nor replaced by a folder.
  EXPECT_EQ(readFile(a.tree.at("config/autostart")), "not a folder");
}

// The state of launch at login comes from the service alone. A saved copy could contradict the
// entry after it was changed outside the program.
TEST(XdgAutostart, AStoreMadeWhileRegisteredShowsItWithNothingInTheDefaults) {
  Autostart a;
  ASSERT_TRUE(a.service()->registerItem().has_value());
  UserDefaults defaults(a.tree.at("config/Halvern"));
  SettingsStoreServices services{a.service(), a.tree.at("opt"), [] { return true; }};
  SettingsStore store(defaults, std::move(services));
  EXPECT_TRUE(store.launchAtLoginEnabled());
  EXPECT_EQ(store.launchAtLoginError(), std::nullopt);
  const std::string file = readFile(defaults.filePath());
  // Without its first letter the word matches both "launch" and "Launch", so a key in either
  // spelling would be found.
  EXPECT_EQ(file.find("aunch"), std::string::npos) << file;
  store.setLaunchAtLogin(false);
  EXPECT_FALSE(store.launchAtLoginEnabled());
  EXPECT_FALSE(std::filesystem::exists(a.userEntry()));
}

// The store's fields over a scripted service: the outcomes XDG autostart cannot give.
struct ScriptedStore {
  // The store is declared last and so destroyed first, while the defaults it writes to and their
  // folder still exist.
  TempTree tree;
  UserDefaults defaults{tree.at("Halvern")};
  // The store owns the service; this pointer is for scripting and counting, and is valid only as
  // long as the store lives.
  ScriptedLoginItems* items = nullptr;
  std::unique_ptr<SettingsStore> store;
  explicit ScriptedStore(LoginItemStatus initial = LoginItemStatus::notRegistered) {
    auto scripted = std::make_unique<ScriptedLoginItems>();
    scripted->statusAnswer = initial;
    // Taken before the move below, after which the unique_ptr is null.
    items = scripted.get();
    store = std::make_unique<SettingsStore>(
        defaults, SettingsStoreServices{std::move(scripted), tree.at("app"), [] { return true; }});
  }
};

// Registering succeeds here, yet the status isn't enabled, so the field stays off and the text
// explains why.
TEST(LaunchAtLogin, WaitingForApprovalLeavesItOffWithTheApprovalText) {
  ScriptedStore s;
  s.items->statusAfterRegister = LoginItemStatus::requiresApproval;
  QSignalSpy errorChanged(s.store.get(), &SettingsStore::launchAtLoginErrorChanged);
  s.store->setLaunchAtLogin(true);
  EXPECT_FALSE(s.store->launchAtLoginEnabled());
  EXPECT_EQ(s.store->launchAtLoginError(), QString("Launch at login requires approval in Settings."));
  // Read through the meta-object system, the optional error arrives as plain text.
  EXPECT_EQ(s.store->property("launchAtLoginError").toString(), "Launch at login requires approval in Settings.");
  EXPECT_EQ(errorChanged.count(), 1);
  // Disabling successfully clears the text, even while the status still waits.
  s.items->statusAfterUnregister = std::nullopt;
  s.store->setLaunchAtLogin(false);
  // With no status set for after unregistering, the scripted answer stays what it was. The text
  // must vanish because the call succeeded, not because the status changed.
  EXPECT_EQ(s.items->statusAnswer, LoginItemStatus::requiresApproval);
  EXPECT_EQ(s.store->launchAtLoginError(), std::nullopt);
  EXPECT_EQ(errorChanged.count(), 2);
}

TEST(LaunchAtLogin, ARefusalShowsTheServicesTextAndTheRealStatus) {
  ScriptedStore s(LoginItemStatus::enabled);
  EXPECT_TRUE(s.store->launchAtLoginEnabled());
  s.items->unregisterError = "refused";
  QSignalSpy enabledChanged(s.store.get(), &SettingsStore::launchAtLoginEnabledChanged);
  s.store->setLaunchAtLogin(false);
  EXPECT_TRUE(s.store->launchAtLoginEnabled());
  EXPECT_EQ(s.store->launchAtLoginError(), QString("refused"));
  // The value was true before and after the refusal, so a signal would announce a change that
  // never happened.
  EXPECT_EQ(enabledChanged.count(), 0);
  s.items->registerError = "also refused";
  s.store->setLaunchAtLogin(true);  // asked for what already holds: the status decides
  EXPECT_TRUE(s.store->launchAtLoginEnabled());
  // The newer refusal replaces the older text, although the enabled field is true as requested.
  EXPECT_EQ(s.store->launchAtLoginError(), QString("also refused"));
}

}  // namespace
}  // namespace halvern_ui
