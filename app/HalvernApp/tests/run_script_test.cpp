// scripts/run without a display: it names the bridge that AI clients can use instead, and
// that program must be where it says.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "halvern/platform/testing/beside_binary.h"
#include "halvern/ui/testing/process_group.h"

namespace {

namespace fs = std::filesystem;

TEST(RunScript, WithoutADisplayNamesTheBridgeThatExists) {
  const fs::path source = fs::weakly_canonical(halvern_platform::testing::beside_this_binary(HALVERN_SOURCE_ROOT));
  if (!fs::exists(source / "build/release/bin")) {
    GTEST_SKIP() << "the release tree is not built (scripts/setup builds it): " << source / "build/release";
  }
  // The script as it is, beside a setup that does nothing (the real one installs and
  // builds) and the checkout's build folder.
  QTemporaryDir tree;
  ASSERT_TRUE(tree.isValid());
  const fs::path root = tree.path().toStdString();
  fs::create_directories(root / "scripts");
  fs::copy_file(source / "scripts/run", root / "scripts/run");
  std::ofstream(root / "scripts/setup") << "#!/usr/bin/env bash\nexit 0\n";
  fs::create_directory_symlink(source / "build", root / "build");

  QProcess run;
  halvern_ui::testing::inGroupOfItsOwn(run);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  run.setProcessEnvironment(environment);
  run.start(QStringLiteral("bash"), {QString::fromStdString((root / "scripts/run").string())});
  ASSERT_TRUE(run.waitForFinished(60000)) << "scripts/run did not end";
  const QString message = QString::fromUtf8(run.readAllStandardError());
  EXPECT_EQ(run.exitCode(), 2) << message.toStdString();

  const auto match = QRegularExpression(QStringLiteral("can use (\\S+) without")).match(message);
  ASSERT_TRUE(match.hasMatch()) << message.toStdString();
  const fs::path bridge = root / match.captured(1).toStdString();
  EXPECT_TRUE(fs::is_regular_file(bridge)) << bridge;
  EXPECT_EQ(::access(bridge.c_str(), X_OK), 0) << bridge;
}

}  // namespace
