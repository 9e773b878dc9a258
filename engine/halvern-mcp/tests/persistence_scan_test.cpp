// The scan over temporary trees: the systemd unit folders, autostart entries and the
// crontab (through a replaying runner), the item cap, the cache and the deep package
// checks; and one read-only pass over the real machine's folders.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "halvern/mcp/reports/persistence/persistence_scan.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/replay_command_runner.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/reputation/digest.h"
#include "halvern/reputation/dpkg_signing.h"
#include "halvern/time/time.h"

namespace {

using namespace halvern_mcp::reports::persistence;
using halvern_platform::FileReader;
using halvern_platform::testing::exited;
using halvern_platform::testing::ReplayCommandRunner;
using halvern_platform::testing::TempTree;
using nlohmann::json;

// Goes together with kVendorMd5: the deep scan test writes this text as the program and records
// that checksum for it. Changing one without the other turns the program into a modified file.
constexpr std::string_view kVendorBinary = "vendor tool binary\n";
constexpr std::string_view kVendorMd5 = "159cf872b562d8c1cdc6fe7d681f4397";
// The replies are registered under this path plus "-l", and host() hands the same path to the
// scan. The two have to agree for the runner to find its reply.
constexpr std::string_view kCrontab = "/usr/bin/crontab";

// The command goes in unchanged, so a test can pass systemd prefixes such as "-" and specifiers
// such as %h to see how the scan reads them.
std::string unit(std::string_view exec_start) { return fmt::format("[Service]\nExecStart={}\n", exec_start); }

// A tree, an environment, a runner and a cache of the test's own.
struct ScanFixture {
  TempTree tree;
  ReplayCommandRunner runner;
  // Lives as long as the fixture, so a second scan in the same test meets what the first one
  // stored. Tests that need a fresh start make a new fixture.
  ScanCache cache;
  // PATH is what turns a bare name such as vendor-tool into /usr/bin/vendor-tool, and HOME decides
  // where the user's folders are. A test may change the map before it scans.
  std::map<std::string, std::string> environment{{"HOME", "/home/u"}, {"PATH", "/usr/bin:/bin"}};

  // The host points back into the fixture through the runner, the cache and the captured this, so
  // the fixture must outlive it and stay where it is. Without a signing object, the verdicts still
  // follow the package database in the tree.
  [[nodiscard]] PersistenceHost host(const halvern_reputation::DpkgSigning* signing = nullptr) {
    // Roots the reader at the temporary tree, so that absolute paths such as /etc/systemd/system
    // mean folders in the tree and the reports show them without the temporary prefix.
    PersistenceHost host{.files = FileReader(tree.path())};
    host.environment = [this](std::string_view name) -> std::optional<std::string> {
      const auto found = environment.find(std::string(name));
      // An unset variable gives no value, which the HOME test keeps apart from one set to empty
      // text.
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    host.runner = &runner;
    host.crontab_program = std::string(kCrontab);
    host.signing = signing;
    host.cache = &cache;
    return host;
  }

  // Every regular file of the tree last changed 30 days ago.
  void age_everything() const {
    // Thirty days is well outside the seven days the scan counts as recent. Call this after the
    // tree is written; a file written later is recent, which several tests use on purpose.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path())) {
      // last_write_time follows links, and the trees hold links to /dev/null and to absolute
      // paths. Skipping them keeps the test from touching files of the real machine.
      if (!entry.is_symlink()) std::filesystem::last_write_time(entry.path(), old);
    }
  }

  // Builds a new host for each call but shares the fixture's cache and runner. Parsing throws on
  // malformed JSON, so a broken document fails the test at once.
  [[nodiscard]] json scan(bool deep = false, const halvern_reputation::DpkgSigning* signing = nullptr) {
    return json::parse(persistence_scan_json_for_mode(deep, host(signing)));
  }
};

// Gives the first item with this path, or null when there is none. The pointer goes into the
// document, so the document must stay alive and unassigned while it is used. Crontab lines share
// one path, so for them this finds just the first.
const json* item_at(const json& document, std::string_view path) {
  for (const auto& item : document["items"]) {
    if (item["path"] == path) return &item;
  }
  return nullptr;
}

// Turns a JSON list into a vector that can be compared in order. An element that is not a string
// makes it throw.
std::vector<std::string> texts(const json& list) { return list.get<std::vector<std::string>>(); }

// The MD5 a package database records for a fixture file.
std::string md5_of(const TempTree& tree, std::string_view path) {
  // Hashes through a reader rooted at the tree. A path that cannot be hashed gives empty text,
  // which write_dpkg takes as the sign to record no checksum.
  const auto hashed = halvern_reputation::hash_file_with_identity(
      path, halvern_reputation::DigestAlgorithm::Md5, FileReader(tree.path()));
  return hashed ? hashed->digest : std::string();
}

// An installed package of the tree's package database, owning files as they are now:
// those under /etc as configuration files (their MD5s in the status file), the others
// through md5sums lines.
struct FakePackage {
  std::string name;
  // Absolute paths as the scanned machine sees them, with the leading slash; write_dpkg strips it
  // where the format wants that.
  std::vector<std::string> files;
};

// Takes the checksums at the moment of the call, so the files must be written before it and edits
// that should be noticed come after it. A second call replaces the status file, so pass the
// packages together.
void write_dpkg(const TempTree& tree, const std::vector<FakePackage>& packages) {
  std::string status;
  for (const auto& package : packages) {
    std::string list;
    std::string md5sums;
    std::string conffiles;
    for (const auto& path : package.files) {
      list += path + "\n";
      // dpkg keeps the checksums of configuration files in the status file and not in md5sums, so
      // the two kinds of file reach the scan by different ways and both get exercised.
      if (path.starts_with("/etc/")) {
        // The leading space marks a continuation line of the Conffiles field; without it the line
        // would be read as a new field.
        conffiles += fmt::format(" {} {}\n", path, md5_of(tree, path));
      } else if (const std::string md5 = md5_of(tree, path); !md5.empty()) {  // links have none
        // Paths in md5sums have no leading slash: /usr/bin/vendor-tool becomes
        // "usr/bin/vendor-tool" after the two spaces. A link is still in the .list file, so it is
        // owned but has no checksum.
        md5sums += fmt::format("{}  {}\n", md5, path.substr(1));
      }
    }
    tree.write(fmt::format("var/lib/dpkg/info/{}.list", package.name), list);
    tree.write(fmt::format("var/lib/dpkg/info/{}.md5sums", package.name), md5sums);
    status += fmt::format("Package: {}\nStatus: install ok installed\n", package.name);
    if (!conffiles.empty()) status += "Conffiles:\n" + conffiles;
    // The blank line ends the package's paragraph; without it the next package's fields would run
    // on into this one.
    status += "\n";
  }
  tree.write("var/lib/dpkg/status", status);
}

// The machine the main scan tests look at.
void write_machine(const TempTree& tree) {
  // The programs that exist. The units below also name /usr/bin/not-there and nosuch-tool, which
  // must not be added here, since their cases depend on a missing target.
  tree.write("usr/bin/vendor-tool", kVendorBinary);
  tree.write("usr/bin/try-tool", "x");
  tree.write("home/u/bin/agent", "x");
  // A program under a dot folder of the home, which the path rules call unusual. It gives
  // hid.service its warning.
  tree.write("home/u/.cache/x", "x");
  tree.write("tmp/payload", "x");
  // User units, one enabled.
  tree.write("home/u/.config/systemd/user/agent.service", unit("/home/u/bin/agent --serve"));
  // This link is what enables the unit. agent.service is the user unit expected to have
  // run_at_load true; the two below have no such link and get false.
  tree.symlink("home/u/.config/systemd/user/default.target.wants/agent.service", "../agent.service");
  // The leading "-" tells systemd to ignore a failure and is not part of the path, so the program
  // must come out as /home/u/.cache/x.
  tree.write("home/u/.config/systemd/user/hid.service", unit("-/home/u/.cache/x"));
  // %h stands for the home folder of a user unit, so this has to resolve to /home/u/bin/agent, the
  // same program as agent.service.
  tree.write("home/u/.config/systemd/user/home.service", unit("%h/bin/agent"));
  // Machine units: a mask over a vendor unit, a missing and a temporary-folder program.
  tree.symlink("etc/systemd/system/masked.service", "/dev/null");
  tree.write("etc/systemd/system/gone.service", unit("/usr/bin/not-there"));
  tree.write("etc/systemd/system/tmp.service", unit("/tmp/payload"));
  tree.write("etc/systemd/system/notes.txt", "not a unit");
  // The suffix match is case sensitive, so this file must be left out just like notes.txt,
  // although its content is a valid unit.
  tree.write("etc/systemd/system/CAPS.SERVICE", unit("/usr/bin/vendor-tool"));
  // Enables the timer, not the service. backup.service is still expected to have run_at_load true,
  // because the timer of the same name starts it.
  tree.symlink("etc/systemd/system/timers.target.wants/backup.timer", "/usr/lib/systemd/system/backup.timer");
  // Enables one instance of a template. The scan lists the template getty@.service, which must
  // count as enabled through its instance tty1.
  tree.symlink("etc/systemd/system/getty.target.wants/getty@tty1.service", "/usr/lib/systemd/system/getty@.service");
  // The empty ExecStart= clears the vendor's command before the next line sets a new one. The
  // program must therefore be vendor-tool, found through PATH, and not the /usr/bin/not-there of
  // the unit itself.
  tree.write("etc/systemd/system/dropped.service.d/override.conf", "[Service]\nExecStart=\nExecStart=vendor-tool -x\n");
  // Vendor units.
  tree.write("usr/lib/systemd/system/vendor.service", unit("/usr/bin/vendor-tool"));
  // Has the same name as the link to /dev/null under /etc, so it is listed with its program but as
  // disabled.
  tree.write("usr/lib/systemd/system/masked.service", unit("/usr/bin/vendor-tool"));
  tree.write("usr/lib/systemd/system/backup.service", unit("/usr/bin/vendor-tool backup"));
  tree.write("usr/lib/systemd/system/backup.timer", "[Timer]\nOnCalendar=daily\n");
  tree.write("usr/lib/systemd/system/getty@.service", unit("vendor-tool --tty %I"));
  tree.write("usr/lib/systemd/system/dropped.service", unit("/usr/bin/not-there"));
  tree.write("usr/lib/systemd/system/bare.service", unit("nosuch-tool"));
  tree.write("usr/lib/systemd/user/session.service", unit("/usr/bin/vendor-tool"));
  // Autostart: a user entry hiding the machine's, a hidden one, one with TryExec.
  tree.write("home/u/.config/autostart/shared.desktop", "[Desktop Entry]\nExec=/home/u/bin/agent\n");
  // Same file name as the user's entry above, which takes its place by the autostart rules, so
  // just the user's one is listed.
  tree.write("etc/xdg/autostart/shared.desktop", "[Desktop Entry]\nExec=/usr/bin/vendor-tool\n");
  tree.write("etc/xdg/autostart/hidden.desktop", "[Desktop Entry]\nExec=vendor-tool\nHidden=true\n");
  // A second way to switch an entry off. Both this and Hidden=true give disabled = true, while
  // run_at_load stays true, since the folder would start the entry.
  tree.write("etc/xdg/autostart/off.desktop", "[Desktop Entry]\nExec=vendor-tool\nX-GNOME-Autostart-enabled=false\n");
  // TryExec is expected to win as the program: the item names /usr/bin/try-tool although Exec
  // starts something else.
  tree.write("etc/xdg/autostart/try.desktop", "[Desktop Entry]\nTryExec=try-tool\nExec=something %U\n");
}

TEST(PersistenceScan, ReadsUnitsAutostartEntriesAndTheirStates) {
  ScanFixture fixture;
  write_machine(fixture.tree);
  // Owns the vendor units and their program, but not the files under /etc, the user's files or
  // fresh.service. Only what is listed here can come out as is_apple.
  write_dpkg(fixture.tree, {{"vendor",
                             {"/usr/bin/vendor-tool", "/usr/lib/systemd/system/vendor.service",
                              "/usr/lib/systemd/system/masked.service", "/usr/lib/systemd/system/backup.service",
                              "/usr/lib/systemd/system/backup.timer", "/usr/lib/systemd/system/getty@.service",
                              "/usr/lib/systemd/system/dropped.service", "/usr/lib/systemd/system/bare.service",
                              "/usr/lib/systemd/user/session.service"}}});
  fixture.age_everything();
  fixture.tree.write("usr/lib/systemd/user/fresh.service", unit("/usr/bin/vendor-tool"));  // just now
  // A user without a crontab makes the tool exit with 1, which is an ordinary state and adds no
  // item.
  fixture.runner.reply_to({std::string(kCrontab), "-l"}, exited(1, "", "no crontab for u\n"));
  const json document = fixture.scan();

  EXPECT_EQ(document["scan_mode"], "fast");
  EXPECT_EQ(document["deep_scan_available"], true);
  EXPECT_EQ(document["truncated"], false);
  // A listed location was looked at, not necessarily found: the tree has neither /etc/systemd/user
  // nor /etc/cron.d. The order is part of the check.
  EXPECT_EQ(texts(document["scanned_locations"]),
            (std::vector<std::string>{"/etc/systemd/user", "/etc/systemd/system", "/home/u/.config/systemd/user",
                                      "/usr/lib/systemd/user", "/usr/lib/systemd/system", "XDG autostart",
                                      "user crontab", "/etc/cron.d"}));
  EXPECT_EQ(document["degraded"][0]["source"], "other-user-units");
  EXPECT_EQ(document["degraded"][1]["reason"], "Other users' cron tables require elevated access.");
  EXPECT_EQ(document["cache_key"].get<std::string>().size(), 16u);
  // Only .service entries of the unit folders; the user's autostart entry hides the machine's.
  EXPECT_EQ(item_at(document, "/etc/systemd/system/notes.txt"), nullptr);
  EXPECT_EQ(item_at(document, "/etc/systemd/system/CAPS.SERVICE"), nullptr);
  EXPECT_EQ(item_at(document, "/etc/xdg/autostart/shared.desktop"), nullptr);
  EXPECT_EQ(document["summary"]["total_items"], document["items"].size());

  struct Case {
    std::string path;
    std::string kind;
    // Held as JSON so that a case can expect null, as the masked unit does with its missing
    // program.
    json program;
    json run_at_load;
    json disabled;
    std::string risk;
    bool is_apple;
  };
  // The risks follow from the fast rules. A user's unit gets review because nothing vouches for
  // it, hid.service and tmp.service get a warning from where their programs lie, and gone.service
  // is a danger because its target is missing. A vendor unit stays expected even when it is
  // masked.
  const std::vector<Case> cases{
      {"/home/u/.config/systemd/user/agent.service", "user-launch-agent", "/home/u/bin/agent", true, false,
       "review", false},
      {"/home/u/.config/systemd/user/hid.service", "user-launch-agent", "/home/u/.cache/x", false, false,
       "warning", false},
      {"/home/u/.config/systemd/user/home.service", "user-launch-agent", "/home/u/bin/agent", false, false,
       "review", false},
      {"/etc/systemd/system/masked.service", "launch-daemon", nullptr, false, true, "review", false},
      {"/etc/systemd/system/gone.service", "launch-daemon", "/usr/bin/not-there", false, false, "danger", false},
      {"/etc/systemd/system/tmp.service", "launch-daemon", "/tmp/payload", false, false, "warning", false},
      {"/usr/lib/systemd/system/vendor.service", "system-launch-daemon", "/usr/bin/vendor-tool", false, false,
       "expected", true},
      {"/usr/lib/systemd/system/masked.service", "system-launch-daemon", "/usr/bin/vendor-tool", false, true,
       "expected", true},
      {"/usr/lib/systemd/system/backup.service", "system-launch-daemon", "/usr/bin/vendor-tool", true, false,
       "expected", true},
      {"/usr/lib/systemd/system/getty@.service", "system-launch-daemon", "/usr/bin/vendor-tool", true, false,
       "expected", true},
      // A local drop-in makes the unit the administrator's.
      {"/usr/lib/systemd/system/dropped.service", "system-launch-daemon", "/usr/bin/vendor-tool", false, false,
       "review", false},
      // The package's unit names a program no installed package provides: it cannot start.
      {"/usr/lib/systemd/system/bare.service", "system-launch-daemon", "nosuch-tool", false, false, "review", false},
      // Changed after its package was installed, or never a package's.
      {"/usr/lib/systemd/user/fresh.service", "system-launch-agent", "/usr/bin/vendor-tool", false, false,
       "review", false},
      {"/home/u/.config/autostart/shared.desktop", "login-item", "/home/u/bin/agent", true, false, "review", false},
      {"/etc/xdg/autostart/hidden.desktop", "login-item", "/usr/bin/vendor-tool", true, true, "review", false},
      {"/etc/xdg/autostart/off.desktop", "login-item", "/usr/bin/vendor-tool", true, true, "review", false},
      {"/etc/xdg/autostart/try.desktop", "login-item", "/usr/bin/try-tool", true, false, "review", false},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.path);
    const json* item = item_at(document, expected.path);
    // Stops the test before the pointer is used. A scan that dropped an entry would otherwise
    // crash here instead of naming the path.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ((*item)["kind"], expected.kind);
    EXPECT_EQ((*item)["program"], expected.program);
    EXPECT_EQ((*item)["run_at_load"], expected.run_at_load);
    EXPECT_EQ((*item)["disabled"], expected.disabled);
    EXPECT_EQ((*item)["risk_level"], expected.risk);
    EXPECT_EQ((*item)["is_apple"], expected.is_apple);
    // A fast scan does not check programs against packages, so the signature is null even for
    // packaged ones.
    EXPECT_EQ((*item)["signature"], nullptr);
    EXPECT_FALSE((*item)["action_hints"].empty());
  }

  const json& vendor = *item_at(document, "/usr/lib/systemd/system/vendor.service");
  EXPECT_EQ(vendor["label"], "vendor.service");
  EXPECT_EQ(vendor["program_name"], "vendor-tool");
  EXPECT_EQ(vendor["mechanism"], "Vendor systemd service");
  EXPECT_EQ(vendor["owner"], "system");
  EXPECT_EQ(vendor["program_exists"], true);
  // The size comes from the file in the tree, 19 bytes for this text, which shows that the
  // reader's root was applied to the program as well.
  EXPECT_EQ(vendor["program_size_bytes"], kVendorBinary.size());
  EXPECT_EQ(vendor["recently_modified"], false);
  EXPECT_TRUE(vendor["risk_reasons"].empty());
  EXPECT_EQ(texts(vendor["action_hints"]),
            std::vector<std::string>{"Keep cached unless it changes or starts consuming resources."});

  const json& gone = *item_at(document, "/etc/systemd/system/gone.service");
  EXPECT_EQ(gone["program_exists"], false);
  EXPECT_EQ(gone["program_size_bytes"], nullptr);
  EXPECT_EQ(texts(gone["risk_reasons"]),
            (std::vector<std::string>{"Target executable was not found on disk.",
                                      "Package not verified in fast scan; run Deep audit for package verification."}));

  // A link to /dev/null holds no command to read, so there is no program to look for:
  // program_exists is null, which differs from the false of gone.service.
  const json& masked = *item_at(document, "/etc/systemd/system/masked.service");
  EXPECT_EQ(masked["source_modified_at_millis"], nullptr);  // the link's target is /dev/null
  EXPECT_EQ(masked["program_exists"], nullptr);
  EXPECT_EQ(masked["risk_reasons"][0], "Disabled entry; retained for inventory but not expected to launch.");
  EXPECT_EQ(masked["risk_reasons"][1], "No executable target could be resolved from this entry.");

  // Just the unit file is new here; its program was aged with the rest. A recent change of either
  // one is enough for the flag.
  const json& fresh = *item_at(document, "/usr/lib/systemd/user/fresh.service");
  EXPECT_EQ(fresh["recently_modified"], true);
  EXPECT_EQ(texts(fresh["risk_reasons"]),
            (std::vector<std::string>{"Entry or target changed within the last 7 days.",
                                      "Package not verified in fast scan; run Deep audit for package verification."}));
  // A count of one also shows that age_everything took the rest of the tree out of the seven days.
  EXPECT_EQ(document["summary"]["recently_modified_count"], 1);

  const json& autostart = *item_at(document, "/home/u/.config/autostart/shared.desktop");
  EXPECT_EQ(autostart["label"], "shared.desktop");
  EXPECT_EQ(autostart["mechanism"], "Autostart entry");
  EXPECT_EQ(autostart["is_user_scope"], true);
}

// Each crontab line that is not blank or a comment becomes one item, with the whole line as its
// program. The lines come from the replaying runner, so no real crontab is read.
TEST(PersistenceScan, CrontabLinesBecomeWarningItems) {
  struct Case {
    std::string name;
    halvern_platform::testing::CommandResult reply;
    std::vector<std::string> programs;
  };
  // In "setting and command" the carriage return, the comment and the outer spaces go: " 0 3 * * *
  // /usr/bin/backup --all " is reported without its first and last space. The MAILTO setting
  // counts as an item too. When the tool times out, the scan still completes, with no cron items.
  const std::vector<Case> cases{
      {"comments only", exited(0, "# m h dom mon dow command\n\n   # indented\n"), {}},
      {"setting and command", exited(0, "MAILTO=someone\r\n# nightly\n 0 3 * * * /usr/bin/backup --all \n"),
       {"MAILTO=someone", "0 3 * * * /usr/bin/backup --all"}},
      {"reboot line", exited(0, "@reboot /home/u/bin/agent"), {"@reboot /home/u/bin/agent"}},
      {"no crontab", exited(1, "", "no crontab for u\n"), {}},
      {"tool stuck", halvern_platform::testing::failed(halvern_platform::CommandErrorKind::TimedOut, "timed out"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps the requests and the cache of one case out of the next,
    // which the request count below depends on.
    ScanFixture fixture;
    fixture.runner.reply_to({std::string(kCrontab), "-l"}, c.reply);
    const json document = fixture.scan();
    std::vector<std::string> programs;
    for (const auto& item : document["items"]) {
      programs.push_back(item["program"].get<std::string>());
      EXPECT_EQ(item["kind"], "cron");
      // The path field holds a description here, since the lines come from a command and not from
      // a file the scan opened.
      EXPECT_EQ(item["path"], "crontab (current user)");
      EXPECT_EQ(item["label"], nullptr);
      EXPECT_EQ(item["program_name"], "cron command");
      // The command gives no modification time, so the time of the scan is used. It is part of the
      // cache key, which is why a machine with crontab lines gets a new key at each scan.
      EXPECT_EQ(item["source_modified_at_millis"], document["captured_at_millis"]);
      EXPECT_EQ(item["risk_level"], "warning");
      EXPECT_EQ(texts(item["risk_reasons"]),
                std::vector<std::string>{"Cron runs shell text, so review the command rather than only the binary."});
      EXPECT_EQ(texts(item["notes"]),
                std::vector<std::string>{"Scheduled command; not package-verified because it is a shell line."});
    }
    EXPECT_EQ(programs, c.programs);
    EXPECT_EQ(document["summary"]["warning_count"], c.programs.size());
    // The lines have no signature, but cron items are not counted as unknown.
    EXPECT_EQ(document["summary"]["unknown_signature_count"], 0);
    const auto requests = fixture.runner.requests();
    // The tool is run once per scan, under a time limit of five seconds, so a stuck crontab cannot
    // hold the scan for long.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(5));
  }
}

TEST(PersistenceScan, WithoutAnAbsoluteHomeTheUserFoldersAreSkipped) {
  // Unset, empty and relative are treated alike: without an absolute home there is no folder that
  // could be read reliably.
  for (const auto& home : std::vector<std::optional<std::string>>{std::nullopt, "", "relative/home"}) {
    SCOPED_TRACE(home.value_or("(unset)"));
    ScanFixture fixture;
    // Removes the default first, so the nullopt case really has no HOME; the other two then put
    // their text in.
    fixture.environment.erase("HOME");
    if (home) fixture.environment["HOME"] = *home;
    fixture.tree.write("etc/systemd/user/agent.service", unit("/usr/bin/agent"));
    // Sits where the user folder would be if an empty home were simply put in front of "/.config".
    // Finding it would show that the home was not checked.
    fixture.tree.write(".config/systemd/user/stray.service", unit("/usr/bin/agent"));
    fixture.tree.write("etc/xdg/autostart/a.desktop", "[Desktop Entry]\nExec=/usr/bin/agent\n");
    const json document = fixture.scan();
    ASSERT_EQ(document["items"].size(), 2u);
    EXPECT_EQ(document["items"][0]["kind"], "launch-agent");
    EXPECT_EQ(document["items"][1]["kind"], "login-item");
    // One fewer than the eight of a normal scan, because the user's unit folder is not looked at.
    // The autostart and crontab sources are still listed.
    EXPECT_EQ(document["scanned_locations"].size(), 7u);
  }
}

// A named pipe where the scan reads an entry, a unit or a drop-in: opening one waits for a
// writer, which would hold the scan (and the thread that runs it) for good. The scan reads
// none of them and still lists the entries, as it does a file it cannot read.
TEST(PersistenceScan, NamedPipesAmongTheEntriesAreNeverOpened) {
  ScanFixture fixture;
  // Ordinary entries beside the pipes, one per folder, show that skipping a pipe does not end the
  // reading of its folder.
  fixture.tree.write("etc/systemd/system/real.service", unit("/usr/bin/agent"));
  // Changes only the description, so the program of real.service must still come from the unit
  // itself.
  fixture.tree.write("etc/systemd/system/real.service.d/keep.conf", "[Unit]\nDescription=kept\n");
  fixture.tree.write("etc/xdg/autostart/real.desktop", "[Desktop Entry]\nExec=/usr/bin/agent\n");
  const std::vector<std::string> pipes = {"etc/systemd/system/pipe.service", "etc/systemd/system/real.service.d/pipe.conf",
                                          "etc/xdg/autostart/pipe.desktop"};
  // mkfifo does not create folders, so it has to come after the writes above, which made them.
  for (const auto& pipe : pipes) ASSERT_EQ(::mkfifo(fixture.tree.at(pipe).c_str(), 0600), 0) << pipe;

  // Runs the scan on a thread of its own, so the test can notice when it does not come back.
  auto scan = std::async(std::launch::async, [&] { return fixture.scan(); });
  // Sixty seconds is far more than this small tree should need, so a slow machine is not mistaken
  // for a blocked scan.
  if (scan.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // A reader waiting in open: a writer that comes and goes lets it go on, to the next.
    do {
      for (const auto& pipe : pipes) {
        // Opening a pipe for writing with O_NONBLOCK fails at once when no reader waits, so a
        // negative result is normal here. When it succeeds, the waiting reader gets going and sees
        // the end of the file as soon as the writer closes.
        const int fd = ::open(fixture.tree.at(pipe).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    } while (scan.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    // Reached only once the scan has ended. The future from std::async waits for its thread when
    // it is destroyed, so failing earlier would leave the test hanging.
    FAIL() << "the scan waited on a named pipe";
  }
  const json document = scan.get();
  ASSERT_NE(item_at(document, "/etc/systemd/system/real.service"), nullptr);
  EXPECT_EQ((*item_at(document, "/etc/systemd/system/real.service"))["program"], "/usr/bin/agent");
  ASSERT_NE(item_at(document, "/etc/xdg/autostart/real.desktop"), nullptr);
  EXPECT_EQ((*item_at(document, "/etc/xdg/autostart/real.desktop"))["program"], "/usr/bin/agent");
  for (const char* path : {"/etc/systemd/system/pipe.service", "/etc/xdg/autostart/pipe.desktop"}) {
    SCOPED_TRACE(path);
    const json* item = item_at(document, path);
    ASSERT_NE(item, nullptr);
    // The pipe is listed by name but has no program, as nothing could be read from it. A missing
    // key and a null value are both accepted.
    EXPECT_TRUE(!item->contains("program") || (*item)["program"].is_null()) << item->dump();
  }
}

// Four scans of one tree around the limit of 4000 items. Unit folders stop at the limit, while
// autostart and crontab are checked against it once before they start, so either may go past it.
TEST(PersistenceScan, ItemCapStopsUnitsAndSkipsTheLaterSources) {
  ScanFixture fixture;
  for (std::size_t i = 0; i < 3999; ++i) {
    // Four padded digits, u0000 to u3998, leave the name u3999 free for the second step.
    fixture.tree.write(fmt::format("etc/systemd/system/u{:04}.service", i), unit("/usr/bin/agent"));
  }
  fixture.tree.write("usr/lib/systemd/system/late.service", unit("/usr/bin/agent"));
  fixture.tree.write("etc/xdg/autostart/a.desktop", "[Desktop Entry]\nExec=/usr/bin/agent\n");
  fixture.tree.write("etc/xdg/autostart/b.desktop", "[Desktop Entry]\nExec=/usr/bin/agent\n");
  fixture.runner.reply_to({std::string(kCrontab), "-l"}, exited(0, "MAILTO=x\n* * * * * true\n"));

  // 3999 units and a later one fill the list: no autostart entries, no crontab.
  json document = fixture.scan();
  EXPECT_EQ(document["items"].size(), 4000u);
  EXPECT_EQ(document["truncated"], true);
  // The sources that were skipped are still listed, so truncated is the field that tells a reader
  // the list is not complete.
  EXPECT_EQ(document["scanned_locations"].size(), 8u);
  EXPECT_NE(item_at(document, "/usr/lib/systemd/system/late.service"), nullptr);
  // An empty request list shows that the crontab tool was not run at all, rather than run and its
  // lines dropped.
  EXPECT_TRUE(fixture.runner.requests().empty());

  // 4000 in the first folder: the later folder adds nothing but is still listed.
  fixture.tree.write("etc/systemd/system/u3999.service", unit("/usr/bin/agent"));
  // The cache is shared by these scans, but the added unit changes the fingerprint, so the first
  // document cannot be served again.
  document = fixture.scan();
  EXPECT_EQ(document["items"].size(), 4000u);
  EXPECT_EQ(item_at(document, "/usr/lib/systemd/system/late.service"), nullptr);
  EXPECT_EQ(document["scanned_locations"][4], "/usr/lib/systemd/system");
  EXPECT_TRUE(fixture.runner.requests().empty());

  // 3999 units: both autostart entries are added past the cap, then the crontab is skipped.
  fixture.tree.remove("etc/systemd/system/u3999.service");
  fixture.tree.remove("usr/lib/systemd/system/late.service");
  document = fixture.scan();
  // 3999 units are below the limit, so both autostart entries go in: 3999 + 2 = 4001. The list is
  // then full and the crontab is not asked for.
  EXPECT_EQ(document["items"].size(), 4001u);
  EXPECT_TRUE(fixture.runner.requests().empty());

  // Without them, every crontab line is added past the cap.
  fixture.tree.remove("etc/xdg/autostart/a.desktop");
  fixture.tree.remove("etc/xdg/autostart/b.desktop");
  document = fixture.scan();
  EXPECT_EQ(document["items"].size(), 4001u);
  // The two crontab lines take positions 3999 and 4000, so the last one is the item that goes past
  // the limit.
  EXPECT_EQ(document["items"][4000]["kind"], "cron");
  EXPECT_EQ(document["truncated"], true);
  // Of the four scans in this test only the last one ran the tool.
  EXPECT_EQ(fixture.runner.requests().size(), 1u);
}

// Compares whole texts and capture times, because a document built anew from an unchanged tree has
// the same cache key and would look the same by its key alone.
TEST(PersistenceScan, CacheAnswersUnchangedFastScansOnly) {
  ScanFixture fixture;
  write_machine(fixture.tree);
  fixture.age_everything();
  fixture.tree.write("usr/lib/systemd/user/fresh.service", unit("/usr/bin/vendor-tool"));
  fixture.runner.reply_to({std::string(kCrontab), "-l"}, exited(1, ""));
  halvern_platform::ManualClock clock;
  // Starts from the real time because the files in the tree carry real times; a clock starting
  // elsewhere would make their ages meaningless.
  clock.set_realtime(halvern_platform::system_clock().realtime());
  // The scan reads the manual clock while this object lives, so it has to stay in scope to the end
  // of the test.
  const halvern_time::ScopedClock use(clock);

  const std::string first = persistence_scan_json_for_mode(false, fixture.host());
  clock.advance(std::chrono::seconds(30));
  // The text is equal to the byte although the clock moved on by 30 seconds. A new scan would
  // carry another captured_at_millis, so this one came from the cache.
  EXPECT_EQ(persistence_scan_json_for_mode(false, fixture.host()), first);

  // Eight days on, nothing changed on disk, but the fresh unit is no longer recent: the
  // stored document must not be served with its old flag.
  clock.advance(std::chrono::hours(24 * 8));
  const json later = json::parse(persistence_scan_json_for_mode(false, fixture.host()));
  // The key covers what is on disk and not how old it is, so it is the same as before. The key
  // alone therefore cannot decide whether a stored document may be served.
  EXPECT_EQ(later["cache_key"], json::parse(first)["cache_key"]);
  EXPECT_NE(later["captured_at_millis"], json::parse(first)["captured_at_millis"]);
  EXPECT_EQ((*item_at(later, "/usr/lib/systemd/user/fresh.service"))["recently_modified"], false);
  EXPECT_EQ(later["summary"]["recently_modified_count"], 0);

  // A crontab line carries the scan's time, so every scan is new.
  ReplayCommandRunner with_cron;
  // A second runner, because the fixture's runner already answers this command with an empty
  // crontab. The host made below still uses the fixture's cache.
  with_cron.reply_to({std::string(kCrontab), "-l"}, exited(0, "* * * * * true\n"));
  auto host = fixture.host();
  host.runner = &with_cron;
  const json a = json::parse(persistence_scan_json_for_mode(false, host));
  // One second is enough: the time goes into the cron item as its modification time and from there
  // into the key.
  clock.advance(std::chrono::seconds(1));
  const json b = json::parse(persistence_scan_json_for_mode(false, host));
  EXPECT_NE(a["cache_key"], b["cache_key"]);
  EXPECT_NE(a["captured_at_millis"], b["captured_at_millis"]);
}

TEST(PersistenceScan, DeepScanChecksProgramsAgainstTheirPackages) {
  ScanFixture fixture;
  write_machine(fixture.tree);
  // try-tool is listed as owned here but gets no line in md5sums below. That makes it the case of
  // a packaged file that nothing can be compared with.
  fixture.tree.write("var/lib/dpkg/info/vendor.list",
                     "/usr/bin/vendor-tool\n/usr/bin/try-tool\n/usr/lib/systemd/system/vendor.service\n");
  fixture.tree.write("var/lib/dpkg/info/vendor.md5sums",
                     fmt::format("{}  usr/bin/vendor-tool\n{}  usr/lib/systemd/system/vendor.service\n", kVendorMd5,
                                 md5_of(fixture.tree, "/usr/lib/systemd/system/vendor.service")));
  fixture.age_everything();
  fixture.runner.reply_to({std::string(kCrontab), "-l"}, exited(0, "* * * * * true\n"));
  // Made once the database files are in place and reading the same tree as the scan, so owners and
  // checksums belong to the files the entries name.
  const halvern_reputation::DpkgSigning signing(FileReader(fixture.tree.path()));

  (void)fixture.scan(false, &signing);
  // Follows a fast scan of the same tree on purpose: the deep scan must not be answered with the
  // document that the fast one left in the cache.
  const json document = fixture.scan(true, &signing);
  EXPECT_EQ(document["scan_mode"], "deep");
  EXPECT_EQ(document["deep_scan_available"], false);

  const json& vendor = *item_at(document, "/usr/lib/systemd/system/vendor.service");
  // "apple" is the text this report uses for a verified package file, and signing_id then holds
  // the name of the package.
  EXPECT_EQ(vendor["signature"]["classification"], "apple");
  EXPECT_EQ(vendor["signature"]["signing_id"], "vendor");
  EXPECT_EQ(vendor["risk_level"], "expected");
  EXPECT_TRUE(vendor["risk_reasons"].empty());

  // A user program the package database does not know; a temporary-folder one.
  const json& agent = *item_at(document, "/home/u/.config/systemd/user/agent.service");
  EXPECT_EQ(agent["signature"]["classification"], "unsigned");
  EXPECT_EQ(agent["risk_level"], "danger");
  // The deep verdict takes the place of the fast scan's remark; the advice to run a deep audit is
  // gone from the reasons.
  EXPECT_EQ(texts(agent["risk_reasons"]), std::vector<std::string>{"Executable is not a verified package file."});
  // Owned but with no checksum: no vouching.
  EXPECT_EQ((*item_at(document, "/etc/xdg/autostart/try.desktop"))["signature"]["classification"], "unsigned");

  // No program, a missing one, a bare name that is not on the path: no signature.
  for (const char* path : {"/etc/systemd/system/masked.service", "/etc/systemd/system/gone.service",
                           "/usr/lib/systemd/system/bare.service"}) {
    SCOPED_TRACE(path);
    const json& item = *item_at(document, path);
    EXPECT_EQ(item["signature"], nullptr);
    const auto reasons = texts(item["risk_reasons"]);
    // Looks at the last reason, since earlier ones differ: the masked unit has two before it and
    // the missing program one.
    EXPECT_EQ(reasons.back(), "Deep audit could not verify this target against a package.");
  }
  // Searched by kind because the path of a crontab item is only a description. It stays null when
  // no such item exists, and the assert below catches that.
  const json* cron = nullptr;
  for (const auto& item : document["items"]) {
    if (item["kind"] == "cron") cron = &item;
  }
  ASSERT_NE(cron, nullptr);
  EXPECT_EQ((*cron)["signature"], nullptr);
  // The user's agent (three entries), the hidden and temporary-folder programs, try-tool.
  EXPECT_EQ(document["summary"]["unsigned_or_adhoc_count"], 6);

  // A program replaced with its size and time kept: the fingerprint stays, the verdict
  // must not.
  const std::string vendor_path = fixture.tree.at("usr/bin/vendor-tool");
  // Taken before the file is rewritten and put back afterwards. With the same 19 bytes of length
  // as well, size and time cannot show the change; only hashing the content does.
  const auto stamp = std::filesystem::last_write_time(vendor_path);
  { std::ofstream(vendor_path, std::ios::trunc) << std::string(kVendorBinary.size(), 'z'); }
  std::filesystem::last_write_time(vendor_path, stamp);
  const json replaced = fixture.scan(true, &signing);
  const json& swapped = *item_at(replaced, "/usr/lib/systemd/system/vendor.service");
  EXPECT_EQ(swapped["signature"]["classification"], "unsigned");
  EXPECT_EQ(swapped["risk_level"], "danger");
  // The unit file still matches its checksum, but is_apple also depends on the program it runs.
  EXPECT_EQ(swapped["is_apple"], false);
}

// A machine with the distribution's own startup entries beside edited, unowned and
// user-made ones, scanned fast and deep: only unchanged files of installed packages,
// running packaged programs, are the system's own, which a person may hide.
TEST(PersistenceScan, OnlyUnchangedPackageEntriesAreTheSystemsOwn) {
  ScanFixture fixture;
  auto& tree = fixture.tree;
  tree.write("usr/bin/vendor-tool", kVendorBinary);
  tree.write("usr/bin/test", "test program\n");
  tree.write("usr/local/bin/tool", "local tool\n");
  tree.write("tmp/payload", "x");
  // Four equal units: "vendor" stays as it is, and the other three are each changed in a different
  // way further down. The Nice line gives "kept" a character to change without changing its
  // length.
  for (const char* name : {"vendor", "edited", "kept", "world"}) {
    tree.write(fmt::format("usr/lib/systemd/system/{}.service", name), unit("/usr/bin/vendor-tool") + "Nice=0\n");
  }
  // This unit and the next one are packaged, but the programs they run are not, so an unchanged
  // entry alone is not enough to be the system's own.
  tree.write("usr/lib/systemd/system/tmp.service", unit("/tmp/payload"));
  tree.write("usr/lib/systemd/system/local-prog.service", unit("/usr/local/bin/tool"));
  tree.write("usr/lib/systemd/user/session.service", unit("/usr/bin/vendor-tool --session"));
  // A unit that runs nothing of its own, the package's mask of an old service, and an
  // administrator's mask.
  tree.write("usr/lib/systemd/system/exit.service", "[Unit]\nDescription=Exit\n[Service]\nType=oneshot\n");
  // A link to /dev/null has no checksum to record, so it counts by being in the package's file
  // list. The administrator's link below has the same target but no owner.
  tree.symlink("usr/lib/systemd/system/old.service", "/dev/null");
  tree.symlink("etc/systemd/system/session-helper.service", "/dev/null");
  tree.write("etc/systemd/system/admin.service", unit("/usr/bin/vendor-tool"));
  tree.write("etc/xdg/autostart/vendor.desktop", "[Desktop Entry]\nExec=/usr/bin/vendor-tool\n");
  tree.write("etc/xdg/autostart/stray.desktop", "[Desktop Entry]\nExec=/usr/bin/vendor-tool\n");
  // The command runs two programs, test and vendor-tool, which is why both are in the package.
  // Lines in /etc/cron.d name a user before the command, so "root" is not taken for the program.
  tree.write("etc/cron.d/vendor", "# weekly\nMAILTO=root\n30 3 * * 0 root test -e /run/x || vendor-tool --scrub\n");
  tree.write("etc/cron.d/local", "* * * * * root /usr/bin/vendor-tool\n");
  tree.write("etc/cron.d/vendor.dpkg-old", "* * * * * root /usr/bin/vendor-tool\n");  // cron skips it
  tree.write("home/u/.config/autostart/app.desktop", "[Desktop Entry]\nExec=/usr/bin/vendor-tool\n");
  tree.write("home/u/.config/systemd/user/agent.service", unit("/usr/bin/vendor-tool"));
  // Has to come before the edits below: it records the checksums of the files as shipped, and the
  // edits then make them differ.
  write_dpkg(tree, {{"vendor",
                     {"/usr/bin/vendor-tool", "/usr/bin/test", "/usr/lib/systemd/system/vendor.service",
                      "/usr/lib/systemd/system/edited.service", "/usr/lib/systemd/system/kept.service",
                      "/usr/lib/systemd/system/world.service", "/usr/lib/systemd/system/tmp.service",
                      "/usr/lib/systemd/system/local-prog.service", "/usr/lib/systemd/user/session.service",
                      "/usr/lib/systemd/system/exit.service", "/usr/lib/systemd/system/old.service",
                      "/etc/xdg/autostart/vendor.desktop", "/etc/cron.d/vendor"}}});
  fixture.age_everything();
  // Edited since installation; edited with its size and times put back; opened to anyone.
  tree.write("usr/lib/systemd/system/edited.service", unit("/usr/bin/vendor-tool --edited"));
  // "Nice=9" is as long as "Nice=0", and the time is put back, so this change can be found by
  // checksum alone.
  const std::string kept = tree.at("usr/lib/systemd/system/kept.service");
  const auto stamp = std::filesystem::last_write_time(kept);
  { std::ofstream(kept, std::ios::trunc) << unit("/usr/bin/vendor-tool") + "Nice=9\n"; }
  std::filesystem::last_write_time(kept, stamp);
  // The content still matches the package. The write permission for others is what costs this unit
  // its standing, since anyone on the machine could change it.
  std::filesystem::permissions(tree.at("usr/lib/systemd/system/world.service"),
                               std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  fixture.runner.reply_to({std::string(kCrontab), "-l"}, exited(0, "* * * * * /usr/bin/vendor-tool\n"));

  // The order of the three scans matters: the first fast one knows nothing of checksums, the deep
  // one finds the change in kept.service, and the last one shows whether that finding lasts in the
  // shared cache.
  const json fast = fixture.scan(false);
  const json deep = fixture.scan(true);
  const json fast_after = fixture.scan(false);
  EXPECT_EQ(texts(fast["scanned_locations"]).back(), "/etc/cron.d");

  // Every item of a path, in report order.
  const auto items_at = [](const json& document, std::string_view path) {
    std::vector<const json*> found;
    for (const auto& item : document["items"]) {
      if (item["path"] == path) found.push_back(&item);
    }
    return found;
  };
  struct Case {
    std::string path;
    // Compared with is_apple in all three documents, so none of these entries may change sides
    // between fast and deep.
    bool own;
    std::string fast_risk;
    std::string deep_risk;
  };
  // The two unowned programs differ in the fast scan, where only /tmp earns a warning, and agree
  // in the deep one, where neither has a package. exit.service names no program and is still
  // expected, because its own file is verified.
  const std::vector<Case> cases{
      {"/usr/lib/systemd/system/vendor.service", true, "expected", "expected"},
      {"/usr/lib/systemd/user/session.service", true, "expected", "expected"},
      {"/etc/xdg/autostart/vendor.desktop", true, "expected", "expected"},
      {"/usr/lib/systemd/system/exit.service", true, "expected", "expected"},
      {"/usr/lib/systemd/system/old.service", true, "expected", "expected"},
      {"/etc/systemd/system/session-helper.service", false, "review", "review"},
      {"/etc/cron.d/vendor", true, "warning", "warning"},  // cron runs shell text
      {"/usr/lib/systemd/system/edited.service", false, "review", "review"},
      {"/usr/lib/systemd/system/world.service", false, "review", "review"},
      // Programs no package owns keep what their place and checksum earn.
      {"/usr/lib/systemd/system/tmp.service", false, "warning", "danger"},
      {"/usr/lib/systemd/system/local-prog.service", false, "review", "danger"},
      {"/etc/systemd/system/admin.service", false, "review", "review"},
      {"/etc/xdg/autostart/stray.desktop", false, "review", "review"},
      {"/etc/cron.d/local", false, "warning", "warning"},
      {"/home/u/.config/autostart/app.desktop", false, "review", "review"},
      {"/home/u/.config/systemd/user/agent.service", false, "review", "review"},
      {"crontab (current user)", false, "warning", "warning"},
  };
  for (const auto& c : cases) {
    for (const json* document : {&fast, &deep, &fast_after}) {
      // Reads the mode from the document itself, so the list of documents needs no second list of
      // expected columns beside it.
      const bool is_deep = (*document)["scan_mode"] == "deep";
      SCOPED_TRACE(fmt::format("{}, {}", c.path, is_deep ? "deep" : "fast"));
      const auto found = items_at(*document, c.path);
      // Without this, a path that is absent would pass, as the loop below would have nothing to
      // check.
      ASSERT_FALSE(found.empty());
      for (const json* item : found) {
        EXPECT_EQ((*item)["is_apple"], c.own);
        EXPECT_EQ((*item)["risk_level"], is_deep ? c.deep_risk : c.fast_risk);
      }
    }
  }
  EXPECT_EQ(items_at(deep, "/etc/cron.d/vendor").size(), 2u);  // the setting and the command
  EXPECT_TRUE(items_at(deep, "/etc/cron.d/vendor.dpkg-old").empty());
  // Index 1 is the command, after the MAILTO setting. The program keeps the whole line with its
  // schedule and user, while the comment line gives no item.
  EXPECT_EQ((*items_at(deep, "/etc/cron.d/vendor")[1])["program"], "30 3 * * 0 root test -e /run/x || vendor-tool --scrub");
  // Edited with its times kept: only the checksum tells, and the fast scan after the
  // deep one keeps what it found.
  const std::string kept_path = "/usr/lib/systemd/system/kept.service";
  EXPECT_EQ((*item_at(fast, kept_path))["is_apple"], true);
  EXPECT_EQ((*item_at(deep, kept_path))["is_apple"], false);
  // A fast scan would say true by size and time, as the first one did. The false comes from what
  // the deep scan remembered in the cache.
  EXPECT_EQ((*item_at(fast_after, kept_path))["is_apple"], false);
  // Review and not danger: the program it runs is still a verified file, and only the entry has
  // lost its standing.
  EXPECT_EQ((*item_at(deep, kept_path))["risk_level"], "review");
  // Checks the rule over all items and not just the table: a person may hide the is_apple items,
  // so a danger must not be among them.
  for (const json* document : {&fast, &deep}) {
    for (const auto& item : (*document)["items"]) {
      if (item["is_apple"] == true) {
        EXPECT_NE(item["risk_level"], "danger") << item["path"];
      }
    }
  }
}

// A machine whose packages ship interpreters, a script and startup entries beside ones
// an administrator or the user made. Package "vendor" owns:
//   binaries and a script, checked through md5sums lines; units and desktop entries in
//   /etc, which are configuration files, checked through the status file's Conffiles.
// Package "old" was removed with its configuration files left behind.
void write_packaged_machine(const TempTree& tree) {
  // The interpreters are packaged files here, so a script run through them would look vouched for
  // if the scan judged the interpreter in place of the script.
  tree.write("usr/bin/vendor-tool", kVendorBinary);
  tree.write("usr/bin/python3", "python interpreter\n");
  tree.write("usr/bin/sh", "posix shell\n");
  tree.write("usr/bin/env", "env program\n");
  tree.write("usr/share/vendor/tool.py", "print('tool')\n");
  // Has the text of the changed script; the checksum recorded for it below belongs to another
  // text, so the deep scan must call it unsigned.
  tree.write("usr/share/vendor/modified.py", "print('changed')\n");
  tree.write("home/u/.cache/x.py", "print('x')\n");

  // Units: packaged in the vendor folder and in /etc, an administrator's unit running a
  // packaged binary, an alias an administrator enabled, a packaged unit with a local
  // drop-in, a packaged script; the user's units running their own script.
  tree.write("usr/lib/systemd/system/vendor.service", unit("/usr/bin/vendor-tool"));
  tree.write("etc/systemd/system/packaged-local.service", unit("/usr/bin/vendor-tool --local"));
  tree.write("etc/systemd/system/local.service", unit("/usr/bin/vendor-tool"));
  // The relative link climbs three folders from etc/systemd/system to the root of the tree, so it
  // reaches the packaged unit. The entry is then judged by that file and comes out as expected.
  tree.symlink("etc/systemd/system/alias.service", "../../../usr/lib/systemd/system/vendor.service");
  tree.write("etc/systemd/system/tuned.service", unit("/usr/bin/vendor-tool --tune"));
  // No package owns this drop-in. It can change what the unit does, so tuned.service loses its
  // standing although its own file is unchanged.
  tree.write("etc/systemd/system/tuned.service.d/local.conf", "[Service]\nNice=5\n");
  tree.write("etc/systemd/system/tool.service", unit("/usr/bin/python3 /usr/share/vendor/tool.py"));
  tree.write("home/u/.config/systemd/user/x.service", unit("/usr/bin/python3 /home/u/.cache/x.py"));
  tree.write("home/u/.config/systemd/user/h.service", unit("/usr/bin/python3 %h/.cache/x.py"));

  // Autostart entries of the user, then of the machine.
  const auto entry = [&](std::string path, std::string_view exec) {
    // The scripts and commands go in as written, with their quotes and "~", so the scan has to
    // take them apart itself.
    tree.write(path, fmt::format("[Desktop Entry]\nType=Application\nExec={}\n", exec));
  };
  entry("home/u/.config/autostart/x.desktop", "/usr/bin/python3 /home/u/.cache/x.py");
  entry("home/u/.config/autostart/tilde.desktop", "python3 ~/.cache/x.py");
  entry("home/u/.config/autostart/env.desktop", "/usr/bin/env python3 /home/u/.cache/x.py");
  // Quoted shell text: the script's path is inside the argument of -c, where the scan does not
  // look for a file. This gives the note about sh without a script file.
  entry("home/u/.config/autostart/shc.desktop", R"(sh -c "python3 ~/.cache/x.py")");
  entry("home/u/.config/autostart/app.desktop", "/usr/bin/vendor-tool");
  // Points at a packaged entry, but the link itself was made in the user's folder. Unlike
  // alias.service, it must not gain the standing of its target.
  tree.symlink("home/u/.config/autostart/link.desktop", "/etc/xdg/autostart/vendor.desktop");
  entry("etc/xdg/autostart/vendor.desktop", "/usr/bin/vendor-tool");
  // Written like the others; it is made to differ from its package by the checksum recorded for it
  // further down.
  entry("etc/xdg/autostart/edited.desktop", "/usr/bin/vendor-tool");
  entry("etc/xdg/autostart/tool.desktop", "/usr/bin/python3 /usr/share/vendor/tool.py");
  entry("etc/xdg/autostart/modified.desktop", "/usr/bin/python3 /usr/share/vendor/modified.py");
  entry("etc/xdg/autostart/leftover.desktop", "/usr/bin/vendor-tool");

  const std::vector<std::string> shipped{"/usr/bin/vendor-tool", "/usr/bin/python3", "/usr/bin/sh",
                                         "/usr/bin/env", "/usr/share/vendor/tool.py",
                                         "/usr/share/vendor/modified.py", "/usr/lib/systemd/system/vendor.service"};
  // Files under /etc. Their checksums go only into the Conffiles field of the status file and not
  // into md5sums, so these verdicts show that the scan reads that field too.
  const std::vector<std::string> conffiles{"/etc/systemd/system/packaged-local.service",
                                           "/etc/systemd/system/tuned.service", "/etc/systemd/system/tool.service",
                                           "/etc/xdg/autostart/vendor.desktop", "/etc/xdg/autostart/edited.desktop",
                                           "/etc/xdg/autostart/tool.desktop", "/etc/xdg/autostart/modified.desktop"};
  std::string list;
  std::string md5sums;
  for (const auto& path : shipped) {
    list += path + "\n";
    // The package shipped the script before it was changed on disk.
    const std::string md5 = path == "/usr/share/vendor/modified.py" ? "8b3d8292a81de747e3a5009023ec0070"
                                                                     : md5_of(tree, path);
    md5sums += fmt::format("{}  {}\n", md5, path.substr(1));
  }
  std::string recorded;
  for (const auto& path : conffiles) {
    list += path + "\n";
    const std::string md5 = path == "/etc/xdg/autostart/edited.desktop" ? std::string(32, '0') : md5_of(tree, path);
    recorded += fmt::format(" {} {}\n", path, md5);
  }
  tree.write("var/lib/dpkg/info/vendor.list", list);
  tree.write("var/lib/dpkg/info/vendor.md5sums", md5sums);
  // The removed package still lists its file, so ownership by the list alone would vouch for the
  // entry. Its state in the status file has to be read as well.
  tree.write("var/lib/dpkg/info/old.list", "/etc/xdg/autostart/leftover.desktop\n");
  // The first checksum belongs to leftover.desktop and matches the file, so only the state
  // "deinstall ok config-files" keeps it from counting. The vendor paragraph ends its Conffiles
  // with an obsolete line and a description that runs over two lines, which the reader must get
  // past.
  tree.write("var/lib/dpkg/status",
             fmt::format("Package: old\nStatus: deinstall ok config-files\nConffiles:\n"
                         " /etc/xdg/autostart/leftover.desktop {}\nDescription: gone\n\n"
                         "Package: vendor\nStatus: install ok installed\nConffiles:\n{}"
                         " /etc/vendor.conf 00000000000000000000000000000000 obsolete\n"
                         "Description: a vendor\n long text\n",
                         md5_of(tree, "/etc/xdg/autostart/leftover.desktop"), recorded));
}

// The deep verdict joins two questions: is the file that runs a packaged one, and is the entry
// itself one. The fast scan of the same tree is kept beside it for the user's entries.
TEST(PersistenceScan, EntriesAreJudgedByTheirOwnFilesAndTheScriptsTheyRun) {
  ScanFixture fixture;
  write_packaged_machine(fixture.tree);
  fixture.age_everything();
  fixture.runner.reply_to({std::string(kCrontab), "-l"}, exited(1, ""));
  const halvern_reputation::DpkgSigning signing(FileReader(fixture.tree.path()));
  const json fast = fixture.scan(false, &signing);
  const json deep = fixture.scan(true, &signing);

  const std::string not_vouched =
      "Entry is not a verified package file, so the package of what it runs does not vouch for it.";
  const std::string user_script =
      "Runs the script /home/u/.cache/x.py with python3; the script's file is the one checked.";
  const std::string vendor_script =
      "Runs the script /usr/share/vendor/tool.py with python3; the script's file is the one checked.";
  struct Case {
    std::string path;
    std::string risk;
    bool is_apple;
    std::string classification;  // of the file judged
    std::vector<std::string> notes;
    // False by default, so just the cases with a packaged program and an entry that is not
    // verified have to set it.
    bool not_vouched_reason = false;
  };
  // local.service and packaged-local.service run the same program, and only the owner of the entry
  // sets them apart. For shc.desktop the file judged is sh, which is packaged; the entry then gets
  // review because nobody vouches for the text passed to it. modified.desktop is packaged itself,
  // yet a danger through its changed script.
  const std::vector<Case> cases{
      {"/usr/lib/systemd/system/vendor.service", "expected", true, "apple", {}},
      {"/etc/systemd/system/packaged-local.service", "expected", true, "apple", {}},
      {"/etc/systemd/system/alias.service", "expected", true, "apple", {}},
      {"/etc/systemd/system/local.service", "review", false, "apple", {}, true},
      {"/etc/systemd/system/tuned.service", "review", false, "apple", {}, true},
      {"/etc/systemd/system/tool.service", "expected", true, "apple", {vendor_script}},
      {"/home/u/.config/systemd/user/x.service", "danger", false, "unsigned", {user_script}},
      {"/home/u/.config/systemd/user/h.service", "danger", false, "unsigned", {user_script}},
      {"/home/u/.config/autostart/x.desktop", "danger", false, "unsigned", {user_script}},
      {"/home/u/.config/autostart/tilde.desktop", "danger", false, "unsigned", {user_script}},
      {"/home/u/.config/autostart/env.desktop", "danger", false, "unsigned", {user_script}},
      {"/home/u/.config/autostart/shc.desktop", "review", false, "apple",
       {"Runs sh without a script file named here; only the entry's own file can vouch for what it runs."}, true},
      {"/home/u/.config/autostart/app.desktop", "review", false, "apple", {}, true},
      {"/home/u/.config/autostart/link.desktop", "review", false, "apple", {}, true},
      {"/etc/xdg/autostart/vendor.desktop", "expected", true, "apple", {}},
      {"/etc/xdg/autostart/edited.desktop", "review", false, "apple", {}, true},
      {"/etc/xdg/autostart/tool.desktop", "expected", true, "apple", {vendor_script}},
      {"/etc/xdg/autostart/modified.desktop", "danger", false, "unsigned",
       {"Runs the script /usr/share/vendor/modified.py with python3; the script's file is the one checked."}},
      {"/etc/xdg/autostart/leftover.desktop", "review", false, "apple", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const json* item = item_at(deep, c.path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ((*item)["risk_level"], c.risk);
    EXPECT_EQ((*item)["is_apple"], c.is_apple);
    EXPECT_EQ((*item)["signature"]["classification"], c.classification);
    EXPECT_EQ(texts((*item)["notes"]), c.notes);
    const auto reasons = texts((*item)["risk_reasons"]);
    // Compares presence with the flag, so the reason is also checked to be absent where it does
    // not belong.
    EXPECT_EQ(std::find(reasons.begin(), reasons.end(), not_vouched) != reasons.end(), c.not_vouched_reason);
    // What the user made is never passed over as a system item, fast or deep.
    const json* listed = item_at(fast, c.path);
    ASSERT_NE(listed, nullptr);
    // The fast scan does not hash programs, so this checks that the place of the entry alone keeps
    // it from being listed as the system's.
    if (c.path.starts_with("/home/")) {
      EXPECT_EQ((*listed)["is_apple"], false);
      EXPECT_NE((*listed)["risk_level"], "expected");
    }
  }

  // The packaged script's package, not the interpreter's, is named.
  EXPECT_EQ((*item_at(deep, "/etc/systemd/system/tool.service"))["signature"]["signing_id"], "vendor");
  // The user's script in a hidden folder: its place counts as the target's, in both scans.
  for (const json* document : {&fast, &deep}) {
    const json& autostart = *item_at(*document, "/home/u/.config/autostart/x.desktop");
    // The program stays the interpreter, as the entry names it, while hidden_location is taken
    // from the folder of the script.
    EXPECT_EQ(autostart["program"], "/usr/bin/python3");
    EXPECT_EQ(autostart["hidden_location"], true);
  }
  // Warning for the place of the script; the danger of the deep scan needs the missing package,
  // which a fast scan does not look up.
  EXPECT_EQ((*item_at(fast, "/home/u/.config/autostart/x.desktop"))["risk_level"], "warning");
  EXPECT_EQ(texts((*item_at(deep, "/home/u/.config/autostart/x.desktop"))["risk_reasons"]),
            (std::vector<std::string>{"Target lives outside the usual app/system locations.",
                                      "Executable is not a verified package file."}));
}

// How an interpreter's options are read, seen through the note on what was checked.
TEST(PersistenceScan, InterpreterCommandsNameTheFileTheyRun) {
  // One entry is written per command line and a single deep scan reads them all. The notes tell
  // which file the scan took as the one that runs.
  ScanFixture fixture;
  // Only the names matter, so the files hold a single letter. They must exist in usr/bin for bare
  // names to be found through PATH.
  for (const char* program : {"python3", "python3.11", "bash", "sh", "env", "perl", "node", "ruby"}) {
    fixture.tree.write(fmt::format("usr/bin/{}", program), "x");
  }
  fixture.tree.write("usr/bin/vendor-tool", kVendorBinary);
  fixture.runner.reply_to({std::string(kCrontab), "-l"}, exited(1, ""));
  const auto script = [](std::string_view file, std::string_view runner) {
    return fmt::format("Runs the script {} with {}; the script's file is the one checked.", file, runner);
  };
  // This note is expected both for code given on the command line and for options the scan does
  // not know, so in doubt it names no script.
  const auto inline_code = [](std::string_view runner) {
    return fmt::format("Runs {} without a script file named here; only the entry's own file can vouch for what it "
                       "runs.",
                       runner);
  };
  struct Case {
    std::string exec;
    std::vector<std::string> notes;
  };
  // An option that takes a value must swallow it: in "-u -W ignore /home/u/s.py" the word ignore
  // is not the script, and "-Wignore" has its value attached. "--weird" is not known, so what
  // follows could be its value and no script is named. For env, options and settings such as FOO=1
  // are skipped before the program. "ruby s.rb" has a relative path and no folder to resolve it
  // from.
  const std::vector<Case> cases{
      {"python3 -u -W ignore /home/u/s.py", {script("/home/u/s.py", "python3")}},
      {"python3 -Wignore -X dev /home/u/s.py arg", {script("/home/u/s.py", "python3")}},
      {R"(python3 -c "import s")", {inline_code("python3")}},
      {"python3 -m http.server", {inline_code("python3")}},
      {"python3 --weird /home/u/s.py", {inline_code("python3")}},
      {"python3.11 /home/u/s.py", {script("/home/u/s.py", "python3.11")}},
      {R"(bash -lc "run")", {inline_code("bash")}},
      {"bash -o pipefail /home/u/s.sh", {script("/home/u/s.sh", "bash")}},
      {"bash --norc -- /home/u/s.sh", {script("/home/u/s.sh", "bash")}},
      {"bash +o history -e /home/u/s.sh", {script("/home/u/s.sh", "bash")}},
      {"sh", {inline_code("sh")}},
      {"sh -s", {inline_code("sh")}},
      {"env -i FOO=1 python3 /home/u/s.py", {script("/home/u/s.py", "python3")}},
      {"env -u HOME -- python3 /home/u/s.py", {script("/home/u/s.py", "python3")}},
      {R"(env -S "python3 /home/u/s.py")", {inline_code("env")}},
      {"env vendor-tool --x", {"Starts /usr/bin/vendor-tool through env; that file is the one checked."}},
      {"env no-such-tool", {"Starts a program through env that is not on the search path."}},
      {"perl -w /home/u/s.pl", {script("/home/u/s.pl", "perl")}},
      {R"(perl -e "print 1")", {inline_code("perl")}},
      {"perl -I lib /home/u/s.pl", {inline_code("perl")}},
      {"node /home/u/s.js", {script("/home/u/s.js", "node")}},
      {R"(node --eval "x")", {inline_code("node")}},
      {"ruby s.rb", {"Runs a script with ruby, but the script's file cannot be told from the entry."}},
      {"/usr/bin/vendor-tool /home/u/s.py", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index in the file name ties the entry to its case: c00.desktop holds the first command,
    // and the loop below looks it up by the same number.
    fixture.tree.write(fmt::format("home/u/.config/autostart/c{:02}.desktop", i),
                       fmt::format("[Desktop Entry]\nExec={}\n", cases[i].exec));
  }
  const halvern_reputation::DpkgSigning signing(FileReader(fixture.tree.path()));
  const json document = fixture.scan(true, &signing);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].exec);
    const json* item = item_at(document, fmt::format("/home/u/.config/autostart/c{:02}.desktop", i));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(texts((*item)["notes"]), cases[i].notes);
    // The tree has no package database and the entries are the user's own, so no way of writing
    // the command may end in "expected".
    EXPECT_NE((*item)["risk_level"], "expected");
  }
}

// Reads the folders of the machine that runs the test, so it checks rules that hold on any such
// machine instead of fixed items.
TEST(PersistenceScan, RealMachineFoldersReadOnly) {
  ReplayCommandRunner runner;  // no crontab of this machine's user is read
  ScanCache cache;
  // Takes the real environment and file system. The runner and the cache are replaced before the
  // first scan, so the test neither runs the crontab tool nor shares stored reports.
  PersistenceHost host = PersistenceHost::from_environment();
  host.runner = &runner;
  host.cache = &cache;
  const std::string text = persistence_scan_json_for_mode(false, host);
  const json document = json::parse(text);
  ASSERT_TRUE(document.is_object()) << text;
  EXPECT_GT(document["items"].size(), 0u);
  EXPECT_EQ(document["summary"]["total_items"], document["items"].size());
  const auto locations = texts(document["scanned_locations"]);
  EXPECT_NE(std::find(locations.begin(), locations.end(), "/usr/lib/systemd/system"), locations.end());
  for (const auto& item : document["items"]) {
    EXPECT_FALSE(item["action_hints"].empty());
    // Would also fail on a crontab item, whose path is a description without a slash, so it
    // confirms that the runner kept those lines out.
    EXPECT_TRUE(item["path"].get<std::string>().starts_with("/"));
  }

  // The distribution's own units, as their packages' checksums vouch for them, are
  // never a danger, fast or deep.
  const halvern_reputation::DpkgSigning signing;
  // The checks above have run by now and still count; just the part that needs checksums is
  // skipped on a machine without dpkg.
  if (!signing.has_database()) GTEST_SKIP() << "no package database on this machine";
  const json deep = json::parse(persistence_scan_json_for_mode(true, host));
  std::size_t checked = 0;
  for (const json* scan : {&document, &deep}) {
    for (const auto& item : (*scan)["items"]) {
      const std::string path = item["path"].get<std::string>();
      if (!path.starts_with("/usr/lib/systemd/")) continue;
      // Links are resolved first, so the check is made on the file an entry leads to. Entries
      // changed on this machine are passed over, as the rule is about unchanged package files.
      if (!signing.check(signing.files().resolve_links(path)).verified) continue;
      ++checked;
      EXPECT_NE(item["risk_level"], "danger") << path << " (" << (*scan)["scan_mode"] << ")";
    }
  }
  // Makes sure the loop met at least one verified unit; without that, the check for danger would
  // pass without having looked at anything.
  EXPECT_GT(checked, 0u);
}

}  // namespace
