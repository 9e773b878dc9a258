// Shared inside the component: the wording of a failed open.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace halvern_persistence::detail {

// "open <path>: <reason>", the path in its display form.
std::string open_error_text(const std::filesystem::path& path, std::string_view reason);

}  // namespace halvern_persistence::detail
