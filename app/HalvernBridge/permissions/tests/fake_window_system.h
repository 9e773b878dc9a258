// A window system that answers from fields and counts what it was asked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "halvern/bridge/permissions/window_system.h"

namespace halvern_bridge::testing {

class CountingWindowSystem final : public WindowSystem {
 public:
  WindowSupport supportAnswer = WindowSupport::activeWindow;
  std::optional<ActiveWindow> active;
  std::map<std::uint32_t, std::string> titles;  // a window missing here has no title

  int supportCalls = 0;
  int activeCalls = 0;
  int titleCalls = 0;

  WindowSupport support() override {
    ++supportCalls;
    return supportAnswer;
  }
  std::optional<ActiveWindow> activeWindow() override {
    ++activeCalls;
    return active;
  }
  std::optional<std::string> windowTitle(std::uint32_t window) override {
    ++titleCalls;
    const auto found = titles.find(window);
    if (found == titles.end()) return std::nullopt;
    return found->second;
  }

  // Makes window of pid the active one.
  void activate(std::uint32_t window, std::optional<std::int32_t> pid,
                std::optional<std::string> windowClass = std::nullopt) {
    active = ActiveWindow{window, pid, std::move(windowClass)};
  }
};

}  // namespace halvern_bridge::testing
