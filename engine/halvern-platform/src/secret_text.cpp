#include "halvern/platform/secret_text.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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

// Parts of a header name that say it carries a credential ("X-Api-Key", "X-Auth-Token").
constexpr std::array<std::string_view, 6> kSecretHeaderWords = {"key", "token", "secret", "auth", "session", "password"};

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

// A header name that carries credentials: Authorization, Proxy-Authorization, Cookie and
// Set-Cookie always; where the word is known to be a header (after "-H" or "--header"),
// also any name containing key, token, secret, auth, session or password. Case ignored.
bool is_secret_header_name(std::string_view name, bool header_context) {
  for (const std::string_view known : {"authorization", "proxy-authorization", "cookie", "set-cookie"}) {
    if (equals_ignoring_ascii_case(name, known)) return true;
  }
  if (!header_context) return false;
  std::string lower(name);
  for (char& c : lower) c = ascii_lower(c);
  return std::any_of(kSecretHeaderWords.begin(), kSecretHeaderWords.end(),
                     [&](std::string_view part) { return contains(lower, part); });
}

// Where the value of a credential header starts in text ("X-Api-Key:abc", "Cookie:"):
// just past the ':' that ends its name. None when text does not start with a secret
// header's name.
std::optional<std::size_t> secret_header_value_start(std::string_view text, bool header_context) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), is_token_char) || !is_secret_header_name(name, header_context)) {
    return std::nullopt;
  }
  return colon + 1;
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

// The credentials of a header, from value_at in word on: a scheme word ("Bearer") stays
// and the next word goes; a value ending in ';' goes on in the next word ("Cookie: a=1;
// b=2"). nullopt when the word stays as it is.
std::optional<std::string> mask_header_value(std::string_view word, std::size_t value_at, CommandLineState& state,
                                             std::string_view marker) {
  const std::string_view value = word.substr(value_at);
  if (without_quotes(value).empty()) {
    state.pending = Pending::header;
    return std::nullopt;
  }
  if (is_auth_scheme(value)) {
    state.pending = Pending::header_value;
    return std::nullopt;
  }
  if (word.ends_with(';')) state.pending = Pending::header_value;
  return masked_tail(word, value_at, marker);
}

// Where the secret starts in "-pVALUE" or "-uVALUE" (option is "pVALUE"): the value
// written attached is read as the weak options' spaced values are. Up to three
// characters are option clusters and modes ("cp -pR", "sort -uk2", "find -perm -u+x")
// rather than a password, and find's "-print0" is find's.
std::optional<std::size_t> attached_weak_secret_start(std::string_view option) {
  if (option.size() <= 4 || !is_weak_secret_option(1, option.substr(0, 1)) || option == "print0") return std::nullopt;
  const std::string_view value = option.substr(1);
  const auto start = weak_secret_start(value);
  if (!start) return std::nullopt;
  return 1 + *start;
}

// A word that ends one command of a shell text, so what follows is another program's.
// Only a separator standing alone counts: an argument may hold "a; b" (a script given
// with -c), and a password after it must still go. A separator written against the word
// before it keeps the password option on, which masks too much rather than too little.
bool ends_command(std::string_view word) {
  return word == ";" || word == "&&" || word == "||" || word == "|" || word == "&";
}

// The programs whose short option carries a password: redis-cli's "-a".
char password_short_option(std::string_view word) {
  const std::string_view path = without_quotes(word);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == "redis-cli" ? 'a' : '\0';
}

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
    switch (pending) {
      case Pending::value:
        return std::string(word.substr(0, lead)) + std::string(marker);
      case Pending::header:
        return mask_header_value(word, lead, state, marker);
      case Pending::header_value:
        if (word.ends_with(';')) state.pending = Pending::header_value;
        return std::string(word.substr(0, lead)) + std::string(marker);
      case Pending::header_name:
        if (const auto value_at = secret_header_value_start(core, true)) {
          return mask_header_value(word, lead + *value_at, state, marker);
        }
        break;
      case Pending::weak_value:
        if (const auto start = weak_secret_start(core)) {
          if (auto shown = masked_tail(word, lead + *start, marker)) return shown;
          return std::nullopt;
        }
        break;
      case Pending::none:
        break;
    }
  }
  if (equals_ignoring_ascii_case(without_quotes(core), "bearer")) {
    state.pending = Pending::value;
    return std::nullopt;
  }
  // A header: "-HX-Api-Key:...", "--header=Cookie:...", or a credential header anywhere.
  for (const std::string_view header_option : {"--header=", "-H"}) {
    if (core.size() > header_option.size() && core.starts_with(header_option)) {
      if (const auto value_at = secret_header_value_start(core.substr(header_option.size()), true)) {
        return mask_header_value(word, lead + header_option.size() + *value_at, state, marker);
      }
    }
  }
  if (const auto value_at = secret_header_value_start(core, false)) {
    return mask_header_value(word, lead + *value_at, state, marker);
  }
  if (const auto header = authorization_header_end(core)) {
    return mask_header_value(word, lead + *header, state, marker);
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
    if (equals == std::string_view::npos &&
        ((dashes == 1 && option == "H") || (dashes == 2 && option == "header"))) {
      state.pending = Pending::header_name;
      return std::nullopt;
    }
    if (dashes == 1 && state.password_option != '\0' && option.size() == 1 && option.front() == state.password_option &&
        equals == std::string_view::npos) {
      state.pending = Pending::value;
      return std::nullopt;
    }
    if (dashes == 1) {
      if (const auto start = attached_weak_secret_start(option)) return masked_tail(word, lead + 1 + *start, marker);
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

// The words of an option name (split at '-', '_' and '.') that say it holds a secret:
// "--db-pass", "--oauth2-bearer", "--admin-pwd". The name "--pwd" alone is also a folder,
// and is read as a weak option. A name that asks for or turns off the secret ("--ask-pass",
// "--no-auth") or says what kind it is ("--key-size", "--auth-type", "--auth-url") holds
// none.
bool has_secret_name_word(std::string_view name) {
  const auto among = [](std::string_view w, std::initializer_list<std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view x) { return equals_ignoring_ascii_case(w, x); });
  };
  std::string_view first;
  std::string_view last;
  std::size_t count = 0;
  bool secret = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '-' && name[i] != '_' && name[i] != '.') continue;
    if (i > begin) {
      last = name.substr(begin, i - begin);
      if (count++ == 0) first = last;
      secret = secret || among(last, {"pass", "password", "passwd", "pwd", "secret", "token", "key", "apikey", "auth",
                                      "cred", "credentials", "bearer"});
    }
    begin = i + 1;
  }
  if (!secret || (count == 1 && equals_ignoring_ascii_case(first, "pwd"))) return false;
  if (among(first, {"no", "disable", "skip", "without", "ask", "prompt"})) return false;
  return count == 1 || !among(last, {"size", "bits", "length", "len", "type", "slot", "format", "mode", "method",
                                     "scheme", "algorithm", "url", "uri", "host", "server", "port", "timeout",
                                     "user", "username", "name", "through"});
}

// A JSON Web Token: "eyJ" and a header, a payload and a signature in base64url, joined by
// dots (an unsigned one has an empty signature, an encrypted one more parts). The length
// of that run, else 0.
std::size_t jwt_length(std::string_view text) {
  if (!text.starts_with("eyJ")) return 0;
  std::size_t parts = 0;
  std::size_t header = 0;
  std::size_t payload = 0;
  std::size_t part = 0;  // the length of the last
  std::size_t end = 0;
  while (true) {
    const std::size_t begin = end;
    while (end < text.size() && is_token_char(text[end])) ++end;
    part = end - begin;
    if (++parts == 1) header = part;
    if (parts == 2) payload = part;
    if (end >= text.size() || text[end] != '.') break;
    ++end;
  }
  if (parts < 3 || header < 10 || payload < 2) return 0;
  // A dot after the signature is the text's, not the token's.
  if (parts > 3 && part == 0) --end;
  return end;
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
  if (n == "auth" || n == "pass" || n == "passin" || n == "passout" || n == "sig" || n.ends_with("key")) return true;
  return has_secret_name_word(name);
}

std::size_t token_length(std::string_view text) {
  if (const std::size_t length = jwt_length(text); length > 0) return length;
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
    const std::string_view word = std::string_view(text).substr(i, end - i);
    if (const char option = password_short_option(word); option != '\0') state.password_option = option;
    auto shown = mask_word(word, state, marker);
    if (ends_command(word)) state.password_option = '\0';
    if (shown) {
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
