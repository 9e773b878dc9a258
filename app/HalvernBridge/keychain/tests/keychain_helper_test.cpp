// KeychainHelper against a real Secret Service: gnome-keyring-daemon on a private bus.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "halvern/app/application_id.h"
#include "halvern/bridge/keychain/keychain_helper.h"
#include "halvern/bridge/keychain/testing/secret_service_session.h"

namespace halvern_bridge {
namespace {

using testing::SecretServiceSession;

constexpr std::string_view kAccount = KeychainHelper::binaryReputationAccount;

// An item stored beside ours by someone else: another schema or service, or our
// service under another schema (as a command-line tool would store it).
struct ForeignItem {
  const char* schemaName;
  const char* service;
  const char* account;
  const char* secret;
};

SecretSchema foreignSchema(const char* name) {
  SecretSchema s{};
  s.name = name;
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}

bool storeForeign(const ForeignItem& item) {
  const SecretSchema schema = foreignSchema(item.schemaName);
  return secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign", item.secret,
                                    nullptr, nullptr, "service", item.service, "account",
                                    item.account, nullptr) == TRUE;
}

std::optional<std::string> lookupForeign(const ForeignItem& item) {
  const SecretSchema schema = foreignSchema(item.schemaName);
  gchar* found = secret_password_lookup_sync(&schema, nullptr, nullptr, "service", item.service,
                                             "account", item.account, nullptr);
  if (!found) return std::nullopt;
  std::string text(found);
  secret_password_free(found);
  return text;
}

void removeForeign(const ForeignItem& item) {
  const SecretSchema schema = foreignSchema(item.schemaName);
  secret_password_clear_sync(&schema, nullptr, nullptr, "service", item.service, "account",
                             item.account, nullptr);
}

struct StoredItem {
  std::string label;
  std::string service;
  std::string account;
  std::string schema;
};

// Every item of the default collection with our service attribute, whatever its schema.
std::vector<StoredItem> ourServiceItems() {
  std::vector<StoredItem> items;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!service) return items;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, nullptr);
  g_object_unref(service);
  if (!collection) return items;
  GList* all = secret_collection_get_items(collection);
  for (GList* entry = all; entry; entry = entry->next) {
    auto* item = SECRET_ITEM(entry->data);
    GHashTable* attributes = secret_item_get_attributes(item);
    auto attribute = [&](const char* name) {
      const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
      return std::string(value ? value : "");
    };
    if (attribute("service") == halvern_app::kApplicationId) {
      gchar* label = secret_item_get_label(item);
      items.push_back({label ? label : "", attribute("service"), attribute("account"),
                       attribute("xdg:schema")});
      g_free(label);
    }
    g_hash_table_unref(attributes);
  }
  g_list_free_full(all, g_object_unref);
  g_object_unref(collection);
  return items;
}

bool anyFileContains(const std::filesystem::path& folder, std::string_view needle) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(needle) != std::string::npos) return true;
  }
  return false;
}

class KeychainHelperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SecretServiceSession::available()) return;
    auto started = SecretServiceSession::start();
    if (!started) {
      startError_ = new std::string(started.error());
      return;
    }
    session_ = started->release();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete startError_;
    startError_ = nullptr;
  }
  void SetUp() override {
    if (!SecretServiceSession::available()) GTEST_SKIP() << SecretServiceSession::kUnavailableReason;
    ASSERT_NE(session_, nullptr) << (startError_ ? *startError_ : "no session");
    ASSERT_TRUE(KeychainHelper::remove(kAccount));
  }

  static SecretServiceSession* session_;
  static std::string* startError_;
};

SecretServiceSession* KeychainHelperTest::session_ = nullptr;
std::string* KeychainHelperTest::startError_ = nullptr;

TEST_F(KeychainHelperTest, BlankValuesRemoveTheItemAndSucceedEvenWithoutOne) {
  for (const char* blank : {"", "   ", " \n\t\r ", "\u00a0\u2003\u2028"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(blank)));
    EXPECT_TRUE(KeychainHelper::store(blank, kAccount));  // nothing stored yet
    ASSERT_TRUE(KeychainHelper::store("key-1", kAccount));
    EXPECT_TRUE(KeychainHelper::store(blank, kAccount));
    EXPECT_EQ(KeychainHelper::retrieve(kAccount), std::nullopt);
    EXPECT_FALSE(KeychainHelper::exists(kAccount));
  }
}

TEST_F(KeychainHelperTest, StoresTheTextWithoutTheBlanksAtItsEnds) {
  struct Case {
    const char* given;
    const char* stored;
  };
  for (const Case& c : {Case{"  key-123\n", "key-123"}, Case{"\r\n\tsk-a b c \t", "sk-a b c"},
                        Case{"\u2003cl\u00e9\u00a0\u2029", "cl\u00e9"}, Case{"plain", "plain"}}) {
    SCOPED_TRACE(c.given);
    ASSERT_TRUE(KeychainHelper::store(c.given, kAccount));
    EXPECT_EQ(KeychainHelper::retrieve(kAccount), c.stored);
    EXPECT_TRUE(KeychainHelper::exists(kAccount));
  }
}

TEST_F(KeychainHelperTest, TwoStoresLeaveOneLabelledItemInTheDefaultCollection) {
  ASSERT_TRUE(KeychainHelper::store("first-key", kAccount));
  ASSERT_TRUE(KeychainHelper::store("second-key", kAccount));
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), "second-key");
  const auto items = ourServiceItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Halvern: binaryReputation");
  EXPECT_EQ(items[0].account, "binaryReputation");
  EXPECT_EQ(items[0].schema, halvern_app::kApplicationId);
}

TEST_F(KeychainHelperTest, AnAccountWithoutAnItemHasNothingAndRemovesCleanly) {
  EXPECT_EQ(KeychainHelper::retrieve("never-stored"), std::nullopt);
  EXPECT_FALSE(KeychainHelper::exists("never-stored"));
  EXPECT_TRUE(KeychainHelper::remove("never-stored"));
  EXPECT_TRUE(KeychainHelper::remove("never-stored"));
}

TEST_F(KeychainHelperTest, TextThatIsNotUtf8IsRefusedAndKeepsTheStoredKey) {
  ASSERT_TRUE(KeychainHelper::store("good-key", kAccount));
  EXPECT_FALSE(KeychainHelper::store("bad\xff-key", kAccount));
  EXPECT_FALSE(KeychainHelper::store(std::string_view("nul\0key", 7), kAccount));
  EXPECT_FALSE(KeychainHelper::store("good-key", "bad\xff"));
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), "good-key");
}

TEST_F(KeychainHelperTest, ItemsOfOtherServicesSchemasAndAccountsAreNeverTouched) {
  const ForeignItem foreign[] = {
      {"org.example.Other", "org.example.Other", "binaryReputation", "other-service"},
      // Our service and account under another schema, as secret-tool would store them.
      {"org.freedesktop.Secret.Generic", halvern_app::kApplicationId.data(), "binaryReputation",
       "generic-item"},
  };
  for (const auto& item : foreign) ASSERT_TRUE(storeForeign(item)) << item.secret;
  ASSERT_TRUE(KeychainHelper::store("other-account", "someoneElse"));

  EXPECT_EQ(KeychainHelper::retrieve(kAccount), std::nullopt);
  ASSERT_TRUE(KeychainHelper::store("ours", kAccount));
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), "ours");
  EXPECT_TRUE(KeychainHelper::remove(kAccount));

  for (const auto& item : foreign) EXPECT_EQ(lookupForeign(item), item.secret);
  EXPECT_EQ(KeychainHelper::retrieve("someoneElse"), "other-account");
  EXPECT_TRUE(KeychainHelper::remove("someoneElse"));
  for (const auto& item : foreign) removeForeign(item);
}

TEST_F(KeychainHelperTest, TheKeyIsInNoPlainFile) {
  const std::string key = "sk-plaintext-probe-7f3a9c";
  ASSERT_TRUE(KeychainHelper::store(key, kAccount));
  ASSERT_EQ(KeychainHelper::retrieve(kAccount), key);
  EXPECT_FALSE(anyFileContains(session_->folder(), key));
}

TEST_F(KeychainHelperTest, AStoreFailingWhileTheDaemonIsStoppedKeepsTheFirstKey) {
  ASSERT_TRUE(KeychainHelper::store("first-key", kAccount));
  ASSERT_TRUE(session_->stopDaemon().has_value());
  EXPECT_FALSE(KeychainHelper::store("second-key", kAccount));
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), std::nullopt);
  EXPECT_FALSE(KeychainHelper::exists(kAccount));
  // (remove is left out here: libsecret 0.20 loses a few bytes inside GIO when clearing
  // fails this way; the test without a bus below shows it failing.)
  auto restarted = session_->startDaemon();
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  // The process's connection to the old daemon is stale now; the helper reconnects.
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), "first-key");
  ASSERT_TRUE(KeychainHelper::store("second-key", kAccount));
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), "second-key");
  EXPECT_EQ(ourServiceItems().size(), 1u);
}

TEST_F(KeychainHelperTest, ALockedKeyringRefusesTheStoreAndKeepsTheKey) {
  ASSERT_TRUE(KeychainHelper::store("first-key", kAccount));
  auto locked = session_->lockDefaultCollection();
  ASSERT_TRUE(locked.has_value()) << locked.error();
  EXPECT_FALSE(KeychainHelper::store("second-key", kAccount));
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), std::nullopt);
  EXPECT_FALSE(KeychainHelper::remove(kAccount));  // the item is still there
  ASSERT_TRUE(session_->stopDaemon().has_value());
  auto restarted = session_->startDaemon();
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  EXPECT_EQ(KeychainHelper::retrieve(kAccount), "first-key");
}

// With no bus at all the operations fail as values. A process of its own, so no
// connection of another test is around.
TEST(KeychainHelperWithoutService, FailsWithFalseOrNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvern-no-bus", 1);
        ::unsetenv("DISPLAY");  // no autolaunch of a bus either
        const bool asExpected = !KeychainHelper::store("key", kAccount) &&
                                !KeychainHelper::retrieve(kAccount).has_value() &&
                                !KeychainHelper::exists(kAccount) &&
                                !KeychainHelper::remove(kAccount);
        std::_Exit(asExpected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace halvern_bridge
