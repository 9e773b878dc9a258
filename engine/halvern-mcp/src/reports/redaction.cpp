/*
 * Hides paths, hosts, command lines, session ids and credentials in a JSON value, as strongly as
 * the export tier asks; the Full tier gets the value back untouched. The entry point normalizes
 * the caller's key, and a recursive walk then judges strings by the key they sit under and by
 * their own text. The Redacted tier puts a marker in place of a match, while the operator tier
 * keeps a short form such as a host or file name. Strings that are not swapped for the marker in
 * the walk still pass a last scrub for session prefixes, URL credentials and secret options. Key
 * tests compare with lowercase words, so keys must be normalized first.
 */
#include "halvern/mcp/reports/redaction.h"

#include "halvern/mcp/reports/secret_mask.h"
#include "halvern/platform/text.h"

#include <array>
#include <cstddef>
#include <utility>

namespace halvern_mcp::reports::exports {

namespace {

using halvern_model::Json;

constexpr bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
constexpr bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact and the locale has no
// influence.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Home paths of this platform and of the machine's real user, wherever they appear.
bool mentions_home_path(std::string_view s, const RedactionContext& context) {
  // The empty check matters: searching for an empty home succeeds in every string, so without it
  // all text would count as a home path.
  return contains(s, "/Users/") || contains(s, "/home/") || contains(s, "/root/") ||
         (!context.home.empty() && contains(s, context.home));
}

// Runtime folders (the user's own under /run/user/<uid>, /var/) and sockets: both tiers
// treat them as paths.
bool mentions_runtime_path(std::string_view s) {
  return contains(s, "/var/") || contains(s, "/run/user/") || contains(s, ".sock");
}

// The last component of a path, trailing separators ignored; none for "", "/", "." and "..".
std::optional<std::string_view> file_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Nothing is left when the path was empty or held only separators.
  if (path.empty()) return std::nullopt;
  const auto slash = path.rfind('/');
  // "/srv/a.txt/" has lost its last slash by now and yields "a.txt"; a path without a slash is its
  // own name. The result is a view into the caller's text.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::string host_form(std::string_view s) {
  std::string_view rest = s;
  if (const auto scheme = s.find("://"); scheme != std::string_view::npos) {
    rest = s.substr(scheme + 3);
    if (const auto second = rest.find("://"); second != std::string_view::npos) rest = rest.substr(0, second);
  }
  std::string_view host = rest.substr(0, rest.find('/'));
  // Credentials in the authority never survive.
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.empty()) return std::string(kRedactedHost);
  std::string out(starts_with(s, "http://") ? "http://" : "https://");
  out.append(host);
  return out;
}

std::string path_form(std::string_view s) {
  if (s.size() >= 7 && starts_with(s, "file://")) s.remove_prefix(7);
  const auto name = file_name(s);
  if (!name) return std::string(kRedactedPath);
  std::string out(kKeptFileNamePrefix);
  out.append(*name);
  return out;
}

// Expects a normalized key: "ai_session_id" arrives as "aisessionid" and matches by its ending.
bool is_session_id_key(std::string_view key) { return key.ends_with("sessionid"); }

// Applies only when the whole string starts with one of the prefixes and something follows it; the
// prefix stays readable and the rest becomes the marker. A bare "session:" is left alone.
bool scrub_session_form(std::string& s) {
  for (std::string_view prefix : {std::string_view("ai-session:"), std::string_view("session:")}) {
    if (s.size() > prefix.size() && starts_with(s, prefix)) {
      // Text that is already masked reports no change, so running the scrub twice gives the same
      // string.
      if (std::string_view(s).substr(prefix.size()) == kRedacted) return false;
      s.resize(prefix.size());
      s.append(kRedacted);
      return true;
    }
  }
  return false;
}

bool scrub_userinfo(std::string& s) {
  bool changed = false;
  std::size_t from = 0;
  while (const auto url = halvern_platform::find_url_authority(s, from)) {
    if (url->at) {
      s.erase(url->begin, *url->at - url->begin + 1);
      changed = true;
    }
    // The erase moves only text at or after this offset, so it is still valid for the next search.
    from = url->begin;
  }
  return changed;
}

// Declared early because the walk and the sensitive event handler call each other.
void walk(Json& value, ExportPrivacyTier tier, std::string_view key, const RedactionContext& context);

// In the Redacted tier a match loses its whole text and needs no further scrub. In the operator
// tier the shortened form goes on to the scrub, as does any string in either tier that matched
// nothing.
void redact_string(std::string& s, ExportPrivacyTier tier, std::string_view key, const RedactionContext& context) {
  if (tier == ExportPrivacyTier::Redacted) {
    if (should_redact_string_value(s, key, context)) {
      s.assign(kRedacted);
      return;
    }
  } else if (is_sensitive_export_key(key) || should_redact_string_value(s, key, context)) {
    s = sanitized_operator_string_value(s, key, context);
  }
  scrub_export_text(s);
}

// A diagnostics field {"key": K, "value": V}: V is judged under K.
bool is_field_element(const Json::object_t& object) {
  // Exactly two members are required; an object with a third one is walked as an ordinary object,
  // each member under its own name.
  if (object.size() != 2) return false;
  const auto key = object.find("key");
  return key != object.end() && key->second.is_string() && object.contains("value");
}

// Handles an object flagged as sensitive: the message gives way to a fixed text whatever it held,
// "fields" is rebuilt, and other members take the normal walk.
void walk_sensitive_event(Json::object_t& object, ExportPrivacyTier tier, const RedactionContext& context) {
  std::string scratch;
  for (auto& [name, member] : object) {
    if (name == "message") {
      member = tier == ExportPrivacyTier::OperatorMode ? kSensitiveEvent : kRedactedSensitiveEvent;
    } else if (name == "fields") {
      // Starts empty, so "fields" ends as an empty array in the Redacted tier, and also when the
      // member was not an array.
      Json kept = Json::array();
      if (tier == ExportPrivacyTier::OperatorMode && member.is_array()) {
        for (auto& element : member.get_ref<Json::array_t&>()) {
          if (!element.is_object()) continue;
          auto& field = element.get_ref<Json::object_t&>();
          const auto key = field.find("key");
          // An element without a string key is judged under the plain word "field", which matches
          // no key rule, so its text alone decides.
          normalize_export_key_into(key != field.end() && key->second.is_string()
                                        ? std::string_view(key->second.get_ref<const std::string&>())
                                        : std::string_view("field"),
                                    scratch);
          // A missing or non-string value becomes an empty string, so numbers and nested data of a
          // sensitive event do not get through here.
          const auto found = field.find("value");
          std::string text = found != field.end() && found->second.is_string()
                                 ? sanitized_operator_string_value(found->second.get_ref<const std::string&>(), scratch, context)
                                 : std::string();
          scrub_export_text(text);
          field.insert_or_assign("value", Json(std::move(text)));
          kept.push_back(std::move(element));
        }
      }
      member = std::move(kept);
    } else {
      normalize_export_key_into(name, scratch);
      walk(member, tier, scratch, context);
    }
  }
}

void walk(Json& value, ExportPrivacyTier tier, std::string_view key, const RedactionContext& context) {
  // Acts before the type is looked at, so numbers, arrays and whole objects under a sensitive key
  // vanish too: "ports": [80, 443] becomes the marker.
  if (tier == ExportPrivacyTier::Redacted && is_sensitive_export_key(key)) {
    value = kRedacted;
    return;
  }
  switch (value.type()) {
    case Json::value_t::string:
      redact_string(value.get_ref<std::string&>(), tier, key, context);
      return;
    case Json::value_t::array:
      // Elements have no name of their own, so they are judged under the key of their array.
      for (auto& element : value.get_ref<Json::array_t&>()) walk(element, tier, key, context);
      return;
    case Json::value_t::object: {
      auto& object = value.get_ref<Json::object_t&>();
      const auto flag = object.find("sensitive");
      // Only a boolean true counts; a string or number under "sensitive" leaves the object on the
      // normal path.
      if (flag != object.end() && flag->second.is_boolean() && flag->second.get<bool>()) {
        walk_sensitive_event(object, tier, context);
        return;
      }
      // Each call owns its buffer: the key passed down is a view into it and must stay unchanged
      // while the nested walk runs.
      std::string scratch;
      if (is_field_element(object)) {
        // The key is copied before it is walked, because that walk may replace its text, and the
        // value must be judged under the original.
        normalize_export_key_into(object.at("key").get_ref<const std::string&>(), scratch);
        walk(object.at("key"), tier, "key", context);
        walk(object.at("value"), tier, scratch, context);
        return;
      }
      for (auto& [name, member] : object) {
        normalize_export_key_into(name, scratch);
        walk(member, tier, scratch, context);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

RedactionContext redaction_context(const halvern_platform::EnvironmentLookup& environment) {
  RedactionContext context;
  const auto home = halvern_platform::home_folder(environment);
  // Without an absolute home the context stays empty, which turns the home comparison off.
  if (!home || !home->is_absolute()) return context;
  std::string text = home->string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  // A home of "/" is trimmed to nothing and not stored; otherwise every text holding a slash would
  // match it.
  if (!text.empty()) context.home = std::move(text);
  return context;
}

// Turns "Repo_Root" into "reporoot", the spelling the key tables use. The key must not be a view
// into the output, which is cleared first.
void normalize_export_key_into(std::string_view key, std::string& out) {
  out.clear();
  for (char c : key)
    if (c != '_' && c != '-') out.push_back(ascii_lower(c));
}

std::string normalized_export_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  normalize_export_key_into(key, out);
  return out;
}

Json export_controlled_value(Json value, ExportPrivacyTier tier, std::optional<std::string_view> key,
                             const RedactionContext& context, const halvern_model::CommandTexts& known) {
  if (tier == ExportPrivacyTier::Full) return value;
  // Before the key rules hide the command lines the texts are compared with.
  if (tier == ExportPrivacyTier::Redacted) halvern_model::strip_command_text(value, known, kRedacted);
  // A missing key becomes an empty one, which no key rule matches, so a top-level string is judged
  // by its content.
  const std::string normalized = key ? normalized_export_key(*key) : std::string();
  walk(value, tier, normalized, context);
  return value;
}

bool is_sensitive_export_key(std::string_view key) {
  static constexpr std::array<std::string_view, 16> kExact = {
      "cwd",         "url",         "path",          "repo",           "ports",           "command",
      "reporoot",    "sessionid",   "commandline",   "windowtitle",    "workspacepath",   "executablepath",
      "entitiespreview", "activewindowtitle", "telemetryendpoint", "frontmostwindowtitle"};
  // These match anywhere inside a key, so "helperexecutable" is caught although it is not in the
  // exact list.
  static constexpr std::array<std::string_view, 7> kParts = {"command",  "windowtitle", "workspace", "repo",
                                                             "endpoint", "executable",  "path"};
  for (auto exact : kExact)
    if (key == exact) return true;
  for (auto part : kParts)
    if (contains(key, part)) return true;
  // ai_session_id, tarnel_session_id and the like carry the same identifier.
  return is_session_id_key(key);
}

// Schemes and leading '/' or '~/' count only at the start, home and runtime folders anywhere: "see
// /var/log/x" is caught by the runtime test.
bool should_redact_string_value(std::string_view s, std::string_view key, const RedactionContext& context) {
  if (s.empty()) return false;
  if (is_sensitive_export_key(key) || starts_with(s, "/") || starts_with(s, "~/")) return true;
  if (starts_with(s, "file://") || starts_with(s, "http://") || starts_with(s, "https://")) return true;
  return mentions_home_path(s, context) || mentions_runtime_path(s);
}

// The order of the tests decides the form. Commands come before paths, so a command line yields a
// program name, and URLs come before paths, so a web address that mentions a home folder yields
// its host.
std::string sanitized_operator_string_value(std::string_view s, std::string_view key,
                                            const RedactionContext& context) {
  if (s.empty()) return {};
  // The string walk gets here for a "message" only if its text looked like a path or URL; other
  // messages keep their words.
  if (key == "message" || contains(key, "windowtitle")) return std::string(kRedacted);
  if (contains(key, "command")) {
    // Cuts at the first space and then takes the last component: "/usr/bin/git push" gives "git".
    // Arguments never reach the result.
    const auto name = file_name(s.substr(0, s.find(' ')));
    return name ? std::string(*name) : std::string("command");
  }
  if (contains(key, "url") || contains(key, "endpoint") || starts_with(s, "http")) return host_form(s);
  if (contains(key, "path") || contains(key, "cwd") || contains(key, "workspace") || contains(key, "repo") ||
      starts_with(s, "/") || starts_with(s, "file://") || starts_with(s, "~/") || mentions_home_path(s, context) ||
      mentions_runtime_path(s))
    return path_form(s);
  if (is_session_id_key(key) || key == "ports") return std::string(kRedacted);
  return std::string(s);
}

bool scrub_export_text(std::string& s) {
  if (scrub_session_form(s)) return true;
  // From here both scrubs must run; the masking call stands left of the || so that an earlier
  // change cannot skip it.
  bool changed = scrub_userinfo(s);
  // Secret options, tokens and keys keep their names and lose their values, as in every
  // MCP answer, with this tier's marker.
  changed = secrets::mask_command_line(s, kRedacted) || changed;
  return changed;
}

}  // namespace halvern_mcp::reports::exports
