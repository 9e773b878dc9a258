// Secrets planted in the arguments of real child processes, for the tests that check that
// no surface shows or writes them. Each child is a copy of python3 under a name of its
// own ("planted-01", ...), so each is an entity of its own and shows whole, sleeping with
// the row's arguments after its script, in a process group of its own; the set kills
// and reaps every child and removes the copies when it goes, whatever ended the test.
// Given one name, every child runs one copy under it instead, so the set is one entity.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "halvern/platform/testing/child_group.h"

namespace halvern_ui::testing {

struct PlantedSecret {
  const char* form;
  std::vector<std::string> args;  // after the interpreter's script
  std::string secret;             // must appear nowhere
  std::string kept;               // must stay in the engine's own command line
};

inline const std::vector<PlantedSecret>& plantedSecrets() {
  static const std::vector<PlantedSecret> rows = {
      {"long flag, space", {"--password", "Pl01Hunter2"}, "Pl01Hunter2", "--password \u2039redacted\u203a"},
      {"long flag, =", {"--password=Pl02EqForm"}, "Pl02EqForm", "--password=\u2039redacted\u203a"},
      {"short flag, space", {"-p", "Pl03Short"}, "Pl03Short", "-p \u2039redacted\u203a"},
      {"short flag, =", {"-p=Pl04ShortEq"}, "Pl04ShortEq", "-p=\u2039redacted\u203a"},
      {"-u user:pass", {"-u", "alice:Pl05Pair"}, "Pl05Pair", "-u alice:\u2039redacted\u203a"},
      {"--user user:pass", {"--user", "bob:Pl06Pair"}, "Pl06Pair", "--user bob:\u2039redacted\u203a"},
      {"--user=user:pass", {"--user=carol:Pl07Pair"}, "Pl07Pair", "--user=carol:\u2039redacted\u203a"},
      {"URL with credentials", {"https://dave:Pl08Url@db.example.com/x"}, "Pl08Url",
       "https://dave:\u2039redacted\u203a@db.example.com/x"},
      {"Bearer header", {"-H", "Authorization: Bearer Pl09Bearer"}, "Pl09Bearer",
       "Authorization: Bearer \u2039redacted\u203a"},
      {"Basic header, = form", {"--header=Authorization: Basic Pl10Basic"}, "Pl10Basic",
       "--header=Authorization: Basic \u2039redacted\u203a"},
      {"*_TOKEN=", {"DEPLOY_TOKEN=Pl11Token"}, "Pl11Token", "DEPLOY_TOKEN=\u2039redacted\u203a"},
      {"*_KEY=", {"STRIPE_KEY=Pl12Key"}, "Pl12Key", "STRIPE_KEY=\u2039redacted\u203a"},
      {"*_SECRET=", {"AWS_SECRET=Pl13Secret"}, "Pl13Secret", "AWS_SECRET=\u2039redacted\u203a"},
      {"*PASSWORD=", {"DB_PASSWORD=Pl14Password"}, "Pl14Password", "DB_PASSWORD=\u2039redacted\u203a"},
      {"--token", {"--token", "Pl15Token"}, "Pl15Token", "--token \u2039redacted\u203a"},
      {"--api-key=", {"--api-key=Pl16ApiKey"}, "Pl16ApiKey", "--api-key=\u2039redacted\u203a"},
      {"--secret", {"--secret", "Pl17Secret"}, "Pl17Secret", "--secret \u2039redacted\u203a"},
      {"--pwd", {"--pwd", "Pl18Pwd"}, "Pl18Pwd", "--pwd \u2039redacted\u203a"},
      {"--passwd=", {"--passwd=Pl19Passwd"}, "Pl19Passwd", "--passwd=\u2039redacted\u203a"},
  };
  return rows;
}

// The name of the n-th child's program (from 1).
inline std::string plantedProgramName(std::size_t n) {
  return (n < 10 ? "planted-0" : "planted-") + std::to_string(n);
}

// One sleeping child per planted row, its program copied into folder/planted (one copy
// named shared for all, when given) and its output appended to folder/planted/children.log.
class PlantedChildren {
 public:
  explicit PlantedChildren(const std::filesystem::path& folder, std::string shared = {})
      : folder_(folder / "planted"), shared_(std::move(shared)) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const std::filesystem::path log = folder_ / "children.log";
    if (!shared_.empty() && !std::filesystem::copy_file("/usr/bin/python3", folder_ / shared_, error)) return;
    for (std::size_t n = 1; n <= plantedSecrets().size(); ++n) {
      const PlantedSecret& row = plantedSecrets()[n - 1];
      const std::filesystem::path program = folder_ / programName(n);
      if (shared_.empty() && !std::filesystem::copy_file("/usr/bin/python3", program, error)) return;
      std::vector<std::string> words = {program.string(), "-c", "import time; time.sleep(900)"};
      words.insert(words.end(), row.args.begin(), row.args.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      const pid_t pid = ::fork();
      if (pid == 0) {
        halvern_platform::testing::prepare_group_leader();
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
          ::dup2(out, STDOUT_FILENO);
          ::dup2(out, STDERR_FILENO);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
      }
      if (pid < 0) return;
      ::setpgid(pid, pid);
      halvern_platform::testing::watch_group(pid);
      pids_.push_back(pid);
    }
    // Until its exec a child runs this test's program under the test's arguments.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t i = 0; i < pids_.size(); ++i) {
      const std::filesystem::path exe = "/proc/" + std::to_string(pids_[i]) + "/exe";
      for (;;) {
        if (std::filesystem::read_symlink(exe, error).filename() == programName(i + 1)) break;
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    started_ = pids_.size() == plantedSecrets().size();
  }
  ~PlantedChildren() {
    for (const pid_t pid : pids_) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      halvern_platform::testing::forget_group(pid);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PlantedChildren(const PlantedChildren&) = delete;
  PlantedChildren& operator=(const PlantedChildren&) = delete;

  // Every child runs its program.
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] std::filesystem::path log() const { return folder_ / "children.log"; }
  // In the order of plantedSecrets().
  [[nodiscard]] std::vector<std::uint32_t> pids() const { return {pids_.begin(), pids_.end()}; }

 private:
  [[nodiscard]] std::string programName(std::size_t n) const {
    return shared_.empty() ? plantedProgramName(n) : shared_;
  }

  std::filesystem::path folder_;
  std::string shared_;
  std::vector<pid_t> pids_;
  bool started_ = false;
};

}  // namespace halvern_ui::testing
