#include "halvern/mcp/reports/process/inspection.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "halvern/mcp/reports/secret_mask.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/reputation/dpkg_signing.h"
#include "halvern/platform/testing/child_group.h"
#include "process_child.h"

namespace halvern_mcp::reports::process::inspection {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;

TEST(ValueIsSecret, ByKeyByValueAndByUrl) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"GH_AUTH", "x", true},         {"api_key", "", true},          {"PATH", "/usr/bin", false},
      {"X", "  -----BEGIN RSA", true}, {"X", "sk-abc", true},          {"X", "sk", false},
      {"X", "ghp_1", true},           {"X", "AKIAXX", true},          {"X", "glpat-1", true},
      {"X", "xoxb-1", true},          {"X", "AIzaSy", true},          {"DATABASE_URL", "postgres://u:pw@h/db", true},
      {"REPO", "https://example.org/x", false}, {"LANG", "C.UTF-8", false},
  };
  for (const auto& [key, value, secret] : cases) EXPECT_EQ(secrets::environment_value_is_secret(key, value), secret) << key << "=" << value;
  EXPECT_EQ(secrets::redacted_value_text("päss"), "‹redacted · 4 chars›");
}

TEST(RedactCommandLine, MasksSecretOptionsAndUrlPasswords) {
  EXPECT_EQ(secrets::masked_command_line("tool --token=abc --name=x  --api-key=k"),
            "tool --token=‹redacted› --name=x  --api-key=‹redacted›");
  EXPECT_EQ(secrets::masked_command_line("psql postgres://me:hunter2@db/x git@host:r"),
            "psql postgres://me:‹redacted›@db/x git@host:r");
  EXPECT_EQ(secrets::masked_command_line("plain -v"), "plain -v");
}

TEST(Environment, KeepsTheFirst512AndComposesTheNotes) {
  std::string block;
  for (int i = 0; i < 600; ++i) block += "VAR_" + std::to_string(i) + "=v" + std::string(1, '\0');
  block = "GH_AUTH=abcd" + std::string(1, '\0') + "PEM=-----BEGIN KEY" + std::string(1, '\0') + "URL=https://u:p@h" +
          std::string(1, '\0') + "bad\xff=1" + std::string(1, '\0') + "NOEQUALS" + std::string(1, '\0') + block;
  const auto env = parse_environment_block(block);
  ASSERT_EQ(env.entries.size(), 512u);
  EXPECT_EQ(env.entries[0].value, "‹redacted · 4 chars›");
  EXPECT_EQ(env.entries[1].value, "‹redacted · 14 chars›");
  EXPECT_EQ(env.entries[2].value, "‹redacted · 13 chars›");
  EXPECT_EQ(env.entries[3].key, "VAR_0");
  EXPECT_EQ(env.note, "showing the first 512; 3 value(s) redacted as likely secrets");
  EXPECT_EQ(parse_environment_block("").note, "No environment variables were readable for this process.");
  EXPECT_EQ(parse_environment_block(std::string("A=1\0\0B=2", 8)).entries.size(), 1u);
}

TEST(Environment, AnotherUsersProcessGivesTheSameUserNote) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to drop to uid 65534";
  const auto target = static_cast<std::uint32_t>(getpid());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    halvern_platform::testing::prepare_group_leader();
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    const auto env = read_process_environment(FileReader(), target);
    const std::string note = env.note.value_or("") + (env.entries.empty() ? "" : "+entries");
    (void)!write(fds[1], note.data(), note.size());
    _exit(0);
  }
  setpgid(child, child);
  halvern_platform::testing::watch_group(child);
  close(fds[1]);
  char buffer[256] = {};
  const ssize_t got = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  halvern_platform::testing::end_group(child, std::chrono::milliseconds(0));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
            "Environment variables require same-user ownership (elevation is not enabled in this build).");
}

TEST(KeyReaders, UnitAndDesktopEntries) {
  const std::string unit =
      "[Unit]\nDescription=x\n[Service]\n# ExecStart=/not\nExecStart=-@\"/opt/my tool\" --flag \\\n  more\n"
      "ExecStart=/second\nType=simple\nType=forking\n";
  EXPECT_EQ(unit_exec_program(unit), "/opt/my tool");
  EXPECT_EQ(unit_file_values(unit, "Service", "ExecStart").size(), 2u);
  EXPECT_EQ(unit_file_value(unit, "Service", "Type"), "forking");
  EXPECT_EQ(unit_file_value(unit, "Unit", "Type"), std::nullopt);
  EXPECT_EQ(unit_exec_program("[Service]\nExecStart=\n"), std::nullopt);
  const std::string desktop = "[Desktop Entry]\nName[de]=Werkzeug\nName=My\\sTool\nExec=tool %U --x=%%y\n[Other]\nName=No\n";
  EXPECT_EQ(desktop_entry_value(desktop, "Name"), "My Tool");
  EXPECT_EQ(desktop_exec_words(*desktop_entry_value(desktop, "Exec")), (std::vector<std::string>{"tool", "--x=%y"}));
  EXPECT_EQ(cgroup_service_unit("0::/user.slice/user-1000.slice/user@1000.service/app.slice/foo.service\n"),
            (CgroupUnit{"foo.service", true}));
  EXPECT_EQ(cgroup_service_unit("1:name=systemd:/system.slice/ssh.service\n0::/\n"), (CgroupUnit{"ssh.service", false}));
  EXPECT_EQ(cgroup_service_unit("0::/\n"), std::nullopt);
}

TEST(Signature, RealPackageCopiedBinaryAndWrongChecksum) {
  const auto ls = read_process_signature("/usr/bin/ls");
  EXPECT_TRUE(ls.is_signed) << ls.note.value_or("");
  EXPECT_EQ(ls.signing_id, "coreutils");
  EXPECT_EQ(ls.authority, (std::vector<std::string>{"Debian package: coreutils"}));
  EXPECT_EQ(ls.classification, "apple");
  EXPECT_EQ(ls.notarized, std::nullopt);

  TempTree tree;
  std::filesystem::copy_file("/usr/bin/ls", tree.path() + "/ls-copy");
  const auto copy = read_process_signature(tree.path() + "/ls-copy");
  EXPECT_FALSE(copy.is_signed);
  EXPECT_EQ(copy.classification, "unsigned");
  EXPECT_EQ(copy.note, "No installed package owns this executable.");

  tree.write("usr/bin/tool", "binary");
  tree.write("var/lib/dpkg/info/tool.list", "/usr/bin/tool\n");
  tree.write("var/lib/dpkg/info/tool.md5sums", "00000000000000000000000000000000  usr/bin/tool\n");
  const halvern_reputation::DpkgSigning fake(FileReader(tree.path()));
  const auto wrong = read_process_signature(fake, "/usr/bin/tool");
  EXPECT_FALSE(wrong.is_signed);
  EXPECT_EQ(wrong.signing_id, "tool");
  EXPECT_EQ(wrong.note, "The executable differs from the checksum package tool recorded.");

  const halvern_reputation::DpkgSigning none(FileReader(tree.path()), "/var/lib/absent");
  EXPECT_EQ(read_process_signature(none, "/usr/bin/tool").classification, "unknown");
}

TEST(Entitlements, FileCapabilitiesAndSetuid) {
  TempTree tree;
  std::filesystem::copy_file("/usr/bin/true", tree.path() + "/t");
  const FileReader files(tree.path());
  EXPECT_TRUE(read_entitlements(files, "/t").empty());
  std::filesystem::permissions(tree.path() + "/t", std::filesystem::perms::set_uid, std::filesystem::perm_options::add);
  halvern_platform::testing::ChildGroup setcap({.argv = {"/usr/sbin/setcap", "cap_net_raw+ep", tree.path() + "/t"}});
  const auto status = setcap.wait_for(std::chrono::seconds(60));
  if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
    EXPECT_EQ(read_entitlements(files, "/t"), (std::vector<std::string>{"cap_net_raw", "setuid"}));
  } else {
    EXPECT_EQ(read_entitlements(files, "/t"), (std::vector<std::string>{"setuid"}));
  }
}

TEST(Bundle, FlatpakSnapAndAppImageLayouts) {
  TempTree tree;
  tree.write("proc/40/root/.flatpak-info", "[Application]\nname=org.example.App\n");
  tree.write("usr/share/applications/org.example.App.desktop", "[Desktop Entry]\nName=Example\n");
  tree.write("snap/tool/12/meta/gui/tool.desktop", "[Desktop Entry]\nName=Snap Tool\n");
  const FileReader files(tree.path());
  const auto flatpak = read_process_bundle(files, 40, "/app/bin/app", {});
  ASSERT_TRUE(flatpak);
  EXPECT_EQ(flatpak->bundle_id, "org.example.App");
  EXPECT_EQ(flatpak->name, "Example");
  const auto snap = read_process_bundle(files, 41, "/snap/tool/12/bin/tool", {});
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->bundle_path, "/snap/tool/12");
  EXPECT_EQ(snap->version, "12");
  EXPECT_EQ(snap->name, "Snap Tool");
  const auto image = read_process_bundle(files, 41, "/tmp/.mount_abc/AppRun", {{"APPIMAGE", "/home/u/Tool.AppImage"}});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bundle_path, "/home/u/Tool.AppImage");
  EXPECT_EQ(read_process_bundle(files, 41, "/usr/bin/ls", {}), std::nullopt);
}

TEST(StartupEntry, CgroupUnitThenExecStartSearch) {
  TempTree tree;
  tree.write("proc/50/cgroup", "0::/system.slice/agent.service\n");
  tree.write("lib/systemd/system/agent.service", "[Service]\nExecStart=/usr/bin/agent\n");
  tree.write("proc/51/cgroup", "0::/\n");
  tree.write("home/u/.config/systemd/user/mine.service", "[Service]\nExecStart=/home/u/bin/mine --x\n");
  tree.write("etc/systemd/system/other.service", "[Service]\nExecStart=/home/u/bin/mine2\n");
  InspectionHost host{FileReader(tree.path()), nullptr, "/home/u", std::nullopt, 1};
  EXPECT_EQ(find_startup_entry(host, 50, "/usr/bin/agent"),
            (StartupEntryInfo{"launch-daemon", "agent.service", "/lib/systemd/system/agent.service"}));
  EXPECT_EQ(find_startup_entry(host, 51, "/home/u/bin/mine"),
            (StartupEntryInfo{"user-launch-agent", "mine.service", "/home/u/.config/systemd/user/mine.service"}));
  EXPECT_EQ(find_startup_entry(host, 51, "/home/u/bin/min"), std::nullopt);  // no substring match
  host.home = "relative";
  EXPECT_EQ(find_startup_entry(host, 51, "/home/u/bin/mine"), std::nullopt);
}

halvern_model::SystemSnapshot snapshot_with(std::uint32_t pid, std::optional<std::string> exe) {
  halvern_model::SystemSnapshot snapshot;
  snapshot.captured_at_millis = 1700000000000;
  halvern_model::EntitySnapshot entity;
  entity.entity_id = "proc:test";
  entity.display_name = "Test";
  halvern_model::ComponentSnapshot c;
  c.title = "test";
  c.process_id = pid;
  c.executable_path = std::move(exe);
  c.command_line = "test --password=hunter2";
  c.parent_summary = "launcher (pid 12) (pid 1)";
  c.memory_bytes = 4096;
  entity.components.push_back(c);
  snapshot.entities.push_back(entity);
  return snapshot;
}

TEST(Inspection, RefusalsAndDataSourceErrors) {
  testing::FakeDataSource source;
  EXPECT_EQ(process_inspect_json(source, 1), "Refusing to inspect or signal protected pid 1.");
  EXPECT_EQ(process_inspect_json(source, 4294967295u), "Refusing to inspect or signal out-of-range pid 4294967295.");
  source.errors["latest_snapshot"] = "engine lock poisoned";
  EXPECT_EQ(process_inspect_json(source, 2), "engine lock poisoned");
}

TEST(Inspection, OwnProcessEndToEnd) {
  testing::FakeDataSource source;
  const auto pid = static_cast<std::uint32_t>(getpid());
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  source.snapshot = snapshot_with(pid, exe);
  const auto report = build_process_inspection(source, pid);
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->alive);
  ASSERT_FALSE(report->safety_notes.empty());
  EXPECT_EQ(report->safety_notes.front(), "This is the running Halvern process; destructive actions are blocked.");
  EXPECT_EQ(report->command_line, "test --password=‹redacted›");
  EXPECT_EQ(report->parent_pid, 1u);
  EXPECT_EQ(report->sibling_process_count, 1u);
  ASSERT_TRUE(report->signature);
  EXPECT_EQ(report->signature->classification, "unsigned");  // a build output, no package
  EXPECT_FALSE(report->environment.empty());
  EXPECT_TRUE(std::any_of(report->loaded_dylibs.begin(), report->loaded_dylibs.end(),
                          [](const ProcessDylib& d) { return d.name.starts_with("libc.so"); }));
  EXPECT_EQ(report->dylib_summary.total, report->loaded_dylibs.size());
}

TEST(Inspection, UnattributedPreloadChildAndDeadPid) {
  // The maps name the file itself, not the versioned link.
  const std::string libz = std::filesystem::canonical("/usr/lib/x86_64-linux-gnu/libz.so.1");
  testing::TestChild child({"/bin/sleep", "30"}, {"LD_PRELOAD=" + libz, "GITHUB_TOKEN=ghp_x", "HOME=/root"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for_state('S'));
  testing::FakeDataSource source;
  source.snapshot = snapshot_with(999999, std::nullopt);
  const auto report = build_process_inspection(source, child.pid());
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->alive);
  EXPECT_EQ(report->safety_notes, (std::vector<std::string>{
                                      "This PID is not currently attributed to an Halvern entity; live ps data may still exist."}));
  EXPECT_EQ(report->command_line, "/bin/sleep 30");
  EXPECT_EQ(report->entity_id, std::nullopt);
  EXPECT_EQ(report->signature, std::nullopt);
  EXPECT_EQ(report->environment_note, "1 value(s) redacted as likely secrets");
  EXPECT_EQ(report->dylib_summary.injected, 1u);
  child.signal(SIGKILL);
  child.reap();
  const std::string json = process_inspect_json(source, child.pid());
  EXPECT_NE(json.find("\"alive\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"safety_notes\":[\"This PID is not currently attributed to an Halvern entity; live ps data "
                      "may still exist.\",\"The process is not visible to ps right now.\"]"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace halvern_mcp::reports::process::inspection
