// halvern/identity/testing/samples.h
//
// Fixture process samples for identity and entity-building tests.
//
//   std::vector<RawProcessSample> tree = {
//       process(1, std::nullopt, "launchd", "/sbin/launchd"),
//       process(700, 1, "zsh", "/bin/zsh", {"-zsh"}),
//   };
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/collector/raw.h"

namespace halvern_identity::testing {

inline halvern_collector::RawProcessSample process(
    std::uint32_t pid, std::optional<std::uint32_t> parent_pid, std::string name,
    std::optional<std::string> executable_path = std::nullopt, std::vector<std::string> args = {}) {
  halvern_collector::RawProcessSample sample;
  sample.pid = pid;
  sample.parent_pid = parent_pid;
  sample.name = std::move(name);
  sample.executable_path = std::move(executable_path);
  sample.args = std::move(args);
  return sample;
}

}  // namespace halvern_identity::testing
