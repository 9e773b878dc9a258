#include "halvern/platform/secret_text.h"

#include <algorithm>
#include <optional>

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

// The word as shown, or none when it stays.
std::optional<std::string> mask_word(std::string_view word, CommandLineState& state, std::string_view marker) {
  if (is_mask_text(word)) {
    state.value_pending = false;
    return std::nullopt;
  }
  if (state.value_pending) {
    state.value_pending = false;
    // A secret option followed by another option had no value here.
    if (!word.starts_with('-')) return std::string(marker);
  }
  if (equals_ignoring_ascii_case(word, "bearer")) {
    state.value_pending = true;
    return std::nullopt;
  }
  if (word.size() > 1 && word.front() == '-') {
    std::string_view name = word;
    while (name.starts_with('-')) name.remove_prefix(1);
    const std::size_t equals = name.find('=');
    if (option_name_is_secret(name.substr(0, equals))) {
      if (equals == std::string_view::npos) {
        state.value_pending = true;
        return std::nullopt;
      }
      const std::string_view value = name.substr(equals + 1);
      if (value.empty() || is_mask_text(value)) return std::nullopt;
      std::string out(word.substr(0, word.size() - value.size()));
      out += marker;
      return out;
    }
  } else if (const std::size_t equals = word.find('=');
             equals != std::string_view::npos && is_environment_name(word.substr(0, equals)) &&
             environment_key_is_secret(word.substr(0, equals))) {
    const std::string_view value = word.substr(equals + 1);
    if (value.empty() || is_mask_text(value)) return std::nullopt;
    std::string out(word.substr(0, equals + 1));
    out += marker;
    return out;
  }
  const bool url = contains(word, "://");
  if (!url && !has_token(word)) return std::nullopt;
  std::string w(word);
  bool changed = false;
  if (url) mask_urls(w, marker, changed);
  mask_tokens(w, marker, changed);
  if (!changed) return std::nullopt;
  return w;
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
