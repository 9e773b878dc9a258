// halvern/ui/format/platform_json.h
//
// The one JSON text form the application writes into files others read (AI clients'
// configurations, exports, support bundles) and shows as snippets: keys sorted by UTF-16
// code units, two spaces of indentation per level, " : " between key and value, one array
// element per line, "/" written as "\/", control characters as \u00XX, empty containers
// as [] and {}, no final newline. Integers are written exactly, doubles as the shortest
// text that reads back to the same double.
//
//   nlohmann::json root = {{"mcpServers", {{"halvern", {{"command", path}}}}}};
//   std::expected<std::string, std::string> text = halvern_ui::writePlatformJson(root);
//
// A 32-bit float stored through platformJsonFloat(f) prints as the float's own shortest
// text ("16.7", not "16.700000762939453").
//
// The reader takes a whole document whose root is an object or an array, in UTF-8; a bare
// scalar at the top, trailing text or invalid UTF-8 is an error.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace halvern_ui {

// Fails (with a reason) on a number that is not finite, a text or key that is not valid
// UTF-8, or a binary value.
[[nodiscard]] std::expected<std::string, std::string> writePlatformJson(
    const nlohmann::json& value);

// The double whose shortest text is the float's shortest text (non-finite values pass
// through, and the writer then refuses them).
[[nodiscard]] double platformJsonFloat(float value);

[[nodiscard]] std::expected<nlohmann::json, std::string> readPlatformJson(std::string_view text);

}  // namespace halvern_ui
