// The real program over libhalvern_ffi in a temporary home: one instance per user, and a
// SIGTERM ends it cleanly.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <filesystem>

#include "halvern/app/application_id.h"
#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_app {
namespace {

namespace fs = std::filesystem;

struct ProgramHome {
  ProgramHome() {
    runtime = fs::path(home.path()) / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    environment = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.path());
    environment.insert("HOME", root);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    environment.insert("XDG_CONFIG_HOME", root + "/.config");
    environment.insert("XDG_DATA_HOME", root + "/.local/share");
    environment.insert("XDG_STATE_HOME", root + "/.local/state");
    environment.insert("XDG_CACHE_HOME", root + "/.cache");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("HALVERN_MCP_SOCKET_PATH");
  }
  void start(QProcess& process) const {
    process.setProcessEnvironment(environment);
    process.setProgram(QString::fromStdString(halvern_platform::testing::beside_this_binary("Halvern")));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
  }
  [[nodiscard]] fs::path socket() const { return runtime / (std::string(kApplicationId) + ".socket"); }

  halvern_platform::testing::TempTree home;
  fs::path runtime;
  QProcessEnvironment environment;
};

TEST(HalvernProgramRealEngine, ASecondStartHandsOverAndSigtermEndsCleanly) {
  ProgramHome home;
  QProcess first;
  home.start(first);
  ASSERT_TRUE(first.waitForStarted(10000));
  // Ready once it listens beside its lock.
  for (int i = 0; i < 600 && !fs::exists(home.socket()); ++i) QTest::qWait(100);
  ASSERT_TRUE(fs::exists(home.socket())) << "the first instance never listened";

  QProcess second;
  home.start(second);
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  // The local MCP server's socket is gone with it.
  EXPECT_FALSE(fs::exists(fs::path(home.home.path()) / ".halvern" / "mcp.sock"));
}

}  // namespace
}  // namespace halvern_app
