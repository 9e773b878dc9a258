// Test helpers: events with fixed times, temporary data folders, file contents.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halvern/diagnostics/diagnostics.h"

namespace halvern_diagnostics::testing {

// An event stamped by its producer, so coalescing sees exactly this time.
inline DiagnosticsEvent event_at(std::uint64_t millis, std::string_view type = "unit-test-event",
                                 DiagnosticsLevel level = DiagnosticsLevel::Info,
                                 DiagnosticsSubsystem subsystem = DiagnosticsSubsystem::Engine,
                                 std::string_view message = "Something happened.") {
  return DiagnosticsEvent::builder(level, subsystem, type, message)
      .timestamp_millis(millis)
      .build();
}

inline DiagnosticsEvent warn_at(std::uint64_t millis, std::string_view type = "unit-test-warning") {
  return event_at(millis, type, DiagnosticsLevel::Warn);
}

// An event as it sits in the log file: numbered and stamped.
inline DiagnosticsEvent logged(std::uint64_t number, std::uint64_t millis,
                               DiagnosticsLevel level = DiagnosticsLevel::Warn,
                               std::string_view type = "unit-test-warning") {
  auto e = event_at(millis, type, level);
  e.id = "diag-" + std::to_string(number);
  return e;
}

inline std::string log_line(const DiagnosticsEvent& event) {
  std::string line;
  append_log_line(line, event);
  return line;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `count` warn lines numbered from `first`, one millisecond apart.
inline std::string numbered_lines(std::uint64_t first, std::uint64_t count) {
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) {
    append_log_line(text, logged(first + i, 1'000'000 + first + i));
  }
  return text;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Waits until the store's log writer has processed everything queued so far.
// A query over the log file flushes the writer first.
inline void flush_log(const DiagnosticsStore& store) {
  (void)store.query({.include_persisted = true});
}

// A fresh folder under the system's temporary directory, removed afterwards. Every test
// that touches files works only inside it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvern-diag-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Drops the store and waits for its writer to finish what is queued.
  static void close_store(std::optional<DiagnosticsStore>& store) {
    auto stopped = store->log_writer_stopped();
    store.reset();
    if (stopped) stopped->wait();
  }

  std::filesystem::path root_;
};

}  // namespace halvern_diagnostics::testing
