// halvern/platform/environment.h
//
// The process environment behind a lookup that tests replace, and the folders derived
// from it: the user's home and Halvern's data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvern_platform {

// Looks up one environment variable; none when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
[[nodiscard]] EnvironmentLookup process_environment();

// $HOME when set and not empty, else the password database's home of the real user;
// none when neither gives one.
[[nodiscard]] std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& environment);

// "$XDG_DATA_HOME/Halvern" (an absolute, non-empty value only), else
// "$HOME/.local/share/Halvern", else "./Halvern" under the working directory.
[[nodiscard]] std::filesystem::path data_folder(const EnvironmentLookup& environment);

}  // namespace halvern_platform
