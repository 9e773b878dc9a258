// The fixture of the tests against the stub library: the stub back to its described
// state, a call log of the test's own, and no buffer left or freed twice afterwards.
// Death tests run "threadsafe": the child is a fresh run of the same test, which finds
// the log named in the environment it inherits and appends to the same file, so the
// parent reads what the child called before it stopped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/ffi/codec.h"
#include "halvern/model/testing/bytes.h"

namespace halvern_bindings::testing {

using halvern_model::testing::hex;
using halvern_model::testing::to_hex;

// The engine codec's bytes of one value, as the library would read them.
template <class T>
std::vector<std::uint8_t> encoded(const T& value) {
  return halvern_ffi::lower(value).value();
}

inline constexpr const char* kStubLogVariable = "HALVERN_FFI_STUB_LOG";

class StubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    halvern_ffi_stub_reset();
    if (const char* inherited = std::getenv(kStubLogVariable)) {
      log_path_ = inherited;
    } else {
      std::string path =
          (std::filesystem::temp_directory_path() / "halvern-stub-log-XXXXXX").string();
      const int fd = ::mkstemp(path.data());
      ASSERT_GE(fd, 0);
      ::close(fd);
      log_path_ = path;
      owns_log_ = true;
      ::setenv(kStubLogVariable, log_path_.c_str(), 1);
    }
    clearLog();
  }

  void TearDown() override {
    EXPECT_EQ(halvern_ffi_stub_live_buffers(), 0) << "buffers not handed back";
    EXPECT_EQ(halvern_ffi_stub_double_frees(), 0);
    EXPECT_EQ(halvern_ffi_stub_unknown_frees(), 0);
    EXPECT_EQ(halvern_ffi_stub_invalid_buffers(), 0);
    EXPECT_EQ(halvern_ffi_stub_bad_handles(), 0);
    EXPECT_EQ(halvern_ffi_stub_live_references(), 0) << "engine references not given back";
    halvern_ffi_stub_reset();
    if (owns_log_) {
      ::unsetenv(kStubLogVariable);
      std::filesystem::remove(log_path_);
    }
  }

  void clearLog() const { std::ofstream(log_path_, std::ios::trunc); }

  // The log's lines since the last clearLog.
  [[nodiscard]] std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(log_path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The lines that begin with prefix.
  [[nodiscard]] std::vector<std::string> logLines(std::string_view prefix) const {
    std::vector<std::string> lines;
    for (auto& line : logLines()) {
      if (line.starts_with(prefix)) lines.push_back(std::move(line));
    }
    return lines;
  }

 private:
  std::string log_path_;
  bool owns_log_ = false;
};

inline void setNextStatus(const char* name, std::int8_t code, std::string_view error = {}) {
  halvern_ffi_stub_set_next_status(name, code, reinterpret_cast<const std::uint8_t*>(error.data()),
                                   static_cast<std::int32_t>(error.size()));
}

inline void setResult(const char* method, const std::vector<std::uint8_t>& bytes) {
  halvern_ffi_stub_set_result(method, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The argument the last call of method received at index, "(none)" when it has none.
inline std::string argumentHex(const char* method, std::int32_t index) {
  std::vector<std::uint8_t> bytes(256);
  const std::int32_t len = halvern_ffi_stub_argument(method, index, bytes.data(), 256);
  if (len < 0) return "(none)";
  bytes.resize(static_cast<std::size_t>(len));
  return to_hex(bytes);
}

}  // namespace halvern_bindings::testing
