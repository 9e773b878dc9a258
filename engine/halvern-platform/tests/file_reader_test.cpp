#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "halvern/platform/file_reader.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_platform {
namespace {

using testing::TempTree;

class FileReaderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("proc/stat", "cpu  1 2 3 4\nbtime 1700000000\n");
    tree.write("sys/devices/pci0000:00/nvme0n1/size", "1000215216\n");
    tree.write("sys/devices/pci0000:00/nvme0n1/device/model", "Samsung SSD 980   \n");
    // sysfs stores class entries as links; an absolute target must resolve inside the tree.
    tree.symlink("sys/block/nvme0n1", "/sys/devices/pci0000:00/nvme0n1");
    tree.symlink("sys/block/vda", "../devices/pci0000:00/nvme0n1");
  }
  TempTree tree;
  FileReader files{tree.path()};
};

TEST_F(FileReaderTree, ReadsFilesAsIfTheTreeWereRoot) {
  EXPECT_EQ(files.read_file("/proc/stat").value(), "cpu  1 2 3 4\nbtime 1700000000\n");
  EXPECT_EQ(files.read_file("proc/stat").value(), files.read_file("/proc/stat").value());
  EXPECT_EQ(files.read_value("/sys/block/nvme0n1/size").value(), "1000215216");
  EXPECT_EQ(files.read_value("/sys/block/vda/size").value(), "1000215216");
  EXPECT_EQ(files.read_value("/sys/block/nvme0n1/device/model").value(), "Samsung SSD 980");
  EXPECT_EQ(files.read_link("/sys/block/nvme0n1").value(), "/sys/devices/pci0000:00/nvme0n1");
  EXPECT_TRUE(files.is_directory("/sys/block/nvme0n1"));
  EXPECT_TRUE(files.exists("/proc/stat"));
  EXPECT_FALSE(files.is_directory("/proc/stat"));
}

TEST_F(FileReaderTree, ListsDirectoriesSortedWithoutDotEntries) {
  tree.write("sys/class/power_supply/BAT1/type", "Battery\n");
  tree.write("sys/class/power_supply/AC/type", "Mains\n");
  tree.write("sys/class/power_supply/BAT0/type", "Battery\n");
  const auto names = files.list_directory("/sys/class/power_supply");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"AC", "BAT0", "BAT1"}));
}

TEST_F(FileReaderTree, NeverLeavesTheRoot) {
  // A caller-given ".." is refused outright.
  const auto up = files.read_file("/proc/../../etc/hostname");
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().code, EINVAL);
  // Links that climb out, relatively or absolutely, end inside the tree, where there
  // is no etc/hostname.
  tree.symlink("escape_relative", "../../../../../../etc");
  tree.symlink("escape_absolute", "/etc");
  for (const char* path : {"/escape_relative/hostname", "/escape_absolute/hostname"}) {
    const auto read = files.read_file(path);
    ASSERT_FALSE(read) << path;
    EXPECT_TRUE(read.error().not_found()) << path << ": " << read.error().message;
  }
}

TEST_F(FileReaderTree, ErrorsNameThePathAndTheOsError) {
  const auto missing = files.read_file("/sys/class/thermal/thermal_zone0/temp");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_EQ(missing.error().message,
            tree.path() +
                "/sys/class/thermal/thermal_zone0/temp: No such file or directory (os error 2)");
  EXPECT_FALSE(files.list_directory("/sys/class/thermal"));
  EXPECT_FALSE(files.exists("/sys/class/thermal"));
  EXPECT_EQ(files.read_link("/proc/stat").error().code, EINVAL);  // not a link
}

TEST_F(FileReaderTree, RefusesFilesAboveTheLimit) {
  tree.write("big", std::string(10000, 'x'));
  EXPECT_EQ(files.read_file("/big", 9999).error().code, EFBIG);
  EXPECT_EQ(files.read_file("/big", 10000).value().size(), 10000u);
}

TEST(NormalizePath, DropsDotsAndEmptyComponents) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a/./b/../c", "/a/c"}, {"/", "/"},         {"", "/"},           {"/../..", "/"},
      {"//x//y/", "/x/y"},    {"/x/y/..", "/x"}, {"/x/../../y", "/y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
}

TEST_F(FileReaderTree, ResolveLinksFollowsChainsInsideTheRoot) {
  tree.write("opt/app/bin/real", "x");
  tree.symlink("usr/bin/app", "../../opt/app/bin/launcher");  // relative, two hops
  tree.symlink("opt/app/bin/launcher", "real");
  tree.symlink("usr/bin/abs", "/opt/app/bin/real");
  tree.symlink("loop/a", "b");
  tree.symlink("loop/b", "a");
  EXPECT_EQ(files.resolve_links("/usr/bin/app"), "/opt/app/bin/real");
  EXPECT_EQ(files.resolve_links("/usr/bin/./abs"), "/opt/app/bin/real");
  EXPECT_EQ(files.resolve_links("/opt/app/bin/real"), "/opt/app/bin/real");
  EXPECT_EQ(files.resolve_links("/missing/x"), "/missing/x");
  const std::string looped = files.resolve_links("/loop/a");  // bounded, ends on either
  EXPECT_TRUE(looped == "/loop/a" || looped == "/loop/b") << looped;
}

// Regular files are read at their size, kernel files (which report none) in growing
// steps; both whole, whatever their length against the first buffer.
TEST_F(FileReaderTree, ReadsWholeFilesOfEveryLength) {
  for (const std::size_t length : {0u, 1u, 8191u, 8192u, 8193u, 70000u}) {
    std::string content(length, 'a');
    for (std::size_t i = 0; i < length; ++i) content[i] = static_cast<char>('a' + i % 26);
    tree.write("sized", content);
    EXPECT_EQ(files.read_file("/sized").value(), content) << length;
    EXPECT_EQ(files.read_file("/sized", length).value(), content) << length;
    if (length > 0) {
      EXPECT_EQ(files.read_file("/sized", length - 1).error().code, EFBIG) << length;
    }
  }
  // No size in its status, more than a first buffer of text.
  const FileReader real;
  const auto maps = real.read_file("/proc/self/smaps");
  ASSERT_TRUE(maps);
  EXPECT_GT(maps->size(), 8192u);
  EXPECT_EQ(maps->back(), '\n');
}

TEST_F(FileReaderTree, MetadataFollowsLinksAndSeesReplacement) {
  const auto direct = files.metadata("/sys/devices/pci0000:00/nvme0n1/size");
  const auto linked = files.metadata("/sys/block/nvme0n1/size");
  ASSERT_TRUE(direct && linked);
  EXPECT_EQ(*direct, *linked);
  EXPECT_TRUE(direct->is_regular);
  EXPECT_EQ(direct->size, 11u);
  EXPECT_TRUE(files.metadata("/sys/block/nvme0n1").value().is_directory);
  EXPECT_TRUE(files.metadata("/proc/missing").error().not_found());

  // A file written anew under the same name is another file: a new inode (the old
  // one is still held open here, so it cannot be reused).
  auto held = files.open_read("/proc/stat");
  ASSERT_TRUE(held);
  const auto before = files.metadata("/proc/stat").value();
  ASSERT_EQ(unlink((tree.path() + "/proc/stat").c_str()), 0);
  tree.write("proc/stat", "cpu  9\n");
  const auto after = files.metadata("/proc/stat").value();
  EXPECT_NE(before.inode, after.inode);
  EXPECT_NE(before, after);

  char byte = 0;
  EXPECT_EQ(read(held->get(), &byte, 1), 1);
  EXPECT_EQ(byte, 'c');
  EXPECT_EQ(files.open_read("/proc/../etc/hostname").error().code, EINVAL);
}

TEST(FileReader, MissingRootFailsEveryCall) {
  FileReader files("/nonexistent/halvern-root");
  EXPECT_TRUE(files.read_file("/proc/stat").error().not_found());
  EXPECT_FALSE(files.list_directory("/"));
  EXPECT_FALSE(files.exists("/"));
}

TEST(FileReader, ReadsTheRealMachine) {
  FileReader files;
  EXPECT_EQ(files.root(), "/");
  const std::string self = std::to_string(getpid());
  EXPECT_EQ(files.read_link("/proc/self").value(), self);
  const auto stat = files.read_file("/proc/self/stat");
  ASSERT_TRUE(stat) << stat.error().message;
  EXPECT_TRUE(stat->starts_with(self + " (")) << *stat;
  const auto entries = files.list_directory("/proc");
  ASSERT_TRUE(entries);
  EXPECT_NE(std::find(entries->begin(), entries->end(), self), entries->end());
  // A kernel file reports size 0 but has content.
  EXPECT_TRUE(files.read_file("/proc/stat").value().starts_with("cpu "));
}

}  // namespace
}  // namespace halvern_platform
