// halvern/platform/secret_text.h
//
// The one rule that keeps secrets in command lines, URLs and environment values out of
// what the engine shows: AI clients read every command line, URL and environment value
// through it. Only the secret part of a text is replaced; the rest of the line stays
// byte for byte, so a masked command line still tells what runs and how.
//
//   std::string line = "app --token=sk-ant-x1y2z3w4 --password hunter2 https://me:pw@db/";
//   mask_command_line(line);   // "app --token=‹redacted› --password ‹redacted› https://me:‹redacted›@db/"
//
// What the rule replaces, word by word (words are separated by white space):
//   --NAME=VALUE, -NAME=VALUE     VALUE, when NAME is secret (option_name_is_secret)
//   --NAME VALUE, -NAME VALUE     the next word, unless it is itself an option
//   NAME=VALUE                    VALUE, when the upper-case NAME is secret by the
//                                 environment key rule (env-style assignments)
//   Bearer VALUE                  the next word
//   scheme://user:PASSWORD@host   PASSWORD; a user-info without password that looks like
//                                 a token goes whole
//   ?NAME=VALUE / &NAME=VALUE     VALUE in a URL's query, when NAME is secret
//   a known token                 a word, or the part after '=', ':' or ',', starting
//                                 with a provider's token prefix (kTokenPrefixes) and
//                                 at least kTokenMinimumTail more token characters
//   -----BEGIN ... -----END ...-----   the whole PEM block
// Short options ("-p") are not read: their meaning differs from program to program.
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
// command line (an argv list): a secret option waiting for its value.
struct CommandLineState {
  bool value_pending = false;
};

// Masks text in place with marker; returns whether anything changed. Texts already
// masked stay as they are.
bool mask_command_line(std::string& text, std::string_view marker = kSecretMask);
bool mask_command_line(std::string& text, CommandLineState& state, std::string_view marker = kSecretMask);
[[nodiscard]] std::string masked_command_line(std::string_view text, std::string_view marker = kSecretMask);

}  // namespace halvern_platform::secrets
