#include "halvern/platform/secret_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "halvern/platform/text.h"

namespace halvern_platform::secrets {
namespace {

constexpr std::string_view kExportMask = "<redacted>";
constexpr std::string_view kCountedMaskStart = "\u2039redacted";
constexpr std::string_view kCountedMaskEnd = "\u203a";

constexpr std::array<std::string_view, 11> kSecretKeyWords = {
    "KEY", "TOKEN", "SECRET", "PASSWORD", "PASSWD", "AUTH", "SESSION", "CREDENTIAL", "PRIVATE", "APIKEY", "ACCESS_KEY"};

constexpr std::string_view kPemBegin = "-----BEGIN";
constexpr std::string_view kPemEnd = "-----END";
constexpr std::string_view kPemDashes = "-----";

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_alnum(char c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }
constexpr bool is_token_char(char c) { return is_alnum(c) || c == '_' || c == '-'; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "API_KEY" in "API_KEY=x": upper-case letters, digits and '_', not starting with a digit.
bool is_environment_name(std::string_view name) {
  if (name.empty() || is_digit(name.front())) return false;
  bool letter = false;
  for (const char c : name) {
    if (is_upper(c)) {
      letter = true;
    } else if (!is_digit(c) && c != '_') {
      return false;
    }
  }
  return letter;
}

// ---- Command lines ---------------------------------------------------------------------

// Every PEM block, from its BEGIN line through its END line, becomes one marker.
bool mask_pem_blocks(std::string& text, std::string_view marker) {
  bool changed = false;
  std::size_t from = 0;
  while (true) {
    const std::size_t begin = text.find(kPemBegin, from);
    if (begin == std::string::npos) break;
    std::size_t stop = text.size();
    if (const std::size_t end = text.find(kPemEnd, begin + kPemBegin.size()); end != std::string::npos) {
      const std::size_t close = text.find(kPemDashes, end + kPemEnd.size());
      if (close != std::string::npos) stop = close + kPemDashes.size();
    }
    text.replace(begin, stop - begin, marker);
    from = begin + marker.size();
    changed = true;
  }
  return changed;
}

// Replaces [begin, end) of w with marker unless it is empty or already a mask; returns
// the end of what now stands there.
std::size_t mask_span(std::string& w, std::size_t begin, std::size_t end, std::string_view marker, bool& changed) {
  if (begin >= end || is_mask_text(std::string_view(w).substr(begin, end - begin))) return end;
  w.replace(begin, end - begin, marker);
  changed = true;
  return begin + marker.size();
}

// The values of secret-named parameters in the query that starts at from.
void mask_query(std::string& w, std::size_t from, std::string_view marker, bool& changed) {
  std::size_t i = from;
  while (i < w.size() && w[i] != '#') {
    std::size_t end = i;
    while (end < w.size() && w[end] != '&' && w[end] != ';' && w[end] != '#') ++end;
    const std::string_view parameter = std::string_view(w).substr(i, end - i);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && option_name_is_secret(parameter.substr(0, equals))) {
      end = mask_span(w, i + equals + 1, end, marker, changed);
    }
    i = end < w.size() && w[end] != '#' ? end + 1 : end;
  }
}

// The passwords, token user-infos and secret query values of the URLs in one word.
void mask_urls(std::string& w, std::string_view marker, bool& changed) {
  std::size_t from = 0;
  while (const auto url = find_url_authority(w, from)) {
    std::size_t host = url->begin;
    if (url->at && *url->at > url->begin) {
      const std::string_view info = std::string_view(w).substr(url->begin, *url->at - url->begin);
      const std::size_t colon = info.find(':');
      std::size_t begin = url->begin + (colon == std::string_view::npos ? 0 : colon + 1);
      // A plain user name stays; a user-info that is a token goes whole.
      if (colon == std::string_view::npos && token_length(info) == 0) begin = *url->at;
      host = mask_span(w, begin, *url->at, marker, changed) + 1;
    }
    std::size_t stop = host;
    while (stop < w.size() && w[stop] != '?' && w[stop] != '#') ++stop;
    if (stop < w.size() && w[stop] == '?') mask_query(w, stop + 1, marker, changed);
    from = host;
  }
}

// Token runs at the start of the word or after '=', ':' or ','.
bool has_token(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((i == 0 || word[i - 1] == '=' || word[i - 1] == ':' || word[i - 1] == ',') && token_length(word.substr(i)) > 0) {
      return true;
    }
  }
  return false;
}

void mask_tokens(std::string& w, std::string_view marker, bool& changed) {
  std::size_t i = 0;
  while (i < w.size()) {
    if (i == 0 || w[i - 1] == '=' || w[i - 1] == ':' || w[i - 1] == ',') {
      if (const std::size_t length = token_length(std::string_view(w).substr(i)); length > 0) {
        i = mask_span(w, i, i + length, marker, changed);
        continue;
      }
    }
    ++i;
  }
}

constexpr bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

std::string_view without_quotes(std::string_view text) {
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return text;
}

// The options whose value is a secret only when it looks like one: "-p" is a password
// for some programs and a port, pid or flag for others, "-u" and "--user" a user name or
// a "user:password" pair, "--pwd" a password or a folder.
bool is_weak_secret_option(std::size_t dashes, std::string_view name) {
  if (dashes == 1) return name == "p" || name == "u";
  return dashes == 2 && (name == "user" || name == "pwd");
}

// Linux's highest process id: "lsof -p", "renice -p" and "strace -p" take one, and
// Halvern runs and reports such commands itself.
constexpr std::uint64_t kHighestProcessId = 4'194'304;

// A port (five digits at most) or a process id, or a port mapping such as "8080:80",
// "127.0.0.1:8080:80/tcp" or "9000-9010". A longer number is a PIN rather than either.
bool is_port_text(std::string_view v) {
  for (const std::string_view protocol : {"/tcp", "/udp", "/sctp"}) {
    if (v.size() > protocol.size() && v.ends_with(protocol)) {
      v.remove_suffix(protocol.size());
      break;
    }
  }
  if (v.empty()) return false;
  bool digits_only = true;
  for (const char c : v) {
    if (is_digit(c)) continue;
    if (c != '.' && c != ':' && c != '-' && c != '[' && c != ']') return false;
    digits_only = false;
  }
  if (!digits_only || v.size() <= 5) return true;
  if (v.size() > 7) return false;
  std::uint64_t number = 0;
  for (const char c : v) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  return number <= kHighestProcessId;
}

// Where the secret in the value of a weak option starts; none when the value is a
// port, a path, a plain lower-case word ("build", "postgres") or no value. Of a
// "user:password" pair only the password goes, as in URLs.
std::optional<std::size_t> weak_secret_start(std::string_view value) {
  const std::string_view v = without_quotes(value);
  if (v.empty() || is_mask_text(v) || is_port_text(v)) return std::nullopt;
  const std::size_t offset = static_cast<std::size_t>(v.data() - value.data());
  const std::size_t colon = v.find(':');
  if (colon != std::string_view::npos && colon > 0 && colon + 1 < v.size() && !contains(v, "://") &&
      v.substr(0, colon).find('/') == std::string_view::npos && v[colon + 1] != '/') {
    return offset + colon + 1;
  }
  if (v.front() == '/' || v.front() == '~' || v.front() == '.' || contains(v, "/")) return std::nullopt;
  if (std::all_of(v.begin(), v.end(),
                  [](char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.'; })) {
    return std::nullopt;
  }
  return offset;
}

// NAME=VALUE with a secret NAME: an environment name by the key rule, or any name
// ending, in upper case, in _TOKEN, _KEY, _SECRET or PASSWORD ("db_password=...").
bool is_secret_assignment_name(std::string_view name) {
  if (is_environment_name(name)) return environment_key_is_secret(name);
  if (name.empty() || is_digit(name.front()) ||
      !std::all_of(name.begin(), name.end(), [](char c) { return is_alnum(c) || c == '_'; })) {
    return false;
  }
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  return upper.ends_with("_TOKEN") || upper.ends_with("_KEY") || upper.ends_with("_SECRET") ||
         upper.ends_with("PASSWORD");
}

// The scheme word of an Authorization header ("Basic", "Bearer", ...), which stays.
bool is_auth_scheme(std::string_view word) {
  const std::string_view w = without_quotes(word);
  for (const std::string_view scheme : {"basic", "bearer", "digest", "token", "negotiate", "ntlm", "oauth", "apikey"}) {
    if (equals_ignoring_ascii_case(w, scheme)) return true;
  }
  return false;
}

// Where "authorization:" ends in the word (case ignored), for headers such as
// "Authorization: Basic ..." or "-HProxy-Authorization:..."; none without one.
std::optional<std::size_t> authorization_header_end(std::string_view word) {
  constexpr std::string_view kHeader = "authorization:";
  if (word.size() < kHeader.size()) return std::nullopt;
  for (std::size_t i = 0; i + kHeader.size() <= word.size(); ++i) {
    if (equals_ignoring_ascii_case(word.substr(i, kHeader.size()), kHeader)) return i + kHeader.size();
  }
  return std::nullopt;
}

// w with everything from begin on replaced by marker; none when that is empty or
// already a mask.
std::optional<std::string> masked_tail(std::string_view w, std::size_t begin, std::string_view marker) {
  const std::string_view tail = without_quotes(w.substr(begin));
  if (tail.empty() || is_mask_text(tail)) return std::nullopt;
  std::string out(w.substr(0, begin));
  out += marker;
  return out;
}

using Pending = CommandLineState::Pending;

// The word as shown, or none when it stays. Leading quotes (of a shell text such as
// sh -c "... --password 'x'") do not hide what follows them.
std::optional<std::string> mask_word(std::string_view word, CommandLineState& state, std::string_view marker) {
  std::size_t lead = 0;
  while (lead < word.size() && is_quote(word[lead])) ++lead;
  const std::string_view core = word.substr(lead);
  if (is_mask_text(without_quotes(core))) {
    state.pending = Pending::none;
    return std::nullopt;
  }
  const Pending pending = std::exchange(state.pending, Pending::none);
  // A secret option followed by another option had no value here.
  if (pending != Pending::none && !core.starts_with('-') && !without_quotes(core).empty()) {
    if (pending == Pending::value) return std::string(word.substr(0, lead)) + std::string(marker);
    if (pending == Pending::header) {
      if (is_auth_scheme(core)) {
        state.pending = Pending::value;
        return std::nullopt;
      }
      return std::string(word.substr(0, lead)) + std::string(marker);
    }
    if (const auto start = weak_secret_start(core)) {
      if (auto shown = masked_tail(word, lead + *start, marker)) return shown;
      return std::nullopt;
    }
  }
  if (equals_ignoring_ascii_case(without_quotes(core), "bearer")) {
    state.pending = Pending::value;
    return std::nullopt;
  }
  if (const auto header = authorization_header_end(core)) {
    const std::string_view value = core.substr(*header);
    if (without_quotes(value).empty()) {
      state.pending = Pending::header;
      return std::nullopt;
    }
    if (is_auth_scheme(value)) {
      state.pending = Pending::value;
      return std::nullopt;
    }
    return masked_tail(word, lead + *header, marker);
  }
  if (core.size() > 1 && core.front() == '-') {
    std::string_view name = core;
    std::size_t dashes = 0;
    while (name.starts_with('-')) {
      name.remove_prefix(1);
      ++dashes;
    }
    const std::size_t equals = name.find('=');
    const std::string_view option = name.substr(0, equals);
    const std::size_t value_at = word.size() - (equals == std::string_view::npos ? 0 : name.size() - equals - 1);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : name.substr(equals + 1);
    if (option_name_is_secret(option)) {
      if (equals == std::string_view::npos) {
        state.pending = Pending::value;
        return std::nullopt;
      }
      return masked_tail(word, value_at, marker);
    }
    if (is_weak_secret_option(dashes, option)) {
      if (equals == std::string_view::npos) {
        state.pending = Pending::weak_value;
        return std::nullopt;
      }
      if (const auto start = weak_secret_start(value)) return masked_tail(word, value_at + *start, marker);
    }
    // An assignment given as an option's value: --env=API_KEY=..., --build-arg=X_TOKEN=...
    if (const std::size_t inner = value.find('='); inner != std::string_view::npos &&
        is_secret_assignment_name(without_quotes(value.substr(0, inner)))) {
      return masked_tail(word, value_at + inner + 1, marker);
    }
  } else if (const std::size_t equals = core.find('=');
             equals != std::string_view::npos && is_secret_assignment_name(core.substr(0, equals))) {
    return masked_tail(word, lead + equals + 1, marker);
  }
  const bool url = contains(word, "://");
  if (!url && !has_token(core)) return std::nullopt;
  std::string w(core);
  bool changed = false;
  if (url) mask_urls(w, marker, changed);
  mask_tokens(w, marker, changed);
  if (!changed) return std::nullopt;
  return std::string(word.substr(0, lead)) + w;
}

}  // namespace

bool environment_key_is_secret(std::string_view key) {
  std::string upper(key);
  for (char& c : upper) c = ascii_upper(c);
  return std::any_of(kSecretKeyWords.begin(), kSecretKeyWords.end(),
                     [&](std::string_view word) { return contains(upper, word); });
}

bool environment_value_is_secret(std::string_view key, std::string_view value) {
  if (environment_key_is_secret(key)) return true;
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  if (value.size() < 3) return false;
  if (std::any_of(kTokenPrefixes.begin(), kTokenPrefixes.end(),
                  [&](std::string_view prefix) { return value.starts_with(prefix); })) {
    return true;
  }
  // A connection URL carries its password in the user-info; an empty scheme or
  // user-info is none.
  const auto url = find_url_authority(value);
  return url && url->begin != 3 && url->at && *url->at != url->begin;
}

std::string redacted_value_text(std::string_view value) {
  std::size_t characters = 0;
  for (const char c : value) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return fmt::format("\u2039redacted \u00b7 {} chars\u203a", characters);
}

bool is_mask_text(std::string_view text) {
  return text == kSecretMask || text == kExportMask ||
         (text.starts_with(kCountedMaskStart) && text.ends_with(kCountedMaskEnd));
}

bool option_name_is_secret(std::string_view name) {
  std::string n;
  n.reserve(name.size());
  for (const char c : name) {
    if (c != '-' && c != '_' && c != '.') n.push_back(ascii_lower(c));
  }
  if (n.empty()) return false;
  for (const std::string_view where : {"file", "path", "dir", "env", "fd", "stdin"}) {
    if (n.size() > where.size() && n.ends_with(where)) return false;
  }
  for (const std::string_view word : {"password", "passwd", "passphrase", "secret", "credential", "apikey",
                                      "accesskey", "privatekey", "authorization", "cookie", "signature"}) {
    if (contains(n, word)) return true;
  }
  for (std::size_t at = n.find("token"); at != std::string::npos; at = n.find("token", at + 1)) {
    const std::string_view rest = std::string_view(n).substr(at + 5);
    if (!rest.starts_with('s') && !rest.starts_with("iz")) return true;
  }
  return n == "auth" || n == "pass" || n == "passin" || n == "passout" || n == "sig" || n.ends_with("key");
}

std::size_t token_length(std::string_view text) {
  for (const std::string_view prefix : kTokenPrefixes) {
    if (prefix == kPemBegin || !text.starts_with(prefix)) continue;
    std::size_t end = prefix.size();
    while (end < text.size() && is_token_char(text[end])) ++end;
    if (end - prefix.size() >= kTokenMinimumTail) return end;
  }
  return 0;
}

bool mask_command_line(std::string& text, CommandLineState& state, std::string_view marker) {
  bool changed = text.find(kPemBegin) != std::string::npos && mask_pem_blocks(text, marker);
  std::string out;
  std::size_t copied = 0;
  bool rewritten = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (auto shown = mask_word(std::string_view(text).substr(i, end - i), state, marker)) {
      out.append(text, copied, i - copied);
      out += *shown;
      copied = end;
      rewritten = true;
    }
    i = end;
  }
  if (!rewritten) return changed;
  out.append(text, copied);
  text = std::move(out);
  return true;
}

bool mask_command_line(std::string& text, std::string_view marker) {
  CommandLineState state;
  return mask_command_line(text, state, marker);
}

std::string masked_command_line(std::string_view text, std::string_view marker) {
  std::string out(text);
  mask_command_line(out, marker);
  return out;
}


}  // namespace halvern_platform::secrets
