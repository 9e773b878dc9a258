/*
 * Masks secrets inside JSON text and leaves the rest byte for byte as it was. A single forward
 * scan keeps a stack of open objects and arrays and derives from the keys what role the next value
 * has. Strings whose role is a command line, a URL or an environment entry are decoded, passed to
 * the masking rules and written back only if these change them. The result is the new text, an
 * empty optional when no change was needed, or an error with the byte position where the scan
 * could not go on.
 */
#include "halvern/mcp/reports/secret_mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "halvern/mcp/reports/redaction.h"
#include "halvern/model/json_format.h"
#include "halvern/model/json_parse.h"
#include "halvern/platform/text.h"

namespace halvern_mcp::reports::secrets {
namespace {

using halvern_platform::is_space;

constexpr bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// ---- JSON answers ----------------------------------------------------------------------

// What a JSON value holds, as its key tells.
enum class Role : std::uint8_t {
  None,
  CommandLine,  // a command line or URL; an array of them is one argv
  Environment,  // environment entries, or one entry
  EnvValue,     // the value of an environment entry
  Components,   // an entity's components
  Component,    // one of them
};

// Keys compare as the export's do: lowercased, '_' and '-' dropped.
using exports::normalize_export_key_into;

bool is_command_line_key(std::string_view k) {
  // These words must match the whole key, because as substrings they would also hit unrelated
  // keys: "exec" is part of "executor", for example. The longer "commandline" is matched anywhere,
  // so "parentcommandline" counts too.
  static constexpr std::array<std::string_view, 8> kExact = {"command", "cmdline", "cmd",  "args",
                                                            "argv",    "arguments", "exec", "execstart"};
  if (std::find(kExact.begin(), kExact.end(), k) != kExact.end()) return true;
  return contains(k, "commandline");
}

// Endings are compared so that prefixed keys match as well, such as "callbackurl" or "baseuri".
bool is_url_key(std::string_view k) {
  return k.ends_with("url") || k.ends_with("urls") || k.ends_with("uri") || contains(k, "endpoint") ||
         k == "href" || k == "permalink";
}

bool is_environment_key(std::string_view k) {
  return k == "environment" || k == "environ" || k == "env" || k == "envvars" || k == "environmentvariables";
}

// Expects a normalised key: "Command_Line" has to arrive as "commandline" to be recognised.
Role key_role(std::string_view k) {
  if (is_environment_key(k)) return Role::Environment;
  if (k == "components") return Role::Components;
  if (is_command_line_key(k) || is_url_key(k)) return Role::CommandLine;
  return Role::None;
}

struct Frame {
  bool object = false;
  Role role = Role::None;
  std::string member;                   // objects: the current member's key, normalised
  std::optional<std::string> pair_key;  // objects: the text of their "key" member
  CommandLineState words;               // command-line arrays: one argv
};

// Good for one run only: the scan position advances and the output is moved out at the end. It
// holds a view of the input, which must outlive it.
class JsonMasker {
 public:
  explicit JsonMasker(std::string_view in) : in_(in) {}

  // The loop alternates between two states. With need_value set it reads a value, whose role was
  // determined beforehand from its key or its array; otherwise it expects a comma, a closing
  // bracket or the end of the input.
  std::expected<std::optional<std::string>, std::string> run() {
    Role role = Role::None;
    bool need_value = true;
    for (;;) {
      skip_space();
      if (need_value) {
        if (pos_ >= in_.size()) return fail();
        const char c = in_[pos_];
        if (c == '{' || c == '[') {
          ++pos_;
          Frame frame;
          frame.object = c == '{';
          frame.role = role;
          stack_.push_back(std::move(frame));
          skip_space();
          // An empty container is closed at once, since it has neither a first key to read nor an
          // element to give a role to.
          if (pos_ < in_.size() && in_[pos_] == (c == '{' ? '}' : ']')) {
            ++pos_;
            stack_.pop_back();
            need_value = false;
            continue;
          }
          // The first key of an object is consumed here, so that the role of its value is known
          // before the value is read. Array elements have no key and take their role from the
          // array.
          auto next = c == '{' ? read_member() : std::expected<Role, std::string>(element_role());
          if (!next) return std::unexpected(std::move(next).error());
          role = *next;
          continue;
        }
        if (c == '"') {
          if (auto done = read_string(role); !done) return std::unexpected(std::move(done).error());
        } else {
          // Numbers, true, false and null are passed over as one run of characters; they are never
          // masked, so their spelling is not checked.
          const std::size_t start = pos_;
          while (pos_ < in_.size() && (is_alnum(in_[pos_]) || in_[pos_] == '-' || in_[pos_] == '+' || in_[pos_] == '.')) {
            ++pos_;
          }
          if (pos_ == start) return fail();
        }
        need_value = false;
        continue;
      }
      if (stack_.empty()) {
        // Once the outermost value is closed, only white space may follow.
        if (pos_ != in_.size()) return fail();
        break;
      }
      if (pos_ >= in_.size()) return fail();
      const Frame& top = stack_.back();
      const char c = in_[pos_];
      // A comma commits to another key or value, so both [1,] and {"a":1,} end in an error.
      if (c == ',') {
        ++pos_;
        skip_space();
        auto next = top.object ? read_member() : std::expected<Role, std::string>(element_role());
        if (!next) return std::unexpected(std::move(next).error());
        role = *next;
        need_value = true;
      } else if (c == (top.object ? '}' : ']')) {
        ++pos_;
        stack_.pop_back();
      } else {
        return fail();
      }
    }
    // An empty optional tells the caller to go on using its own text, which avoids a copy.
    if (!changed_) return std::optional<std::string>();
    out_.append(in_.substr(copied_));
    return std::optional<std::string>(std::move(out_));
  }

 private:
  std::unexpected<std::string> fail() const { return std::unexpected(fmt::format("not JSON at byte {}", pos_)); }

  void skip_space() {
    while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
  }

  // The end of the string token at pos_ (after its closing quote).
  std::optional<std::size_t> string_end() const {
    for (std::size_t i = pos_ + 1; i < in_.size(); ++i) {
      const char c = in_[i];
      if (c == '\\') {
        // Skips the escaped character, so the quote in \" does not end the string.
        ++i;
      } else if (c == '"') {
        return i + 1;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  static std::optional<std::string> decode(std::string_view token) {
    // Without a backslash the text is simply what stands between the quotes, so the full parser is
    // needed only for tokens with escapes.
    if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
    auto value = halvern_model::parse_json_limited(token);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

  Role element_role() const {
    // Passes the role of an array on to its elements: the entries of "components" become single
    // components, and the words of an argv stay command-line text.
    switch (stack_.back().role) {
      case Role::Components: return Role::Component;
      case Role::Environment: return Role::Environment;
      case Role::CommandLine: return Role::CommandLine;
      default: return Role::None;
    }
  }

  Role member_role(const Frame& object) const {
    const std::string& m = object.member;
    if (object.role == Role::Environment) {
      // In an entry such as {"key":"LANG","value":"C"}, the stored key text is what the value is
      // later judged by.
      if (m == "value" && object.pair_key) return Role::EnvValue;
      return Role::None;
    }
    if (object.role == Role::Component && m == "detail") return Role::CommandLine;
    // Outside an environment, a key/value pair is treated like a member of that name: with "key"
    // set to "url", the value is handled as if it were stored under "url".
    if (m == "value" && object.pair_key) {
      std::string pair;
      normalize_export_key_into(*object.pair_key, pair);
      if (key_role(pair) == Role::CommandLine) return Role::CommandLine;
    }
    return key_role(m);
  }

  // A member's key and its ':'; the role of the value that follows.
  std::expected<Role, std::string> read_member() {
    if (pos_ >= in_.size() || in_[pos_] != '"') return fail();
    const auto end = string_end();
    if (!end) return fail();
    const auto key = decode(in_.substr(pos_, *end - pos_));
    if (!key) return fail();
    pos_ = *end;
    skip_space();
    if (pos_ >= in_.size() || in_[pos_] != ':') return fail();
    ++pos_;
    Frame& object = stack_.back();
    normalize_export_key_into(*key, object.member);
    return member_role(object);
  }

  std::expected<void, std::string> read_string(Role role) {
    const std::size_t start = pos_;
    const auto end = string_end();
    if (!end) return fail();
    pos_ = *end;
    Frame* parent = stack_.empty() ? nullptr : &stack_.back();
    const std::string_view token = in_.substr(start, *end - start);
    // The text of a "key" member is remembered whatever its role, because the role of the "value"
    // beside it depends on it. The key text itself is left unmasked.
    const bool pair_key = parent != nullptr && parent->object && parent->member == "key";
    if (!pair_key && role != Role::CommandLine && role != Role::EnvValue && role != Role::Environment) return {};
    auto text = decode(token);
    if (!text) return fail();
    if (pair_key) {
      parent->pair_key = *text;
      return {};
    }
    if (role == Role::EnvValue) {
      // The optional can be dereferenced here because member_role gives out EnvValue only when
      // pair_key is set.
      if (auto shown = masked_environment_value(*parent->pair_key, *text)) replace(start, *end, *shown);
      return {};
    }
    CommandLineState fresh;
    // Elements of one command-line array share the state kept in its frame, because an option and
    // its value may be two separate elements. Any other string starts with a fresh state, so words
    // from unrelated commands do not affect each other.
    CommandLineState& state =
        parent != nullptr && !parent->object && parent->role == Role::CommandLine ? parent->words : fresh;
    if (mask_command_line(*text, state)) replace(start, *end, *text);
    return {};
  }

  // Calls must come in rising input order, as copied_ only moves forward. The replaced range
  // includes both quotes of the old token.
  void replace(std::size_t begin, std::size_t end, std::string_view text) {
    out_.append(in_.substr(copied_, begin - copied_));
    halvern_model::append_json_string(out_, text);
    copied_ = end;
    changed_ = true;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
  std::string out_;
  // Input before this offset is already in out_, either copied or replaced; run() appends the
  // remainder at the end.
  std::size_t copied_ = 0;
  bool changed_ = false;
};

}  // namespace

std::optional<std::string> masked_environment_value(std::string_view key, std::string_view value) {
  // Text that is already a mask is left alone, so masking a second time changes nothing.
  if (is_mask_text(value)) return std::nullopt;
  if (environment_value_is_secret(key, value)) return redacted_value_text(value);
  // A value that is not secret as a whole may still contain a secret part, so it is also treated
  // as a command line and only the parts found there are masked.
  std::string shown(value);
  if (!mask_command_line(shown)) return std::nullopt;
  return shown;
}

std::expected<std::optional<std::string>, std::string> masked_json_text(std::string_view json) {
  return JsonMasker(json).run();
}

}  // namespace halvern_mcp::reports::secrets
