// What /proc and the desktop entries tell about the process of the frontmost window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "halvern/platform/file_reader.h"

namespace halvern_bridge::detail {

inline constexpr std::size_t kEnvironmentReadLimit = 256 * 1024;
inline constexpr std::size_t kDesktopIdLimit = 255;
inline constexpr std::size_t kNameLimit = 1024;
inline constexpr std::size_t kPathLimit = 4096;

struct ProcessIdentity {
  std::optional<std::string> desktopId;       // from the systemd scope, else the launch environment
  std::optional<std::string> desktopName;     // Name of that desktop entry
  std::optional<std::string> commandName;     // /proc/<pid>/comm
  std::optional<std::string> executablePath;  // /proc/<pid>/exe, without " (deleted)"
};

// Each field absent when its source is missing, unreadable or empty; every text valid
// UTF-8 and capped.
[[nodiscard]] ProcessIdentity readProcessIdentity(const halvern_platform::FileReader& files,
                                                  std::span<const std::string> applicationDirectories,
                                                  std::int32_t processIdentifier);

}  // namespace halvern_bridge::detail
