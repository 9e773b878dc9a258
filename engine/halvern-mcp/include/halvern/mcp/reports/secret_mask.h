// halvern/mcp/reports/secret_mask.h
//
// The secret rule (halvern/platform/secret_text.h) applied to what AI clients read: the
// values of environment variables and the command lines, URLs and environment values
// inside a JSON answer.
//
//   auto masked = masked_json_text(R"({"command_line":"app --token=abc"})");
//   // {"command_line":"app --token=‹redacted›"}
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/platform/secret_text.h"

namespace halvern_mcp::reports::secrets {

using halvern_platform::secrets::CommandLineState;
using halvern_platform::secrets::environment_key_is_secret;
using halvern_platform::secrets::environment_value_is_secret;
using halvern_platform::secrets::is_mask_text;
using halvern_platform::secrets::kSecretMask;
using halvern_platform::secrets::mask_command_line;
using halvern_platform::secrets::masked_command_line;
using halvern_platform::secrets::option_name_is_secret;
using halvern_platform::secrets::redacted_value_text;

// The shown value of an environment variable: redacted_value_text when it is secret as
// a whole, else the value with the command-line rule; none when nothing changes.
[[nodiscard]] std::optional<std::string> masked_environment_value(std::string_view key, std::string_view value);

// ---- JSON answers ---------------------------------------------------------------------

// The JSON text with the rule applied to the values that are command lines, URLs or
// environment values, found by their keys (compared lowercased, '_' and '-' dropped):
//   command lines   command, command_line (and any key containing it), cmdline, cmd,
//                   args, argv, arguments, exec, exec_start; the detail of an entity's
//                   component (an element of "components"), which is its command line
//                   or its page's URL; an array under such a key is one command line
//   URLs            url, uri and keys ending in them or in urls, href, permalink, and
//                   keys containing endpoint
//   environment     under environment, environ or env: the value of each
//                   {"key": K, "value": V} entry, judged as variable K
//   fields          the value of a {"key": K, "value": V} object elsewhere, when K is a
//                   command-line or URL key
// Every other byte stays as written; none when nothing changed. Fails, with the offset,
// on text that is not one JSON value.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> masked_json_text(std::string_view json);

}  // namespace halvern_mcp::reports::secrets
