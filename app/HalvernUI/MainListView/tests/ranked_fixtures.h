// A list that re-ranks on every snapshot: five processes whose CPU rotates with the
// turn, python3 (pid 4242) among them, which may have exited or have had its pid taken by
// a process started later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvern/ui/common/captured_row.h"
#include "list_view_rig.h"

namespace halvern_ui::testing {

inline constexpr std::uint64_t kPythonStart = kNowMillis - 900'000;
inline const CapturedProcess kPython{"python", "python3", 4242, kPythonStart};

inline EntitySnapshot processEntity(const std::string& id, const std::string& name, std::uint32_t pid,
                                    std::uint64_t start, float cpu) {
  auto component = processComponent(pid, cpu, 64ull << 20);
  component.title = name;
  component.start_time_millis = start;
  return EntityFixture(id, name, 10).metrics(cpu, 64ull << 20).component(component);
}

// The CPU rotates with turn, so that each of five turns in a row ranks the rows anew.
enum class Python { running, exited, reused };
inline std::vector<EntitySnapshot> ranked(int turn, Python python = Python::running) {
  struct Row {
    const char* id;
    const char* name;
    std::uint32_t pid;
  };
  constexpr Row kRows[] = {{"python", "python3", 4242}, {"systemd", "systemd", 1}, {"firefox", "firefox", 2000},
                           {"code", "code", 3000},      {"sshd", "sshd", 700}};
  std::vector<EntitySnapshot> out;
  for (int i = 0; i < 5; ++i) {
    const auto& row = kRows[i];
    const float cpu = static_cast<float>(((i + turn) % 5) * 10 + 1);
    std::uint64_t start = kPythonStart - 1000 * static_cast<std::uint64_t>(i);
    if (i == 0 && python == Python::exited) continue;
    if (i == 0 && python == Python::reused) start = kPythonStart + 60'000;
    out.push_back(processEntity(row.id, row.name, row.pid, start, cpu));
  }
  return out;
}

}  // namespace halvern_ui::testing
