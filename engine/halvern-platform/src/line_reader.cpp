/*
 * Splits what a descriptor delivers into lines: next() consumes the bytes of buffer_ between
 * begin_ and end_ and calls fill() when that range is empty. Once a read has returned zero bytes,
 * eof_ stays set and next() reads no more.
 */
#include "halvern/platform/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "halvern/platform/os_error.h"

namespace halvern_platform {

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(std::move(other.fd_)),
      begin_(other.begin_),
      end_(other.end_),
      eof_(other.eof_),
      line_ended_(other.line_ended_),
      error_(std::move(other.error_)) {
  // Only the unread bytes are copied, to the same offsets, so the begin_ and end_ taken over above
  // still fit.
  std::copy(other.buffer_ + other.begin_, other.buffer_ + other.end_, buffer_ + begin_);
}

bool LineReader::fill() {
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer_, sizeof buffer_);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = os_error_text(errno);
      return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    if (n == 0) eof_ = true;
    return true;
  }
}

LineReader::Result LineReader::next(std::string& line) {
  line.clear();
  bool any = false;
  line_ended_ = false;
  for (;;) {
    if (begin_ == end_) {
      if (eof_) break;
      if (!fill()) return Result::Error;
      if (eof_) break;
    }
    any = true;
    const char* start = buffer_ + begin_;
    const char* stop = buffer_ + end_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (nl) {
      line.append(start, nl);
      begin_ = static_cast<std::size_t>(nl - buffer_) + 1;
      line_ended_ = true;
      break;
    }
    line.append(start, stop);
    begin_ = end_;
  }
  // End means no byte was left; an empty line is still a Line. Input "a\r\nb" gives "a" with
  // line_ended_ true, then "b" with it false, then End.
  if (!any) {
    line_ended_ = true;
    return Result::End;
  }
  // Done on the joined line, so a "\r\n" split between two reads is still removed whole.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Result::Line;
}

}  // namespace halvern_platform
