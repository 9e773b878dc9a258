// The program's central object over libhalvern_ffi in a home of its own, as a new user
// starts it on this machine (no Tarnel socket, nothing granted beyond what the machine
// gives), on the test's X server; and programs of the test that the engine sees as any
// other: detached from this process, whose own children it does not list.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "halvern/app/application_id.h"
#include "halvern/app/halvern_application.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_app::testing {

// A copy of a program under a name of its own, run in a session of its own whose parent has
// exited: adopted away from this process. Ended with its session.
class DetachedProgram {
 public:
  DetachedProgram(const std::filesystem::path& folder, const std::string& name, const std::filesystem::path& original,
                  std::vector<std::string> arguments) {
    std::filesystem::create_directories(folder);
    program_ = folder / name;
    std::filesystem::copy_file(original, program_, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    arguments.insert(arguments.begin(), name);
    start(arguments);
  }
  ~DetachedProgram() {
    if (session_ > 0) halvern_platform::testing::end_group(session_, std::chrono::milliseconds(0));
  }
  DetachedProgram(const DetachedProgram&) = delete;
  DetachedProgram& operator=(const DetachedProgram&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::filesystem::path& program() const { return program_; }

 private:
  void start(const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string path = program_.string();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      const pid_t grandchild = ::fork();
      if (grandchild == 0) {
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
      }
      const ssize_t written = ::write(fds[1], &grandchild, sizeof grandchild);
      ::_exit(written == sizeof grandchild ? 0 : 1);
    }
    ::close(fds[1]);
    if (child > 0) {
      // The keeper ends the session should the test die before it does.
      halvern_platform::testing::watch_group(child);
      int status = 0;
      ::waitpid(child, &status, 0);
      session_ = child;
    }
    pid_t grandchild = -1;
    if (child > 0 && ::read(fds[0], &grandchild, sizeof grandchild) == sizeof grandchild) pid_ = grandchild;
    ::close(fds[0]);
  }

  std::filesystem::path program_;
  pid_t session_ = -1;
  pid_t pid_ = -1;
};

inline std::filesystem::path sleepProgram() {
  return std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
}

// The program as a new user's first start has it: the real engine, bridge and permission
// coordinator, the settings in the home, no tray icon (the test's display has no tray host)
// and no colour-scheme portal.
struct RealProgram {
  RealProgram() {
    // Installed as the packages install it: the window's process is Halvern's own to the
    // window system, as the program's is.
    QGuiApplication::setApplicationName(QStringLiteral("Halvern"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationId.data(),
                                                            static_cast<qsizetype>(kApplicationId.size())));
    const std::filesystem::path applications = std::filesystem::path(home.tree.at("data")) / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / (std::string(kApplicationId) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Halvern\nExec=" << std::filesystem::read_symlink("/proc/self/exe").string()
        << "\nIcon=halvern\n";
    HalvernApplicationServices services;
    services.defaults = &defaults;
    services.stateEnvironment.defaults = &defaults;
    services.withoutTray = true;
    services.withoutColorSchemePortal = true;
    app = std::make_unique<HalvernApplication>(std::move(services));
  }

  halvern_platform::testing::TemporaryHome home;
  halvern_platform::testing::ScopedVariable mcpSocket{"HALVERN_MCP_SOCKET_PATH", std::nullopt};
  halvern_platform::testing::ScopedVariable tarnelSocket{"HALVERN_TARNEL_SOCKET", std::nullopt};
  halvern_ui::UserDefaults defaults{home.tree.at("defaults"), [](const std::string&) {}};
  std::unique_ptr<HalvernApplication> app;
};

}  // namespace halvern_app::testing
