// Mapped libraries from a fixture process table and from this process, and the
// startup entry kinds of unit folders.
#include "halvern/mcp/reports/loaded_libraries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "halvern/platform/testing/temp_tree.h"

namespace halvern_mcp {
namespace {

// The fixture covers the filters one by one: the libc file is mapped twice but listed once, while
// the program itself, the nameless mapping, [vdso] and the locale file do not carry a shared
// object name and drop out.
TEST(LoadedLibraries, SharedObjectsOnceEachWithPreloadsMarked) {
  halvern_platform::testing::TempTree tree;
  tree.write("proc/42/maps",
             "55d0a000-55d0b000 r--p 00000000 fd:01 100   /usr/bin/cat\n"
             "7f00a000-7f00b000 r--p 00000000 fd:01 200   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
             "7f00b000-7f00c000 r-xp 00001000 fd:01 200   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
             "7f00c000-7f00d000 rw-p 00000000 00:00 0 \n"
             "7f00d000-7f00e000 r--p 00000000 fd:01 300   /opt/hook/libhook.so\n"
             "7f00e000-7f00f000 r--p 00000000 fd:01 301   /home/u/My Libs/libspace.so.1 (deleted)\n"
             "7f00f000-7f010000 r--p 00000000 fd:01 302   /usr/lib/locale/C.utf8/LC_CTYPE\n"
             "7f010000-7f011000 r--p 00000000 fd:01 303   /opt/x/libevil.so\n"
             "7f011000-7f012000 r--p 00000000 00:00 0     [vdso]\n"
             "7f012000-7f013000 r--p 00000000 fd:01 304   /lib64/ld-linux-x86-64.so.2\n");
  // The length is passed because a string built from the bare literal would end at the first NUL
  // and lose LD_PRELOAD. The 46 bytes are the 45 written ones (13 for HOME, 32 for LD_PRELOAD)
  // plus the literal's own terminator.
  tree.write("proc/42/environ", std::string("HOME=/home/u\0LD_PRELOAD=libhook.so:/other.so\0", 46));
  tree.write("etc/ld.so.preload", "/opt/x/libevil.so\n");
  const halvern_platform::FileReader files(tree.path());

  const auto libraries = read_loaded_libraries(files, 42);
  ASSERT_TRUE(libraries) << libraries.error();
  // Rows keep the order of first mapping. libhook.so is marked through its bare name in
  // LD_PRELOAD, libevil.so through its full path in the preload file; /other.so is requested but
  // not mapped, so it gives no row. The path with a space stays whole and loses its " (deleted)"
  // suffix.
  const std::vector<ProcessDylib> expected{
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc.so.6", "system", false},
      {"/opt/hook/libhook.so", "libhook.so", "third_party", true},
      {"/home/u/My Libs/libspace.so.1", "libspace.so.1", "third_party", false},
      {"/opt/x/libevil.so", "libevil.so", "third_party", true},
      {"/lib64/ld-linux-x86-64.so.2", "ld-linux-x86-64.so.2", "system", false},
  };
  EXPECT_EQ(*libraries, expected);

  // Without a readable environment or preload file nothing is injected; a missing maps
  // file is the one failure.
  tree.remove("proc/42/environ");
  tree.remove("etc/ld.so.preload");
  const auto plain = read_loaded_libraries(files, 42);
  ASSERT_TRUE(plain);
  EXPECT_EQ(dylib_summary(*plain).injected, 0u);
  // Pid 43 has no folder in the tree, so its maps file cannot be read.
  EXPECT_FALSE(read_loaded_libraries(files, 43));
}

// The ending must be ".so", or ".so." with a version after it, in the last path component and with
// a name before it. So ".sock", "libso", a bare ".so" and a folder called "x.so.d" are all
// refused.
TEST(LoadedLibraries, NameRules) {
  EXPECT_TRUE(is_shared_object_path("/usr/lib/libz.so"));
  EXPECT_TRUE(is_shared_object_path("/usr/lib/libz.so.1.2.13"));
  EXPECT_FALSE(is_shared_object_path("/run/app.sock"));
  EXPECT_FALSE(is_shared_object_path("/opt/libso"));
  EXPECT_FALSE(is_shared_object_path("/opt/.so"));
  EXPECT_FALSE(is_shared_object_path("/opt/x.so.d/data"));
  // Colons, blanks and newlines all separate entries, and the leading blank and the double blank
  // leave no empty entry behind.
  EXPECT_EQ(preload_entries(" a.so:/b/c.so  d.so\n"),
            (std::vector<std::string>{"a.so", "/b/c.so", "d.so"}));
}

// Runs against the live process table, so it needs a test binary linked dynamically to a C library
// whose file name starts with libc.so.
TEST(LoadedLibraries, ThisProcessMapsItsCLibrary) {
  const auto libraries = read_loaded_libraries(halvern_platform::FileReader(),
                                               static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(libraries) << libraries.error();
  EXPECT_TRUE(std::any_of(libraries->begin(), libraries->end(), [](const ProcessDylib& l) {
    return l.name.starts_with("libc.so") && l.category == "system";
  }));
}

TEST(StartupEntries, KindByUnitFolder) {
  // The user's configuration folder is passed in by the loop below. The folder itself is no entry,
  // and "systemx" shows that a folder name has to match whole, not as a prefix.
  const struct {
    const char* path;
    const char* kind;
  } cases[] = {
      {"/etc/systemd/system/ssh.service", "launch-daemon"},
      {"/usr/lib/systemd/system/cron.service", "launch-daemon"},
      {"/lib/systemd/system/cron.service", "launch-daemon"},
      {"/etc/systemd/user/agent.service", "launch-agent"},
      {"/usr/lib/systemd/user/pipewire.service", "launch-agent"},
      {"/home/u/.config/systemd/user/sync.service", "user-launch-agent"},
      {"/home/u/.config/systemd/user", ""},
      {"/etc/systemd/systemx/a.service", ""},
      {"/tmp/a.service", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startup_entry_kind(c.path, "/home/u/.config"), c.kind) << c.path;
  }
}

}  // namespace
}  // namespace halvern_mcp
