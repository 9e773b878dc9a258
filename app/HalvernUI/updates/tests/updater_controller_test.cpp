// The start-up decision of the update controller, and the updater it holds.
#include <gtest/gtest.h>

#include <QMetaProperty>

#include <memory>
#include <string>

#include "halvern/ui/updates/updater_controller.h"

namespace halvern_ui {
namespace {

// Both texts are spelled out here, not taken from the controller, so a change of wording there
// fails these tests.
const QString kEnabled = QStringLiteral("Automatic update checks are enabled for direct-download releases.");
const QString kDisabled =
    QStringLiteral("Updates stay disabled until the release build includes an update feed address and a public key.");

// Kept apart from the fake so that a test can still read it once the updater is destroyed.
struct UpdaterLog {
  int made = 0;
  int checks = 0;
  bool released = false;
};

class FakeUpdater final : public Updater {
 public:
  explicit FakeUpdater(UpdaterLog& log) : log_(log) { ++log_.made; }
  ~FakeUpdater() override { log_.released = true; }
  void checkForUpdates() override { ++log_.checks; }

 private:
  // The destructor writes through this reference, so the log must outlive the controller that owns
  // the fake.
  UpdaterLog& log_;
};

UpdaterController::UpdaterFactory factoryFor(UpdaterLog& log) {
  // Captures the log by reference; each call makes a new fake and adds one to made.
  return [&log] { return std::make_unique<FakeUpdater>(log); };
}

TEST(UpdaterController, DecidesFromTheInformationEntries) {
  struct Case {
    const char* why;
    const char* information;
    bool configured;
  };
  // In the raw strings \n and \t are JSON escapes: the parser turns them into real white space,
  // which the controller then trims. So "\tk " counts as text and " \n\t\r\n " does not.
  const Case cases[] = {
      {"both entries", R"({"HalvernUpdateFeedURL":"https://example.org/feed.xml","HalvernUpdatePublicKey":"MCow"})",
       true},
      {"padded entries", R"({"HalvernUpdateFeedURL":" https://x/f \n","HalvernUpdatePublicKey":"\tk "})", true},
      {"key missing", R"({"HalvernUpdateFeedURL":"https://example.org/feed.xml"})", false},
      {"feed missing", R"({"HalvernUpdatePublicKey":"MCow"})", false},
      {"feed of blanks and line breaks",
       R"({"HalvernUpdateFeedURL":" \n\t\r\n ","HalvernUpdatePublicKey":"MCow"})", false},
      {"empty key", R"({"HalvernUpdateFeedURL":"https://x/f","HalvernUpdatePublicKey":""})", false},
      {"feed as a number", R"({"HalvernUpdateFeedURL":5,"HalvernUpdatePublicKey":"MCow"})", false},
      {"key as a list", R"({"HalvernUpdateFeedURL":"https://x/f","HalvernUpdatePublicKey":["MCow"]})", false},
      {"null entries", R"({"HalvernUpdateFeedURL":null,"HalvernUpdatePublicKey":null})", false},
      {"no object", R"(["https://x/f","MCow"])", false},
      {"no JSON", "HalvernUpdateFeedURL=https://x/f", false},
      {"no information", "", false},
  };
  for (const Case& c : cases) {
    // Declared before the controller, hence destroyed after it, when the fake has already written
    // released.
    UpdaterLog log;
    UpdaterController controller(QByteArray(c.information), factoryFor(log));
    EXPECT_EQ(controller.isConfigured(), c.configured) << c.why;
    EXPECT_EQ(controller.statusMessage(), c.configured ? kEnabled : kDisabled) << c.why;
    // A refused case must leave the factory uncalled, not merely drop what it made.
    EXPECT_EQ(log.made, c.configured ? 1 : 0) << c.why;
  }
}

TEST(UpdaterController, ConfiguredNeedsAnUpdater) {
  // Both entries hold text, so the updater alone decides. The empty factory is tested before the
  // call, which would otherwise throw std::bad_function_call; the second factory runs and returns
  // null.
  const QByteArray both(R"({"HalvernUpdateFeedURL":"https://x/f","HalvernUpdatePublicKey":"MCow"})");
  UpdaterController withoutFactory(both, {});
  EXPECT_FALSE(withoutFactory.isConfigured());
  EXPECT_EQ(withoutFactory.statusMessage(), kDisabled);
  UpdaterController factoryGivesNone(both, [] { return std::unique_ptr<Updater>(); });
  EXPECT_FALSE(factoryGivesNone.isConfigured());
  withoutFactory.checkForUpdates();  // nothing to ask, nothing fails
  factoryGivesNone.checkForUpdates();
}

TEST(UpdaterController, ChecksReachTheUpdaterItOwns) {
  UpdaterLog log;
  {
    // The inner scope ends the controller while the log lives on, so the release can be seen
    // below.
    UpdaterController controller(
        QByteArray(R"({"HalvernUpdateFeedURL":"https://x/f","HalvernUpdatePublicKey":"MCow"})"), factoryFor(log));
    ASSERT_TRUE(controller.isConfigured());
    controller.checkForUpdates();
    // Finds the method by name, which works because it is Q_INVOKABLE. Caller and controller share
    // a thread, so the call is direct and the count is already 2 on the next line.
    QMetaObject::invokeMethod(&controller, "checkForUpdates");  // as the menu command would
    EXPECT_EQ(log.checks, 2);
    EXPECT_FALSE(log.released);
  }
  EXPECT_TRUE(log.released);

  UpdaterLog unused;
  UpdaterController unconfigured(QByteArray(R"({"HalvernUpdateFeedURL":"https://x/f"})"), factoryFor(unused));
  unconfigured.checkForUpdates();
  EXPECT_EQ(unused.made, 0);
  EXPECT_EQ(unused.checks, 0);
}

TEST(UpdaterController, ThisBuildIsNotConfiguredAndItsPropertiesAreConstant) {
  // This constructor passes an empty factory, so the result is false whatever entries the build
  // carries.
  UpdaterController controller;
  EXPECT_FALSE(controller.isConfigured());
  EXPECT_EQ(controller.statusMessage(), kDisabled);
  EXPECT_TRUE(UpdaterController::buildInformation().startsWith('{'));

  const QMetaObject* meta = controller.metaObject();
  for (const char* name : {"isConfigured", "statusMessage"}) {
    // An unknown name gives index -1 and an invalid property, which the assertion stops at before
    // its flags are read.
    const QMetaProperty property = meta->property(meta->indexOfProperty(name));
    ASSERT_TRUE(property.isValid()) << name;
    EXPECT_TRUE(property.isConstant()) << name;
    EXPECT_FALSE(property.isWritable()) << name;
  }
  // An unknown property would also read as false here; the validity check above rules that out.
  EXPECT_EQ(controller.property("isConfigured").toBool(), false);
  EXPECT_EQ(controller.property("statusMessage").toString(), kDisabled);
}

}  // namespace
}  // namespace halvern_ui
