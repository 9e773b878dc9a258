// halvern/mcp/reports/redaction.h
//
// The redaction behind the export privacy tiers. It works on JSON documents after
// serialization, so every record is judged by the same key and value rules:
//
//   redacted        sensitive keys and path-, URL- and socket-like texts become "<redacted>"
//                   (paths: home folders, /var/, /run/user/, ".sock" names), and so does
//                   every text that quotes command text (halvern/model/command_text.h):
//                   of the value's own command lines and of those the caller knows
//   operator-mode   structure stays; paths (by the same rules) keep their last
//                   component ("…/mcp.sock"), addresses their scheme and host, command
//                   lines their program name
//   full            everything passes; nothing is walked
//
//   auto context = redaction_context(halvern_platform::process_environment());
//   Json safe = export_controlled_value(std::move(doc), ExportPrivacyTier::Redacted,
//                                       std::nullopt, context);
//
// Keys are compared normalised: ASCII letters lowercased, '_' and '-' dropped, so
// "session_id", "sessionId" and "session-id" are the same key. At both non-full tiers,
// whatever text survives is also scrubbed: userinfo in "scheme://user:pass@host" goes,
// the secrets of the MCP answers' rule (secret_mask.h: "--token=...", "--password x",
// known tokens) lose their value, and the engine's session forms "ai-session:<id>" and
// "session:<id>" lose their id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/model/command_text.h"
#include "halvern/model/json_document.h"
#include "halvern/platform/environment.h"

namespace halvern_mcp::reports::exports {

using halvern_mcp::ExportPrivacyTier;

inline constexpr std::string_view kRedacted = "<redacted>";
inline constexpr std::string_view kRedactedPath = "<redacted path>";
inline constexpr std::string_view kRedactedHost = "<redacted host>";
inline constexpr std::string_view kSensitiveEvent = "<sensitive event>";
inline constexpr std::string_view kRedactedSensitiveEvent = "<redacted sensitive event>";
inline constexpr std::string_view kKeptFileNamePrefix = "\u2026/";

// What the rules need from the machine: the user's home folder ("" when unknown, not
// absolute, or "/"), without a trailing '/'.
struct RedactionContext {
  std::string home;
};

// The context of the user the lookup describes; reads the home folder once.
[[nodiscard]] RedactionContext redaction_context(const halvern_platform::EnvironmentLookup& environment);

// The key as the rules compare it: ASCII lowercase, '_' and '-' dropped.
[[nodiscard]] std::string normalized_export_key(std::string_view key);
// The same into a reused buffer.
void normalize_export_key_into(std::string_view key, std::string& out);

// The value at tier under key (absent at the top of a section). Values are rewritten in
// place; the full tier returns the value untouched. known: command lines the value may
// quote beyond its own (the snapshot's, when the value is another section).
[[nodiscard]] halvern_model::Json export_controlled_value(halvern_model::Json value, ExportPrivacyTier tier,
                                                          std::optional<std::string_view> key,
                                                          const RedactionContext& context = {},
                                                          const halvern_model::CommandTexts& known = {});

// key is normalised (normalized_export_key).
[[nodiscard]] bool is_sensitive_export_key(std::string_view key);
// Whether the redacted tier hides the text s under the normalised key.
[[nodiscard]] bool should_redact_string_value(std::string_view s, std::string_view key,
                                              const RedactionContext& context = {});
// Operator-mode's form of s under the normalised key (before the scrub).
[[nodiscard]] std::string sanitized_operator_string_value(std::string_view s, std::string_view key,
                                                          const RedactionContext& context = {});

// The scrub every surviving text gets at both non-full tiers: the session forms, URL
// userinfo and secret option values. Returns whether s changed.
bool scrub_export_text(std::string& s);

}  // namespace halvern_mcp::reports::exports
