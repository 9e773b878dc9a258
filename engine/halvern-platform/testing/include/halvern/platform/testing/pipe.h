// halvern/platform/testing/pipe.h
//
// A close-on-exec pipe for tests that wire a child's standard streams.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "halvern/platform/unique_fd.h"

namespace halvern_platform::testing {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

}  // namespace halvern_platform::testing
