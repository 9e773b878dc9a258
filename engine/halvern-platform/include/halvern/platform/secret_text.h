// halvern/platform/secret_text.h
//
// The one rule that keeps secrets in command lines, URLs and environment values out of
// what the engine shows and exports. Only the secret part of a text is replaced; the rest of the line stays
// byte for byte, so a masked command line still tells what runs and how.
//
//   std::string line = "app --token=sk-ant-x1y2z3w4 --password hunter2 https://me:pw@db/";
//   mask_command_line(line);   // "app --token=‹redacted› --password ‹redacted› https://me:‹redacted›@db/"
//
// The engine masks the arguments of every process with it as the collector reads them,
// so snapshots, history, reports, exports and every view built on them never hold the
// secret; the exports and the MCP answers apply it once more to the texts they write.
//
// What the rule replaces, word by word (words are separated by white space; quotes
// before a word, as in a shell text, do not hide it):
//   --NAME=VALUE, -NAME=VALUE     VALUE, when NAME is secret (option_name_is_secret)
//   --NAME VALUE, -NAME VALUE     the next word, unless it is itself an option
//   -p, -u, --user, --pwd VALUE   (space or '=' form) VALUE when it looks like a secret:
//                                 not a port ("8080", "8080:80"; five digits at most) or
//                                 process id (up to 4194304), not a path, not one plain
//                                 lower-case word ("build", "postgres"); of a
//                                 user:password pair only the password
//   NAME=VALUE                    VALUE, when the upper-case NAME is secret by the
//                                 environment key rule, or any NAME ends, upper-cased,
//                                 in _TOKEN, _KEY, _SECRET or PASSWORD; also as the
//                                 value of an option ("--env=API_KEY=...")
//   Bearer VALUE                  the next word
//   Authorization: [SCHEME] VALUE the credentials of the header; a scheme word such as
//                                 Basic or Bearer stays
//   scheme://user:PASSWORD@host   PASSWORD; a user-info without password that looks like
//                                 a token goes whole
//   ?NAME=VALUE / &NAME=VALUE     VALUE in a URL's query, when NAME is secret
//   a known token                 a word, or the part after '=', ':' or ',', starting
//                                 with a provider's token prefix (kTokenPrefixes) and
//                                 at least kTokenMinimumTail more token characters
//   -----BEGIN ... -----END ...-----   the whole PEM block
// Other short options are not read: their meaning differs from program to program.
//
// An environment variable is secret as a whole when environment_value_is_secret holds
// for it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace halvern_platform::secrets {

// What replaces a secret.
inline constexpr std::string_view kSecretMask = "\u2039redacted\u203a";  // ‹redacted›

// Prefixes of provider tokens: AI providers' "sk-", GitHub's classic, OAuth, user,
// server, refresh and fine-grained tokens, AWS access key ids, a PEM block, GitLab, Slack
// and Google API keys.
inline constexpr std::array<std::string_view, 14> kTokenPrefixes = {
    "sk-",        "ghp_", "gho_", "ghu_",   "ghs_",  "ghr_",  "github_pat_",
    "AKIA",       "-----BEGIN",   "glpat-", "xoxb-", "xoxp-", "AIza", "xoxa-"};
// In a command line, a token prefix counts only before this many more token characters
// ([A-Za-z0-9_-]), so words such as "sk-SK" stay.
inline constexpr std::size_t kTokenMinimumTail = 8;

// An environment key that names a secret: its upper-cased form contains KEY, TOKEN,
// SECRET, PASSWORD, PASSWD, AUTH, SESSION, CREDENTIAL, PRIVATE, APIKEY or ACCESS_KEY.
[[nodiscard]] bool environment_key_is_secret(std::string_view key);
// A variable secret as a whole: by its key, or by a value (left white space dropped, at
// least 3 bytes) that starts with a token prefix or is a URL carrying user-info.
[[nodiscard]] bool environment_value_is_secret(std::string_view key, std::string_view value);
// "‹redacted · {n} chars›" with n the characters (not bytes) of value.
[[nodiscard]] std::string redacted_value_text(std::string_view value);
// A mask this module wrote ("‹redacted›", "<redacted>", "‹redacted · n chars›").
[[nodiscard]] bool is_mask_text(std::string_view text);

// An option or query parameter name (leading dashes dropped, up to any '=') that
// carries a secret. Compared lowercased with '-', '_' and '.' dropped: it contains
// password, passwd, passphrase, secret, credential, apikey, accesskey, privatekey,
// authorization, cookie or signature, or token (not as in "tokens" or "tokenizer"), or
// it is auth, pass, passin, passout or sig, or it ends in key. Names ending in file,
// path, dir, env, fd or stdin say where a secret is, not the secret, and are not.
[[nodiscard]] bool option_name_is_secret(std::string_view name);

// Whether text starts with a token prefix and at least kTokenMinimumTail more token
// characters; the length of that token run, else 0.
[[nodiscard]] std::size_t token_length(std::string_view text);

// What carries over from one text to the next when the texts are the words of one
// command line (an argv list): a secret option or header waiting for its value.
struct CommandLineState {
  enum class Pending : unsigned char {
    none,
    value,       // a secret option or "Bearer": the next word goes
    weak_value,  // -p, -u, --user, --pwd: the next word goes when it looks like a secret
    header,      // "Authorization:": a scheme word, then the credentials
  };
  Pending pending = Pending::none;
};

// Masks text in place with marker; returns whether anything changed. Texts already
// masked stay as they are.
bool mask_command_line(std::string& text, std::string_view marker = kSecretMask);
bool mask_command_line(std::string& text, CommandLineState& state, std::string_view marker = kSecretMask);
[[nodiscard]] std::string masked_command_line(std::string_view text, std::string_view marker = kSecretMask);

}  // namespace halvern_platform::secrets
