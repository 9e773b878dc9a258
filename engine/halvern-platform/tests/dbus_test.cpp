#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "halvern/platform/dbus.h"
#include "halvern/platform/testing/private_bus.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_platform::dbus {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::PrivateBus;

constexpr auto kTimeout = 2s;
const Target kObject{"org.halvern.Fake", "/org/halvern/Fake/dev0", "org.halvern.Device"};

class DbusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = PrivateBus::start();
    ASSERT_TRUE(started) << started.error();
    bus_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(bus_, nullptr);
    auto started = FakeService::start(bus_->address(), {"org.halvern.Fake"});
    ASSERT_TRUE(started) << started.error();
    service = std::move(*started);
    auto connected = Connection::at_address(bus_->address(), kTimeout);
    ASSERT_TRUE(connected) << connected.error().message;
    client.emplace(std::move(*connected));
  }

  static PrivateBus* bus_;
  std::unique_ptr<FakeService> service;
  std::optional<Connection> client;
};
PrivateBus* DbusTest::bus_ = nullptr;

TEST_F(DbusTest, ReadsEveryBasicTypeBackAsSent) {
  const Properties sent = {
      {"Byte", Value::byte(85)},
      {"Flag", Value::boolean(true)},
      {"Int16", Value::int16(-7)},
      {"UInt16", Value::uint16(65000)},
      {"Int32", Value::int32(-100000)},
      {"UInt32", Value::uint32(4000000000u)},
      {"Int64", Value::int64(-(1ll << 40))},
      {"UInt64", Value::uint64(~0ull)},
      {"Double", Value::dbl(57.25)},
      {"Name", Value::string("Keyboard K380")},
      {"Adapter", Value::object_path("/org/bluez/hci0")},
      {"UUIDs", Value::strings({"0000110b", "0000110e"})},
  };
  service->set_object(kObject.path, kObject.interface, sent);
  for (const auto& [name, value] : sent) {
    const auto got = client->get_property(kObject, name, kTimeout);
    ASSERT_TRUE(got) << name << ": " << got.error().message;
    EXPECT_EQ(*got, value) << name;
  }
  const auto all = client->get_all_properties(kObject, kTimeout);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(*all, sent);
}

TEST_F(DbusTest, ConvertsNumbersOnlyWhenTheyFit) {
  EXPECT_EQ(Value::byte(85).as_int(), 85);
  EXPECT_EQ(Value::byte(85).as_double(), 85.0);
  EXPECT_EQ(Value::uint64(~0ull).as_int(), std::nullopt);
  EXPECT_EQ(Value::dbl(1.5).as_int(), std::nullopt);
  EXPECT_EQ(Value::string("x").as_bool(), std::nullopt);
  EXPECT_EQ(Value::object_path("/a").as_string(), "/a");
}

TEST_F(DbusTest, ListsManagedObjectsBelowThePath) {
  service->set_object("/org/bluez/hci0", "org.bluez.Adapter1", {{"Powered", Value::boolean(true)}});
  service->set_object("/org/bluez/hci0/dev_AA", "org.bluez.Device1",
                      {{"Alias", Value::string("Mouse")}});
  service->set_object("/org/bluez/hci0/dev_AA", "org.bluez.Battery1",
                      {{"Percentage", Value::byte(40)}});
  const auto objects = client->get_managed_objects("org.halvern.Fake", "/", kTimeout);
  ASSERT_TRUE(objects) << objects.error().message;
  ASSERT_EQ(objects->size(), 2u);
  const auto& device = objects->at("/org/bluez/hci0/dev_AA");
  EXPECT_EQ(device.at("org.bluez.Device1").at("Alias").as_string(), "Mouse");
  EXPECT_EQ(device.at("org.bluez.Battery1").at("Percentage").as_int(), 40);
}

TEST_F(DbusTest, CallsAMethodAndReadsItsResults) {
  service->set_method_reply("/org/halvern/Fake", "org.halvern.Manager", "Summary",
                            {Value::string("ok"), Value::uint32(3)});
  const auto values = client->call({"org.halvern.Fake", "/org/halvern/Fake", "org.halvern.Manager"},
                                   "Summary", kTimeout);
  ASSERT_TRUE(values) << values.error().message;
  EXPECT_EQ(*values, (std::vector<Value>{Value::string("ok"), Value::uint32(3)}));
}

TEST_F(DbusTest, MissingServiceObjectOrPropertyIsUnavailable) {
  service->set_object(kObject.path, kObject.interface, {{"Name", Value::string("x")}});
  const struct {
    Target target;
    const char* property;
    const char* error_name;
  } cases[] = {
      {{"org.halvern.Nobody", kObject.path, kObject.interface},
       "Name",
       "org.freedesktop.DBus.Error.ServiceUnknown"},
      {{"org.halvern.Fake", "/org/halvern/Fake/none", kObject.interface},
       "Name",
       "org.freedesktop.DBus.Error.UnknownObject"},
      {{"org.halvern.Fake", kObject.path, "org.halvern.Other"},
       "Name",
       "org.freedesktop.DBus.Error.UnknownInterface"},
      {kObject, "Missing", "org.freedesktop.DBus.Error.UnknownProperty"},
  };
  for (const auto& c : cases) {
    const auto got = client->get_property(c.target, c.property, kTimeout);
    ASSERT_FALSE(got) << c.error_name;
    EXPECT_TRUE(got.error().unavailable()) << got.error().message;
    EXPECT_EQ(got.error().name, c.error_name);
  }
  const auto method = client->call(kObject, "NoSuchMethod", kTimeout);
  ASSERT_FALSE(method);
  EXPECT_TRUE(method.error().unavailable()) << method.error().message;
}

TEST_F(DbusTest, ServiceThatNeverAnswersTimesOutAsUnavailable) {
  service->set_object(kObject.path, kObject.interface, {{"Name", Value::string("x")}});
  service->set_silent(true);
  const auto got = client->get_property(kObject, "Name", 200ms);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().unavailable()) << got.error().message;
  EXPECT_TRUE(got.error().timed_out) << got.error().message;
  EXPECT_GE(service->calls(), 1);  // it did reach the service
}

TEST(DbusConnection, NoBusAtTheAddressIsUnavailable) {
  const auto got = Connection::at_address("unix:path=/nonexistent/halvern/bus", 1s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().unavailable()) << got.error().message;
}

TEST(DbusConnection, PeerThatAcceptsButNeverSpeaksTimesOut) {
  testing::TempTree tree;
  const std::string path = tree.at("silent.sock");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // the kernel completes connects; nobody answers
  const auto got = Connection::at_address("unix:path=" + path, 200ms);
  close(listener);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().unavailable()) << got.error().message;
  EXPECT_TRUE(got.error().timed_out) << got.error().message;
}

TEST(DbusConnection, RealSystemBusAnswersOrIsUnavailable) {
  // This machine may have no system bus; either way the answer comes, and an absent
  // bus reads as unavailable rather than as a failure.
  auto bus = Connection::system(1s);
  if (!bus) {
    EXPECT_TRUE(bus.error().unavailable()) << bus.error().message;
    return;
  }
  const auto id = bus->call(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"}, "GetId", 1s);
  ASSERT_TRUE(id) << id.error().message;
  ASSERT_EQ(id->size(), 1u);
  EXPECT_EQ(id->front().as_string().value_or("").size(), 32u);
}

}  // namespace
}  // namespace halvern_platform::dbus
