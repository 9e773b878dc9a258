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
// What the rule replaces, word by word (words are separated by white space, so an argv
// word "X-Api-Key: abc" reads as the two words of a shell text; quotes before a word, as
// in a shell text, do not hide it):
//   --NAME=VALUE, -NAME=VALUE     VALUE, when NAME is secret (option_name_is_secret):
//                                 "--token", "--db-pass", "--oauth2-bearer", ...
//   --NAME VALUE, -NAME VALUE     the next word, unless it is itself an option
//   -p, -u, --user, --pwd VALUE   (space, '=' or, for -p and -u, attached form: "-pS3cret")
//                                 VALUE when it looks like a secret: not a port ("8080",
//                                 "8080:80"; five digits at most) or process id (up to
//                                 4194304), not a path, not one plain lower-case word
//                                 ("build", "postgres", and so "-pthread", "-pipe"); of a
//                                 user:password pair only the password. Attached, up
//                                 to three characters ("cp -pR", "sort -uk2") and
//                                 find's "-print0" stay too
//   redis-cli ... -a VALUE        VALUE, once a word of the command (up to a ';', '&&',
//                                 '||', '|' or '&' standing alone) is a file named
//                                 redis-cli: the program, or the script an interpreter
//                                 runs. A ';' ending a word does not end the command:
//                                 an argument may hold one ("-c 'import x; y'")
//   NAME=VALUE                    VALUE, when the upper-case NAME is secret by the
//                                 environment key rule, or any NAME ends, upper-cased,
//                                 in _TOKEN, _KEY, _SECRET or PASSWORD; also as the
//                                 value of an option ("--env=API_KEY=...")
//   Bearer VALUE                  the next word
//   NAME: [SCHEME] VALUE          the value of a credential header, NAME kept: NAME is
//                                 Authorization, Proxy-Authorization, Cookie or
//                                 Set-Cookie, or, after "-H" or "--header" ("-H NAME:",
//                                 "-HNAME:", "--header NAME:", "--header=NAME:"), any name
//                                 containing key, token, secret, auth, session or password
//                                 (case ignored). A scheme word such as Basic or Bearer
//                                 stays; a value word ending in ';' goes on in the next
//                                 ("Cookie: a=1; b=2")
//   scheme://user:PASSWORD@host   PASSWORD; a user-info without password that looks like
//                                 a token goes whole
//   ?NAME=VALUE / &NAME=VALUE     VALUE in a URL's query, when NAME is secret
//   a known token                 a word, or the part after '=', ':' or ',', that is a
//                                 token (token_length): a provider's prefix
//                                 (kTokenPrefixes) and at least kTokenMinimumTail more
//                                 token characters, or a JSON Web Token ("eyJ....")
//   -----BEGIN ... -----END ...-----   the whole PEM block
// Other short options are not read: their meaning differs from program to program.
// A header's name needs "-H" or "--header" before it (but for the four above) because
// words such as "keypad:pointerkeys" are no headers.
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
// (bot, user, app, refresh and session tokens) and Google API keys.
inline constexpr std::array<std::string_view, 16> kTokenPrefixes = {
    "sk-",   "ghp_",  "gho_",  "ghu_",  "ghs_",  "ghr_", "github_pat_", "AKIA",
    "-----BEGIN", "glpat-", "xoxb-", "xoxp-", "AIza", "xoxa-", "xoxr-", "xoxs-"};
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
// carries a secret. Names ending in file, path, dir, env, fd or stdin say where a secret
// is, not the secret, and are not. Otherwise, compared lowercased with '-', '_' and '.'
// dropped: it contains password, passwd, passphrase, secret, credential, apikey,
// accesskey, privatekey, authorization, cookie or signature, or token (not as in "tokens"
// or "tokenizer"), or it is auth, pass, passin, passout or sig, or it ends in key. Or one
// of its words (split at '-', '_' and '.', case ignored) is pass, password, passwd, pwd,
// secret, token, key, apikey, auth, cred, credentials or bearer ("db-pass",
// "oauth2-bearer"; not "author", "keyboard"), unless the first word is no, disable, skip,
// without, ask or prompt ("ask-pass"), or the last says what kind or where (size, bits,
// length, len, type, slot, format, mode, method, scheme, algorithm, url, uri, host,
// server, port, timeout, user, username, name, through: "key-size", "auth-url"). "pwd"
// alone is no secret name: it is a weak option (a password or a folder).
[[nodiscard]] bool option_name_is_secret(std::string_view name);

// Whether text starts with a token: a token prefix and at least kTokenMinimumTail more
// token characters, or a JSON Web Token ("eyJ" + at least 7 more base64url characters,
// '.', a payload of two or more, '.', a signature, maybe empty, and any more dot parts);
// the length of that token run, else 0.
[[nodiscard]] std::size_t token_length(std::string_view text);

// What carries over from one text to the next when the texts are the words of one
// command line (an argv list): a secret option or header waiting for its value, and the
// program it runs when that gives a short option a password's meaning.
struct CommandLineState {
  enum class Pending : unsigned char {
    none,
    value,         // a secret option or "Bearer": the next word goes
    weak_value,    // -p, -u, --user, --pwd: the next word goes when it looks like a secret
    header_name,   // "-H", "--header": the next word may be a credential header
    header,        // a credential header's name ("Authorization:"): a scheme word, then the credentials
    header_value,  // a scheme word or a value ending in ';' came: the next word goes
  };
  Pending pending = Pending::none;
  // The short option ('a' for redis-cli) that takes a password in this command, or '\0'.
  char password_option = '\0';
};

// Masks text in place with marker; returns whether anything changed. Texts already
// masked stay as they are.
bool mask_command_line(std::string& text, std::string_view marker = kSecretMask);
bool mask_command_line(std::string& text, CommandLineState& state, std::string_view marker = kSecretMask);
[[nodiscard]] std::string masked_command_line(std::string_view text, std::string_view marker = kSecretMask);

}  // namespace halvern_platform::secrets
