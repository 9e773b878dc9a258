// Private folders and files: modes, what may stand in a file's place (links, FIFOs,
// folders), appends after a cut line, replacement by rename and its leftovers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "halvern/platform/line_reader.h"
#include "halvern/platform/private_file.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_platform {
namespace {

using testing::TempTree;

unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrivateFolder, CreatesMissingFoldersAndFilesPrivateWhateverTheUmask) {
  TempTree tree;
  const mode_t saved = ::umask(0);
  auto folder = PrivateFolder::create(tree.at("a/b"));
  ASSERT_TRUE(folder) << folder.error();
  auto file = folder->open_file("f", FileAccess::Append, IfMissing::Create);
  ::umask(saved);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(mode_of(tree.at("a")), 0700u);
  EXPECT_EQ(mode_of(tree.at("a/b")), 0700u);
  EXPECT_EQ(mode_of(tree.at("a/b/f")), 0600u);

  tree.write("wide", "x");
  ::chmod(tree.at("wide").c_str(), 0664);
  auto top = PrivateFolder::open(tree.path());
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->narrow_if_present("wide"));
  EXPECT_EQ(mode_of(tree.at("wide")), 0600u);
  EXPECT_TRUE(top->narrow_if_present("missing"));
  EXPECT_FALSE(std::filesystem::exists(tree.at("missing")));

  tree.write("plain", "x");
  const auto under_a_file = PrivateFolder::create(tree.at("plain/d"));
  ASSERT_FALSE(under_a_file);
  EXPECT_EQ(under_a_file.error(), "Not a directory (os error 20)");
}

// Nothing in a file's place is followed, created through or waited on; the target of a
// link keeps its content and mode.
TEST(PrivateFolder, RefusesLinksFifosAndFoldersInAFilesPlace) {
  TempTree tree;
  tree.write("outside/secret", "keep");
  ::chmod(tree.at("outside/secret").c_str(), 0644);
  tree.make_directory("data/folder");
  tree.symlink("data/link", tree.at("outside/secret"));
  tree.symlink("data/dangling", tree.at("outside/created-through-link"));
  ASSERT_EQ(::mkfifo(tree.at("data/fifo").c_str(), 0600), 0);
  auto folder = PrivateFolder::open(tree.at("data"));
  ASSERT_TRUE(folder);

  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"link", "Too many levels of symbolic links (os error 40)"},
      {"dangling", "Too many levels of symbolic links (os error 40)"},
      {"fifo", std::string(kNotRegularFileError)},
      {"folder", "Is a directory (os error 21)"},
      {"../outside/secret", "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    for (const auto access : {FileAccess::Read, FileAccess::ReadWrite, FileAccess::Append}) {
      const auto file = folder->open_file(c.name, access, IfMissing::Create);
      ASSERT_FALSE(file) << c.name;
      EXPECT_EQ(file.error(), c.error) << c.name;
    }
    EXPECT_FALSE(folder->narrow_if_present(c.name)) << c.name;
  }
  // Without creation a folder opens for reading and is then found not to be a file.
  {
    const auto file = folder->open_file("folder", FileAccess::Read, IfMissing::Fail);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), kNotRegularFileError);
  }
  EXPECT_EQ(read_file(tree.at("outside/secret")), "keep");
  EXPECT_EQ(mode_of(tree.at("outside/secret")), 0644u);
  EXPECT_FALSE(std::filesystem::exists(tree.at("outside/created-through-link")));
  EXPECT_FALSE(folder->file_size("missing"));
  EXPECT_EQ(folder->file_size("link"), tree.at("outside/secret").size());  // the link's own
}

TEST(PrivateFile, AppendAfterACutLineStartsOnANewLine) {
  TempTree tree;
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "next\n"},
      {"whole\n", "whole\nnext\n"},
      {"cut in a char \xE2\x82", "cut in a char \xE2\x82\nnext\n"},
      {"no line feed", "no line feed\nnext\n"},
  };
  auto folder = PrivateFolder::open(tree.path());
  ASSERT_TRUE(folder);
  for (const auto& c : cases) {
    tree.write("log", c.before);
    auto file = folder->open_file("log", FileAccess::Append, IfMissing::Create);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(end_at_line_boundary(file->get()));
    ASSERT_TRUE(write_all(file->get(), "next\n"));
    ASSERT_TRUE(close_checked(std::move(*file)));
    EXPECT_EQ(read_file(tree.at("log")), c.after) << c.before;
  }
}

TEST(ReplacementFile, CommitReplacesDropWithoutCommitLeavesTheTarget) {
  TempTree tree;
  tree.write("log", "old\n");
  auto folder = PrivateFolder::open(tree.path());
  ASSERT_TRUE(folder);
  {
    auto dropped = ReplacementFile::create(*folder, "log");
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(is_temporary_name_of(dropped->temporary_name(), "log"));
    EXPECT_EQ(mode_of(tree.at(dropped->temporary_name())), 0600u);
    ASSERT_TRUE(dropped->write("never\n"));
  }
  EXPECT_EQ(read_file(tree.at("log")), "old\n");
  EXPECT_EQ(entries(tree.path()), std::vector<std::string>{"log"});

  // A link in the target's place is replaced itself, its target left alone.
  tree.write("elsewhere", "keep");
  tree.remove("log");
  tree.symlink("log", tree.at("elsewhere"));
  auto replacement = ReplacementFile::create(*folder, "log");
  ASSERT_TRUE(replacement);
  ASSERT_TRUE(replacement->write("new\n"));
  ASSERT_TRUE(replacement->commit());
  EXPECT_EQ(read_file(tree.at("log")), "new\n");
  EXPECT_EQ(read_file(tree.at("elsewhere")), "keep");
  EXPECT_EQ(mode_of(tree.at("log")), 0600u);
  EXPECT_EQ(entries(tree.path()), (std::vector<std::string>{"elsewhere", "log"}));
}

TEST(ReplacementFile, KeepsTheModeItIsGivenWhateverTheUmask) {
  TempTree tree;
  tree.write("config.json", "{}");
  auto folder = PrivateFolder::open(tree.path());
  ASSERT_TRUE(folder);
  const mode_t old_umask = ::umask(077);
  auto replacement = ReplacementFile::create(*folder, "config.json");
  ASSERT_TRUE(replacement);
  ASSERT_TRUE(replacement->set_mode(0644));
  EXPECT_FALSE(replacement->set_mode(010000));
  ASSERT_TRUE(replacement->write("{\"a\":1}"));
  ASSERT_TRUE(replacement->commit());
  ::umask(old_umask);
  EXPECT_EQ(mode_of(tree.at("config.json")), 0644u);
  EXPECT_EQ(read_file(tree.at("config.json")), "{\"a\":1}");
}

TEST(ReplacementFile, LeftoversOfACrashedRewriteAreRemovedAndNothingElse) {
  TempTree tree;
  for (const char* name : {"log", "log.tmp-Ab3xY9", "log.tmp-000000", "log.tmp-short",
                           "log.tmp-toolong1", "log.tmp-ab_cde", "other.tmp-Ab3xY9", "logx.tmp-Ab3xY9"}) {
    tree.write(name, "x");
  }
  auto folder = PrivateFolder::open(tree.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->remove_leftover_temporaries("log"), 2u);
  EXPECT_EQ(entries(tree.path()),
            (std::vector<std::string>{"log", "log.tmp-ab_cde", "log.tmp-short",
                                      "log.tmp-toolong1", "logx.tmp-Ab3xY9", "other.tmp-Ab3xY9"}));
  EXPECT_EQ(folder->remove_leftover_temporaries("log"), 0u);
}

TEST(LineReader, LinesAndWhetherTheLastOneEnded) {
  TempTree tree;
  tree.write("f", "one\r\ntwo\n" + std::string(10000, 'x') + "\ncut");
  auto folder = PrivateFolder::open(tree.path());
  ASSERT_TRUE(folder);
  auto file = folder->open_file("f", FileAccess::Read, IfMissing::Fail);
  ASSERT_TRUE(file);
  LineReader reader(std::move(*file));
  std::string line;
  std::vector<std::pair<std::string, bool>> got;
  while (reader.next(line) == LineReader::Result::Line) got.emplace_back(line, reader.line_ended());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"one", true}, {"two", true}, {std::string(10000, 'x'), true}, {"cut", false}}));
}

}  // namespace
}  // namespace halvern_platform
