// Pieces shared by the registrar's checks and writers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvern/ui/mcp/local_mcp_client_registrar.h"

namespace halvern_ui::registrar_detail {

// Without the given characters at both ends.
[[nodiscard]] std::string_view trim(std::string_view text, std::string_view characters);

// The file's text; none when it does not exist; an error when it cannot be read or is
// not UTF-8.
[[nodiscard]] RegistrationResult<std::optional<std::string>> readUtf8File(const std::filesystem::path& path);

// From the first "[mcp_servers.halvern]" to the next "\n[" or the end of the text.
[[nodiscard]] std::optional<std::string_view> codexBlock(std::string_view text);
// The header, command and args lines, without a final newline.
[[nodiscard]] std::string codexBlockLines(const std::string& commandPath, const std::string& socketPath);

[[nodiscard]] bool claudeEntryMatches(const nlohmann::json& root, const std::string& commandPath,
                                      const std::string& socketPath);
[[nodiscard]] bool codexBlockMatches(std::string_view text, const std::string& commandPath,
                                     const std::string& socketPath);

// Whether newText, as TOML, holds exactly the halvern server of the two paths under
// mcp_servers and otherwise the same settings as oldText.
[[nodiscard]] bool codexEditKeepsOtherSettings(std::string_view oldText, std::string_view newText,
                                               const std::string& commandPath, const std::string& socketPath);

}  // namespace halvern_ui::registrar_detail
