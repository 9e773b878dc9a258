// The XDG base folders of configuration, as the settings and the autostart entry use them.
#pragma once

#include <filesystem>
#include <vector>

#include "halvern/platform/environment.h"

namespace halvern_ui::xdg {

// $XDG_CONFIG_HOME when absolute, else <home>/.config, else the working folder.
[[nodiscard]] std::filesystem::path configHome(const halvern_platform::EnvironmentLookup& environment);

// The absolute entries of $XDG_CONFIG_DIRS in order, else /etc/xdg.
[[nodiscard]] std::vector<std::filesystem::path> configDirs(
    const halvern_platform::EnvironmentLookup& environment);

}  // namespace halvern_ui::xdg
