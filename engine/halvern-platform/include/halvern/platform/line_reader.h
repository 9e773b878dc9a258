// halvern/platform/line_reader.h
//
// Reads an open file line by line through a fixed 8192-byte buffer, so a file of any
// size costs one buffer and the longest line.
//
//   auto file = folder.open_file("diagnostics.ndjson", FileAccess::Read, IfMissing::Fail);
//   LineReader reader(std::move(*file));
//   for (std::string line; reader.next(line) == LineReader::Result::Line;) use(line);
#pragma once

#include <cstddef>
#include <string>

#include "halvern/platform/unique_fd.h"

namespace halvern_platform {

class LineReader {
 public:
  // Reads from the descriptor's current offset.
  explicit LineReader(UniqueFd fd) : fd_(std::move(fd)) {}
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;

  enum class Result { Line, End, Error };
  // A line ends at a line feed (a carriage return before it is dropped); a last line
  // without one counts too, and line_ended() then says so. On Error, error() holds the
  // text.
  [[nodiscard]] Result next(std::string& line);
  // Whether the line last given ended with a line feed.
  [[nodiscard]] bool line_ended() const { return line_ended_; }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  bool fill();

  UniqueFd fd_;
  char buffer_[8192];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool line_ended_ = true;
  std::string error_;
};

}  // namespace halvern_platform
