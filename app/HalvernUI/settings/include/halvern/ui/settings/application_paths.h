// halvern/ui/settings/application_paths.h
//
// Where the running application is, and the privileged helper's default place beside it.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace halvern_ui {

// The running program (/proc/self/exe, a " (deleted)" mark of a replaced file dropped);
// none when it cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> runningProgram();

// The folder of the running program; empty when unknown.
[[nodiscard]] std::filesystem::path applicationFolder();

// The default of the privileged-helper setting: "halvern-helper" installed with the
// application, in folder, else in folder/../Helpers (where the engine's process actions
// look for it); the first that is a regular file and executable, else "". Only a
// default: the engine checks the helper it is given before every run.
[[nodiscard]] QString defaultPrivilegedHelperPath(const std::filesystem::path& folder);

}  // namespace halvern_ui
