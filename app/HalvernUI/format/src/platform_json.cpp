/*
 * Writes a JSON tree as text by recursive descent and parses text back into a tree. While writing,
 * one string grows as value() picks the form by type, and arrays and objects call back into it one
 * level deeper. The first failure is passed up through the returned expected, and the partial text
 * is dropped with the writer. Reading checks the encoding before it parses and turns the parser's
 * exceptions into error texts.
 */
#include "halvern/ui/format/platform_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "halvern/platform/utf8.h"

namespace halvern_ui {
namespace {

using Json = nlohmann::json;

// UTF-16 code-unit order: byte order except that U+10000 and above (surrogates
// D800-DBFF) sort before U+E000-U+FFFF.
std::vector<char16_t> utf16Units(std::string_view text) {
  std::vector<char16_t> units;
  // UTF-16 needs no more units than UTF-8 needs bytes, so this reserve suffices.
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t code = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      code = lead & 0x07U;
      length = 4;
    } else if (lead >= 0xE0) {
      code = lead & 0x0FU;
      length = 3;
    } else if (lead >= 0xC0) {
      code = lead & 0x1FU;
      length = 2;
    }
    // Keys are sorted before string() checks them, so malformed bytes can get here. The bound on i
    // + k keeps a truncated sequence from reading past the end.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6U) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
    }
    i += length;
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give
      // 0xDE00.
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10U)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFU)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  return units;
}

bool utf16Less(const std::string& a, const std::string& b) {
  const bool asciiOnly = std::all_of(a.begin(), a.end(), [](char c) { return (c & 0x80) == 0; }) &&
                         std::all_of(b.begin(), b.end(), [](char c) { return (c & 0x80) == 0; });
  // For ASCII, bytes and UTF-16 units are the same, so the common case needs no conversion.
  if (asciiOnly) return a < b;
  const auto ua = utf16Units(a);
  const auto ub = utf16Units(b);
  return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// Serves one document: value() at depth 0, then take(), which moves the text out. A value starts
// where the cursor stands, its caller having written any indentation; depth is the level its
// closing bracket returns to.
class Writer {
 public:
  std::expected<void, std::string> value(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::null:
        out_ += "null";
        return {};
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        return {};
      case Json::value_t::number_integer:
        appendNumber(v.get<std::int64_t>());
        return {};
      // Kept apart from the signed case so that values above the int64 maximum stay exact.
      case Json::value_t::number_unsigned:
        appendNumber(v.get<std::uint64_t>());
        return {};
      case Json::value_t::number_float:
        return appendDouble(v.get<double>());
      case Json::value_t::string:
        return string(v.get_ref<const std::string&>());
      case Json::value_t::array:
        return array(v, depth);
      case Json::value_t::object:
        return object(v, depth);
      case Json::value_t::binary:
      case Json::value_t::discarded:
        break;
    }
    return std::unexpected(std::string("value has no JSON form"));
  }

  std::string take() { return std::move(out_); }

 private:
  template <typename Integer>
  void appendNumber(Integer n) {
    // The longest 64-bit integer, "-9223372036854775808", has 20 characters, so the conversion
    // cannot run out of room.
    std::array<char, 24> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    (void)ec;
    out_.append(buffer.data(), end);
  }

  std::expected<void, std::string> appendDouble(double d) {
    // to_chars would write "nan" or "inf" here, which JSON does not allow.
    if (!std::isfinite(d)) return std::unexpected(std::string("number is not finite"));
    std::array<char, 32> buffer{};
    // Without a precision to_chars picks the shortest text that reads back equal, at most 24
    // characters. 3.0 becomes "3", which a reader takes as an integer.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
    (void)ec;
    out_.append(buffer.data(), end);
    return {};
  }

  std::expected<void, std::string> string(const std::string& text) {
    if (!halvern_platform::is_valid_utf8(text)) {
      return std::unexpected(std::string("text is not valid UTF-8"));
    }
    out_.push_back('"');
    for (char c : text) {
      // Compared as unsigned, since a UTF-8 byte from 0x80 up would be negative in a signed char
      // and pass for a control character.
      const auto u = static_cast<unsigned char>(c);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '/': out_ += "\\/"; break;
        default:
          if (u < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_.push_back(kHex[u >> 4U]);
            out_.push_back(kHex[u & 0xFU]);
          } else {
            out_.push_back(c);
          }
      }
    }
    out_.push_back('"');
    return {};
  }

  void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

  std::expected<void, std::string> array(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += "[\n";
    bool first = true;
    for (const auto& element : v) {
      if (!first) out_ += ",\n";
      first = false;
      indent(depth + 1);
      // The opening bracket and earlier elements are already in out_ at this point;
      // writePlatformJson returns only the error, so they are not seen.
      if (auto done = value(element, depth + 1); !done) return done;
    }
    out_.push_back('\n');
    indent(depth);
    out_.push_back(']');
    return {};
  }

  std::expected<void, std::string> object(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "{}";
      return {};
    }
    // Pointers to the object's own keys, which stay valid because v is not changed while they are
    // in use.
    std::vector<const std::string*> keys;
    keys.reserve(v.size());
    for (const auto& [key, member] : v.items()) {
      (void)member;
      keys.push_back(&key);
    }
    // nlohmann's default object iterates in byte order, which differs from UTF-16 order once
    // characters beyond U+FFFF meet those from U+E000 up.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string* a, const std::string* b) { return utf16Less(*a, *b); });
    out_ += "{\n";
    bool first = true;
    for (const std::string* key : keys) {
      if (!first) out_ += ",\n";
      first = false;
      indent(depth + 1);
      if (auto done = string(*key); !done) return done;
      out_ += " : ";
      if (auto done = value(v.at(*key), depth + 1); !done) return done;
    }
    out_.push_back('\n');
    indent(depth);
    out_.push_back('}');
    return {};
  }

  std::string out_;
};

}  // namespace

std::expected<std::string, std::string> writePlatformJson(const nlohmann::json& value) {
  Writer writer;
  if (auto done = writer.value(value, 0); !done) return std::unexpected(done.error());
  return writer.take();
}

double platformJsonFloat(float value) {
  // Infinities and NaN skip the detour through text, leaving the refusal to appendDouble.
  if (!std::isfinite(value)) return static_cast<double>(value);
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  // 16.7f prints as "16.7", and reading that as a double gives the double nearest 16.7; a plain
  // cast would give 16.700000762939453.
  double widened = 0;
  std::from_chars(buffer.data(), end, widened);
  return widened;
}

std::expected<nlohmann::json, std::string> readPlatformJson(std::string_view text) {
  if (auto bad = halvern_platform::validate_utf8(text)) {
    return std::unexpected(halvern_platform::describe_utf8_error(*bad));
  }
  try {
    // Throws on empty input, on broken syntax and on anything but whitespace after the document. A
    // bare scalar parses, so the root is checked separately.
    Json parsed = Json::parse(text.begin(), text.end());
    if (!parsed.is_object() && !parsed.is_array()) {
      return std::unexpected(std::string("the document's root is neither an object nor an array"));
    }
    return parsed;
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace halvern_ui
