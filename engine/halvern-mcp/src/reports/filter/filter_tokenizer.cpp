// The filter language's tokens. Anything the language lacks (statements, assignment,
// blocks, indexing, closures) stops here or in the parser with a message naming the
// column.
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "reports/filter/filter_syntax.h"

namespace halvern_mcp::filter_detail {
namespace {

// Plain comparisons do not depend on the locale and accept negative char values, for which the
// <cctype> functions are undefined.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// In UTF-8 each byte of a character after its first has 10 as its top bits, so characters are
// counted by skipping these bytes.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Writes c as one to four bytes of UTF-8 without checking it, so c must be a Unicode scalar value;
// unicode_escape ensures that for the code points it returns. For example, 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// What a stray character is called in a message; a multi-byte character whole.
std::string_view character_at(std::string_view text, std::size_t i) {
  std::size_t end = i + 1;
  while (end < text.size() && is_continuation(text[end])) ++end;
  return text.substr(i, end - i);
}

// Walks the text once. i_ counts bytes and column_ characters, and both change only in advance,
// which keeps them in step. A method that looks ahead uses a local index and advances once it
// knows the token's length.
class Tokenizer {
 public:
  Tokenizer(std::string_view text, std::size_t max_text_length)
      : text_(text), max_text_length_(max_text_length) {}

  // The loop ends because each token other than End and Error consumes at least one byte. The
  // parser depends on one of these two being last.
  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (true) {
      skip_blanks();
      Token token = next();
      const bool last = token.kind == TokenKind::End || token.kind == TokenKind::Error;
      tokens.push_back(std::move(token));
      if (last) return tokens;
    }
  }

 private:
  // A two-byte character moves i_ by 2 and column_ by 1. A line break counts as one character like
  // any other, so columns run on across lines.
  void advance(std::size_t bytes = 1) {
    for (std::size_t k = 0; k < bytes && i_ < text_.size(); ++k, ++i_) {
      if (!is_continuation(text_[i_])) ++column_;
    }
  }

  void skip_blanks() {
    while (i_ < text_.size() && is_blank(text_[i_])) advance();
  }

  bool at(std::string_view s) const { return text_.substr(i_).starts_with(s); }

  // Takes the column from the caller, because by the time a text literal fails the position may be
  // well past the place to report. The position itself is left alone, as no token is read after an
  // error.
  Token error(std::uint32_t column, std::string message) const {
    Token t;
    t.kind = TokenKind::Error;
    t.column = column;
    t.text = std::move(message);
    return t;
  }

  // Column and source have to be read before advance changes the position.
  Token simple(TokenKind kind, std::size_t length) {
    Token t;
    t.kind = kind;
    t.column = static_cast<std::uint32_t>(column_);
    t.source = text_.substr(i_, length);
    advance(length);
    return t;
  }

  // Expects blanks to be skipped already; one found here would be reported as an unexpected
  // character. The End token's column is one past the last character, 3 for "ab".
  Token next() {
    if (i_ >= text_.size()) {
      Token t;
      t.kind = TokenKind::End;
      t.column = static_cast<std::uint32_t>(column_);
      return t;
    }
    const char c = text_[i_];
    if (is_digit(c)) return number();
    if (is_name_start(c)) return name();
    if (c == '"') return text_literal();
    struct Punct {
      std::string_view text;
      TokenKind kind;
    };
    // The first match wins, so two-character operators must precede their one-character prefixes.
    // With "<" ahead of "<=", a <= b would read as '<' followed by a stray '='.
    static constexpr Punct kPunct[] = {
        {"||", TokenKind::OrOr},       {"&&", TokenKind::AndAnd},
        {"==", TokenKind::EqualEqual}, {"!=", TokenKind::NotEqual},
        {"<=", TokenKind::LessEqual},  {">=", TokenKind::GreaterEqual},
        {"<", TokenKind::Less},        {">", TokenKind::Greater},
        {"+", TokenKind::Plus},        {"-", TokenKind::Minus},
        {"*", TokenKind::Star},        {"/", TokenKind::Slash},
        {"%", TokenKind::Percent},     {"!", TokenKind::Bang},
        {"(", TokenKind::LeftParen},   {")", TokenKind::RightParen},
        {",", TokenKind::Comma},       {".", TokenKind::Dot},
    };
    for (const auto& p : kPunct) {
      if (at(p.text)) return simple(p.kind, p.text.size());
    }
    const auto column = static_cast<std::uint32_t>(column_);
    if (c == ';') {
      return error(column,
                   fmt::format("unexpected ';' at column {}: only one expression is allowed", column));
    }
    // "==" was matched above, so this is a single '='. A lone '|' or '&' gets the general message
    // below.
    if (c == '=') {
      return error(column,
                   fmt::format("unexpected '=' at column {}: assignment is not allowed, compare "
                               "with '=='",
                               column));
    }
    return error(column,
                 fmt::format("unexpected character '{}' at column {}", character_at(text_, i_),
                             column));
  }

  // Finds the literal's end first, then converts exactly that range. A sign is never part of it:
  // '-' is a token of its own, so integer literals run from 0 to 9223372036854775807.
  Token number() {
    const std::size_t start = i_;
    const auto column = static_cast<std::uint32_t>(column_);
    std::size_t end = i_;
    while (end < text_.size() && is_digit(text_[end])) ++end;
    bool is_float = false;
    // The dot belongs to the number only when a digit follows. In 7.len it is left over, giving an
    // integer, a Dot and a name.
    if (end + 1 < text_.size() && text_[end] == '.' && is_digit(text_[end + 1])) {
      is_float = true;
      ++end;
      while (end < text_.size() && is_digit(text_[end])) ++end;
    }
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      // The exponent is tried with a separate index, and end moves only once a digit is found. 1e3
      // is a float, while 2em splits into the integer 2 and the name em.
      std::size_t e = end + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      if (e < text_.size() && is_digit(text_[e])) {
        is_float = true;
        end = e;
        while (end < text_.size() && is_digit(text_[end])) ++end;
      }
    }
    Token t;
    t.column = column;
    t.source = text_.substr(start, end - start);
    const char* first = text_.data() + start;
    const char* last = text_.data() + end;
    if (is_float) {
      t.kind = TokenKind::Float;
      const auto [ptr, ec] = std::from_chars(first, last, t.number);
      // An exponent too large for a double reads as out of range; so does the literal.
      if (ec != std::errc() || ptr != last) {
        return error(column, fmt::format("float literal out of range at column {}", column));
      }
    } else {
      t.kind = TokenKind::Integer;
      const auto [ptr, ec] = std::from_chars(first, last, t.integer);
      if (ec != std::errc() || ptr != last) {
        return error(column, fmt::format("integer literal out of range at column {}", column));
      }
    }
    advance(end - start);
    return t;
  }

  Token name() {
    const std::size_t start = i_;
    std::size_t end = i_;
    while (end < text_.size() && is_name_char(text_[end])) ++end;
    // true and false are recognized after the whole word is read, so trueish stays a name. For
    // these two words text remains empty.
    Token t = simple(TokenKind::Name, end - start);
    if (t.source == "true") {
      t.kind = TokenKind::True;
    } else if (t.source == "false") {
      t.kind = TokenKind::False;
    } else {
      t.text = std::string(t.source);
    }
    return t;
  }

  // Builds the decoded value while source keeps the literal as written, quotes included. Errors
  // about the whole literal point to its opening quote, those about an escape to its backslash.
  // Line breaks may stand in a literal unescaped.
  Token text_literal() {
    const std::size_t start = i_;
    const auto column = static_cast<std::uint32_t>(column_);
    advance();  // the opening quote
    std::string value;
    std::size_t characters = 0;
    while (true) {
      if (i_ >= text_.size()) {
        return error(column, fmt::format("unterminated text literal at column {}", column));
      }
      const char c = text_[i_];
      if (c == '"') {
        advance();
        break;
      }
      if (c == '\\') {
        const auto escape_column = static_cast<std::uint32_t>(column_);
        advance();
        if (i_ >= text_.size()) {
          return error(column, fmt::format("unterminated text literal at column {}", column));
        }
        const char e = text_[i_];
        char32_t decoded = 0;
        switch (e) {
          case '"': decoded = '"'; break;
          case '\\': decoded = '\\'; break;
          case 'n': decoded = '\n'; break;
          case 't': decoded = '\t'; break;
          case 'r': decoded = '\r'; break;
          case '0': decoded = 0; break;
          case 'u': {
            auto code = unicode_escape();
            if (!code) {
              return error(escape_column,
                           fmt::format("invalid escape '\\u' at column {}: write \\u{{hex}} with "
                                       "1 to 6 hex digits naming a Unicode scalar value",
                                       escape_column));
            }
            decoded = *code;
            break;
          }
          default:
            return error(escape_column, fmt::format("invalid escape '\\{}' at column {}",
                                                    character_at(text_, i_), escape_column));
        }
        // unicode_escape has already moved past the '}', while the other escapes still stand on
        // their letter.
        if (e != 'u') advance();
        append_code_point(value, decoded);
      } else {
        // Takes a multi-byte character in one step, so that it counts once toward the limit.
        std::size_t end = i_ + 1;
        while (end < text_.size() && is_continuation(text_[end])) ++end;
        value.append(text_.substr(i_, end - i_));
        advance(end - i_);
      }
      if (++characters > max_text_length_) {
        return error(column, fmt::format("text literal longer than {} characters at column {}",
                                         max_text_length_, column));
      }
    }
    Token t;
    t.kind = TokenKind::Text;
    t.column = column;
    t.source = text_.substr(start, i_ - start);
    t.text = std::move(value);
    return t;
  }

  // At the 'u' of "\u{...}": the scalar value, leaving the position after the '}'.
  std::optional<char32_t> unicode_escape() {
    // i_ moves only on success.
    std::size_t j = i_ + 1;
    if (j >= text_.size() || text_[j] != '{') return std::nullopt;
    ++j;
    char32_t value = 0;
    std::size_t digits = 0;
    while (j < text_.size() && text_[j] != '}') {
      const char h = text_[j];
      int d = -1;
      if (h >= '0' && h <= '9') d = h - '0';
      if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
      if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
      if (d < 0 || ++digits > 6) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(d);
      ++j;
    }
    if (j >= text_.size() || digits == 0) return std::nullopt;
    // Surrogates and values above 0x10FFFF are no scalar values and have no valid UTF-8 form, so
    // they must not reach append_code_point.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    // i_ is still at the 'u' and j at the '}'. For u{41} they are 4 apart, so 5 bytes are skipped.
    advance(j + 1 - i_);
    return value;
  }

  std::string_view text_;
  std::size_t max_text_length_;
  std::size_t i_ = 0;
  std::size_t column_ = 1;
};

}  // namespace

// The tokens' source members are views into text, so text has to outlive the returned list.
std::vector<Token> tokenize(std::string_view text, std::size_t max_text_length) {
  return Tokenizer(text, max_text_length).run();
}

}  // namespace halvern_mcp::filter_detail
