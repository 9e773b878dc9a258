// The one unit that parses TOML: toml++ is a large header.
#include <toml++/toml.h>

#include "registrar_internal.h"

namespace halvern_ui::registrar_detail {
namespace {

std::optional<toml::table> parse(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// Removes mcp_servers.halvern, and mcp_servers itself when nothing else is left in it.
void dropHalvern(toml::table& root) {
  // The pointer is null when the key is absent or holds something other than a table; the root
  // then stays as it is.
  auto* servers = root["mcp_servers"].as_table();
  if (servers == nullptr) return;
  servers->erase("halvern");
  // Without this, a file that had no mcp_servers before would differ from its edited form by an
  // empty table.
  if (servers->empty()) root.erase("mcp_servers");
}

}  // namespace

bool codexEditKeepsOtherSettings(std::string_view oldText, std::string_view newText, const std::string& commandPath,
                                 const std::string& socketPath) {
  auto before = parse(oldText);
  auto after = parse(newText);
  if (!before || !after) return false;
  const auto* entry = (*after)["mcp_servers"]["halvern"].as_table();
  // Exactly two keys, so that with the checks below the entry holds command and args and nothing
  // more.
  if (entry == nullptr || entry->size() != 2) return false;
  const auto command = (*entry)["command"].value<std::string>();
  const auto* args = (*entry)["args"].as_array();
  if (!command || *command != commandPath || args == nullptr || args->size() != 1) return false;
  const auto socket = args->get(0)->value<std::string>();
  if (!socket || *socket != socketPath || !args->get(0)->is_string()) return false;
  dropHalvern(*before);
  dropHalvern(*after);
  // Parsed values are compared, so differences in spacing or comments do not count.
  return *before == *after;
}

}  // namespace halvern_ui::registrar_detail
