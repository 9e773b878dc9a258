// Secrets planted in the arguments of real child processes, for the tests that check that
// no surface shows or writes them. Each row is a form a secret takes on a command line;
// each is started the ways people start programs:
//   - by path: argv[0] is the executable ("/…/planted-07 -c 'read _' ARGS");
//   - as `exec -a NAME` does: the same executable under another name ("mysql -c … ARGS");
//   - as a script its interpreter runs ("/…/python3 /…/scripts/mysql ARGS", through the
//     script's #! line);
//   - from a shell line: "sh -c ': mysql ARGS ; read _'", whose own argv holds the line.
// The programs are the shell ("planted-01", ...) and python3 for the scripts under paths of
// their own, a pair per row, so each row's children are entities of their own. Every child
// carries a secret and a word of its own ("--label plant07pk3z"), so what leaks names its
// row and way. It waits on a pipe the set holds (and ends when the test's process does), in
// a process group of its own; the set kills and reaps every child and removes the programs
// when it goes, whatever ended the test. Given one name, the set runs one program under it
// instead, so its children are one entity.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/testing/wait_until.h"

namespace halvern_ui::testing {

struct PlantedSecret {
  const char* form;
  // The name the program goes by: argv[0] under exec -a, the script's file name, the
  // program of the shell line.
  const char* program;
  // After the program's own words; "{secret}" stands for the child's secret.
  std::vector<std::string> args;
  // The child's stamp stands for each "#", after the row's "PlNN" (or "PLNN"): must
  // appear nowhere, whole or in part.
  std::string secret;
  // Must stay in the engine's own command line.
  std::string kept;
  // The form is masked by the program's name (redis-cli's -a): the program file has it too.
  bool namedCopy = false;
};

inline const std::vector<PlantedSecret>& plantedSecrets() {
  // What stands for a secret in the engine's own command lines.
  const std::string masked = "\u2039redacted\u203a";
  // clang-format off
  static const std::vector<PlantedSecret> rows = {
      {"long flag, space", "psql", {"--password", "{secret}"}, "Pl01#Hunter2", "--password " + masked},
      {"long flag, =", "psql", {"--password={secret}"}, "Pl02#EqForm", "--password=" + masked},
      {"short flag, space", "mysql", {"-p", "{secret}"}, "Pl03#Short", "-p " + masked},
      {"short flag, =", "mysql", {"-p={secret}"}, "Pl04#ShortEq", "-p=" + masked},
      {"-u user:pass", "curl", {"-u", "alice:{secret}"}, "Pl05#Pair", "-u alice:" + masked},
      {"--user user:pass", "curl", {"--user", "bob:{secret}"}, "Pl06#Pair", "--user bob:" + masked},
      {"--user=user:pass", "curl", {"--user=carol:{secret}"}, "Pl07#Pair", "--user=carol:" + masked},
      {"URL with credentials", "psql", {"https://dave:{secret}@db.example.com/x"}, "Pl08#Url",
       "https://dave:" + masked + "@db.example.com/x"},
      {"Bearer header", "curl", {"-H", "Authorization: Bearer {secret}"}, "Pl09#Bearer",
       "Authorization: Bearer " + masked},
      {"Basic header, = form", "curl", {"--header=Authorization: Basic {secret}"}, "Pl10#Basic",
       "--header=Authorization: Basic " + masked},
      {"*_TOKEN=", "deploy", {"DEPLOY_TOKEN={secret}"}, "Pl11#Token", "DEPLOY_TOKEN=" + masked},
      {"*_KEY=", "deploy", {"STRIPE_KEY={secret}"}, "Pl12#Key", "STRIPE_KEY=" + masked},
      {"*_SECRET=", "deploy", {"AWS_SECRET={secret}"}, "Pl13#Secret", "AWS_SECRET=" + masked},
      {"*PASSWORD=", "deploy", {"DB_PASSWORD={secret}"}, "Pl14#Password", "DB_PASSWORD=" + masked},
      {"--token", "deploy", {"--token", "{secret}"}, "Pl15#Token", "--token " + masked},
      {"--api-key=", "deploy", {"--api-key={secret}"}, "Pl16#ApiKey", "--api-key=" + masked},
      {"--secret", "deploy", {"--secret", "{secret}"}, "Pl17#Secret", "--secret " + masked},
      {"--pwd", "deploy", {"--pwd", "{secret}"}, "Pl18#Pwd", "--pwd " + masked},
      {"--passwd=", "deploy", {"--passwd={secret}"}, "Pl19#Passwd", "--passwd=" + masked},
      // The mysql and mariadb clients take the password attached to -p.
      {"short flag, attached", "mysql", {"-uroot", "-p{secret}"}, "Pl20#Attached", "-uroot -p" + masked},
      {"X-Api-Key header", "curl", {"-H", "X-Api-Key: {secret}"}, "Pl21#ApiKey", "X-Api-Key: " + masked},
      {"Cookie header", "curl", {"-H", "Cookie: session={secret}"}, "Pl22#Session", "Cookie: " + masked},
      {"--header=X-Auth-Token:", "curl", {"--header=X-Auth-Token:{secret}"}, "Pl23#AuthToken",
       "--header=X-Auth-Token:" + masked},
      {"--header, space", "curl", {"--header", "X-Session-Id: {secret}"}, "Pl24#SessionId", "X-Session-Id: " + masked},
      {"Proxy-Authorization header", "curl", {"-H", "Proxy-Authorization: Basic {secret}"}, "Pl25#Proxy",
       "Proxy-Authorization: Basic " + masked},
      {"--db-pass, space", "deploy", {"--db-pass", "{secret}"}, "Pl26#DbPass", "--db-pass " + masked},
      {"--db-pass=", "deploy", {"--db-pass={secret}"}, "Pl27#DbPass", "--db-pass=" + masked},
      {"--db-password, space", "deploy", {"--db-password", "{secret}"}, "Pl28#DbPassword", "--db-password " + masked},
      {"--db-password=", "deploy", {"--db-password={secret}"}, "Pl29#DbPassword", "--db-password=" + masked},
      {"--oauth2-bearer, space", "curl", {"--oauth2-bearer", "{secret}"}, "Pl30#Bearer", "--oauth2-bearer " + masked},
      {"--oauth2-bearer=", "curl", {"--oauth2-bearer={secret}"}, "Pl31#Bearer", "--oauth2-bearer=" + masked},
      {"--client-secret, space", "deploy", {"--client-secret", "{secret}"}, "Pl32#Client", "--client-secret " + masked},
      {"--client-secret=", "deploy", {"--client-secret={secret}"}, "Pl33#Client", "--client-secret=" + masked},
      {"redis-cli -a", "redis-cli", {"-h", "cache.local", "-a", "{secret}"}, "Pl34#Redis",
       "-h cache.local -a " + masked, true},
      // Credential shapes, whole once the stamp stands for "#".
      {"bare ghp_ token", "gh", {"api", "{secret}"}, "ghp_Pl35#aB3dE5fG7hJ9kL2mN4pQ6rS8tU0v", "api " + masked},
      {"gho_ token as a value", "gh", {"--foo={secret}"}, "gho_Pl36#aB3dE5fG7hJ9kL2mN4pQ6rS8tU0v", "--foo=" + masked},
      {"bare ghs_ token", "gh", {"run", "{secret}"}, "ghs_Pl37#aB3dE5fG7hJ9kL2mN4pQ6rS8tU0v", "run " + masked},
      {"bare github_pat_ token", "gh", {"push", "{secret}"},
       "github_pat_11Pl38#Zq8Wn2Lk5Rt7_K2m9Qx7Lr4Tz8Vb1Nc6Hd3Js5Pw0Fg2Ya7Ue4Io9Ok1Lj3Mn8Bv6Cx5Zs2D", "push " + masked},
      {"glpat- token as a value", "glab", {"--remote={secret}"}, "glpat-Pl39#Zq8Wn2Lk5Rt7", "--remote=" + masked},
      {"bare xoxb- token", "slack", {"post", "{secret}"}, "xoxb-2401234567-1234567890123-Pl40#Zq8Wn2Lk5Rt7Yv1Xc4Bm",
       "post " + masked},
      {"xoxs- token as a value", "slack", {"--session={secret}"},
       "xoxs-2401234567-1234567890123-Pl41#Zq8Wn2Lk5Rt7Yv1Xc4Bm", "--session=" + masked},
      {"bare sk- key", "chat", {"ask", "{secret}"}, "sk-Pl42#Zq8Wn2Lk5Rt7Yv1Xc4Bm", "ask " + masked},
      {"AKIA key id", "aws", {"--id", "{secret}"}, "AKIAPL43#QX7RZ2MW", "--id " + masked},
      {"bare JWT", "verify", {"check", "{secret}"},
       "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJPl44#IiwiaWF0IjoxNzAwMDAwMDAwfQ.Pl44#K2m9Qx7Lr4Tz8Vb1Nc6Hd3Js5Pw0Fg",
       "check " + masked},
  };
  // clang-format on
  return rows;
}

enum class PlantedStart { byPath, execAs, script, shellLine };
inline constexpr std::array<PlantedStart, 4> kPlantedStarts = {PlantedStart::byPath, PlantedStart::execAs,
                                                               PlantedStart::script, PlantedStart::shellLine};

inline const char* plantedStartName(PlantedStart start) {
  switch (start) {
    case PlantedStart::byPath:
      return "by path";
    case PlantedStart::execAs:
      return "through exec -a";
    case PlantedStart::script:
      return "as a script";
    case PlantedStart::shellLine:
      return "from a shell line";
  }
  return "?";
}

// The name of the n-th row's program (from 1).
inline std::string plantedProgramName(std::size_t n) {
  return (n < 10 ? "planted-0" : "planted-") + std::to_string(n);
}

struct PlantedChild {
  std::size_t row = 0;  // in plantedSecrets()
  PlantedStart start = PlantedStart::byPath;
  std::uint32_t pid = 0;
  std::string secret;
  std::string core;               // the part of the secret no other child's has
  std::string marker;             // the value of its "--label"
  std::vector<std::string> argv;  // as the engine reads it

  [[nodiscard]] const PlantedSecret& form() const { return plantedSecrets()[row]; }
  // "Bearer header, from a shell line"
  [[nodiscard]] std::string describe() const { return std::string(form().form) + ", " + plantedStartName(start); }
  // The file name of argv[0]: what the operator tier keeps of the command line.
  [[nodiscard]] std::string programName() const {
    const std::string& first = argv.front();
    return first.substr(first.rfind('/') + 1);
  }
  // How the engine's command line of the child starts: the program's words, as it joins
  // them, up to the row's own.
  [[nodiscard]] std::string head() const {
    if (start == PlantedStart::shellLine) return "sh -c : " + std::string(form().program) + " ";
    std::string out;
    for (const std::string& word : argv) {
      if (word == "--label") break;
      out += word + " ";
    }
    return out;
  }
};

struct PlantedOptions {
  // Every row is started each of these ways.
  std::vector<PlantedStart> starts{kPlantedStarts.begin(), kPlantedStarts.end()};
  // Each row once, taking the ways in turn.
  bool rotate = false;
  // One program under this name for every row (its children started by path or exec -a
  // are then one entity).
  std::string shared{};
};

class PlantedChildren {
 public:
  explicit PlantedChildren(const std::filesystem::path& folder, PlantedOptions options = {})
      : folder_(folder / "planted") {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    wait_ = ends[0];
    hold_ = ends[1];
    const std::filesystem::path log = folder_ / "children.log";
    const std::filesystem::path shell = std::filesystem::canonical("/bin/sh", error);
    const std::filesystem::path interpreter = std::filesystem::canonical("/usr/bin/python3", error);
    if (!options.shared.empty() && !place(shell, folder_ / options.shared)) return;
    const std::string tag = runTag();
    const auto& rows = plantedSecrets();
    for (std::size_t row = 0; row < rows.size(); ++row) {
      const PlantedSecret& form = rows[row];
      const std::string number = plantedProgramName(row + 1).substr(8);
      const std::filesystem::path own = folder_ / number;
      std::filesystem::create_directories(own / "scripts", error);
      const std::filesystem::path copy =
          options.shared.empty() ? own / (form.namedCopy ? std::string(form.program) : plantedProgramName(row + 1))
                                 : folder_ / options.shared;
      if (options.shared.empty() && !place(shell, copy)) return;
      std::vector<PlantedStart> starts = options.starts;
      if (options.rotate) starts = {options.starts[row % options.starts.size()]};
      // An entity shows a few of its processes only: each row's scripts run an
      // interpreter of their own.
      const std::filesystem::path python = own / "python3";
      const bool scripted = std::find(starts.begin(), starts.end(), PlantedStart::script) != starts.end();
      if (scripted && !place(interpreter, python)) return;
      const std::filesystem::path script = own / "scripts" / form.program;
      {
        std::ofstream out(script);
        out << "#!" << python.string() << "\nimport sys\nsys.stdin.read()\n";
      }
      ::chmod(script.c_str(), 0755);
      for (const PlantedStart start : starts) {
        PlantedChild child;
        child.row = row;
        child.start = start;
        const char way = start == PlantedStart::byPath   ? 'P'
                         : start == PlantedStart::execAs ? 'X'
                         : start == PlantedStart::script ? 'S'
                                                         : 'L';
        const std::string stamp = way + tag;
        child.secret = form.secret;
        child.core = form.secret.substr(form.secret.find('#') - 4, 4) + stamp;
        for (std::size_t at = child.secret.find('#'); at != std::string::npos; at = child.secret.find('#', at)) {
          child.secret.replace(at, 1, stamp);
        }
        std::string lower = stamp;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        child.marker = "plant" + number + lower;
        std::vector<std::string> args = {"--label", child.marker};
        for (std::string word : form.args) {
          if (const auto at = word.find("{secret}"); at != std::string::npos) word.replace(at, 8, child.secret);
          args.push_back(std::move(word));
        }
        std::string file;  // what is executed
        std::vector<std::string> exec;
        switch (start) {
          case PlantedStart::byPath:
          case PlantedStart::execAs:
            file = copy.string();
            exec = {start == PlantedStart::byPath ? file : std::string(form.program), "-c", "read _"};
            exec.insert(exec.end(), args.begin(), args.end());
            child.argv = exec;
            break;
          case PlantedStart::script:
            file = script.string();
            exec = {file};
            exec.insert(exec.end(), args.begin(), args.end());
            // The kernel runs the #! line's interpreter with the script's path after it.
            child.argv = {python.string()};
            child.argv.insert(child.argv.end(), exec.begin(), exec.end());
            break;
          case PlantedStart::shellLine: {
            file = shell.string();
            std::string line = std::string(": ") + form.program;
            for (const std::string& word : args) line += " " + shellQuoted(word);
            line += " ; read _";
            exec = {"sh", "-c", line};
            child.argv = exec;
            break;
          }
        }
        std::vector<char*> argv;
        for (std::string& word : exec) argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
          halvern_platform::testing::prepare_group_leader();
          const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
          if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
          }
          ::dup2(wait_, STDIN_FILENO);
          ::execv(file.c_str(), argv.data());
          ::_exit(127);
        }
        if (pid < 0) return;
        ::setpgid(pid, pid);
        halvern_platform::testing::watch_group(pid);
        child.pid = static_cast<std::uint32_t>(pid);
        children_.push_back(std::move(child));
      }
    }
    // Until its exec a child runs this test's program under the test's arguments.
    const auto deadline = std::chrono::steady_clock::now() + kConditionCeiling;
    for (const PlantedChild& child : children_) {
      std::string expected;
      for (const std::string& word : child.argv) expected += word + '\0';
      const std::string cmdline = "/proc/" + std::to_string(child.pid) + "/cmdline";
      for (;;) {
        std::ifstream in(cmdline, std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == expected) break;
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    started_ = !children_.empty();
  }
  ~PlantedChildren() {
    for (const PlantedChild& child : children_) {
      const auto pid = static_cast<pid_t>(child.pid);
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      halvern_platform::testing::forget_group(pid);
    }
    if (hold_ >= 0) ::close(hold_);
    if (wait_ >= 0) ::close(wait_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PlantedChildren(const PlantedChildren&) = delete;
  PlantedChildren& operator=(const PlantedChildren&) = delete;

  // Every child runs its program under its arguments.
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] std::filesystem::path log() const { return folder_ / "children.log"; }
  // By row, then in the order of the ways.
  [[nodiscard]] const std::vector<PlantedChild>& children() const { return children_; }
  [[nodiscard]] std::vector<std::uint32_t> pids() const {
    std::vector<std::uint32_t> out;
    for (const PlantedChild& child : children_) out.push_back(child.pid);
    return out;
  }

 private:
  // The program under another path: a hard link where one can be made (it shares the
  // original's pages), else a copy.
  static bool place(const std::filesystem::path& program, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::create_hard_link(program, to, error);
    return !error || std::filesystem::copy_file(program, to, error);
  }
  // Three upper-case letters or digits of this process, so that children of two tests
  // running at once never share a secret.
  static std::string runTag() {
    constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto n = static_cast<std::uint32_t>(::getpid());
    std::string tag;
    for (int i = 0; i < 3; ++i, n /= 36) tag += kDigits[n % 36];
    return tag;
  }
  static std::string shellQuoted(const std::string& word) {
    const bool plain =
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-") ==
        std::string::npos;
    return plain ? word : "'" + word + "'";
  }

  std::filesystem::path folder_;
  int wait_ = -1;  // the children's standard input: nothing comes, so they wait
  int hold_ = -1;
  std::vector<PlantedChild> children_;
  bool started_ = false;
};

}  // namespace halvern_ui::testing
