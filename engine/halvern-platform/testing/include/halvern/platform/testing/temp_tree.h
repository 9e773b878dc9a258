// halvern/platform/testing/temp_tree.h
//
// A temporary directory tree that a test fills with proc/ and sys/ files and hands
// to a FileReader as its root; removed with everything in it on destruction.
//
//   halvern_platform::testing::TempTree tree;
//   tree.write("proc/stat", "cpu0 1 2 3 4 5 6 7 8 0 0\n");
//   halvern_platform::FileReader files(tree.path());
#pragma once

#include <string>
#include <string_view>

namespace halvern_platform::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + relative.
  [[nodiscard]] std::string at(std::string_view relative) const;

  // Writes a file, creating its directories. Throws on failure.
  void write(std::string_view relative, std::string_view content) const;
  // Creates a directory and its parents.
  void make_directory(std::string_view relative) const;
  // Creates a symbolic link at relative pointing to target (stored as given).
  void symlink(std::string_view relative, std::string_view target) const;
  // Removes a file or an empty directory.
  void remove(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace halvern_platform::testing
