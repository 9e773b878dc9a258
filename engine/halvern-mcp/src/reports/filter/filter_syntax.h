// The filter language's tokens and syntax tree, shared by the tokenizer, the parser and
// the evaluator.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/filter/filter_engine.h"

namespace halvern_mcp::filter_detail {

enum class TokenKind : std::uint8_t {
  Integer,
  Float,
  Text,
  Name,
  True,
  False,
  LeftParen,
  RightParen,
  Comma,
  Dot,
  OrOr,
  AndAnd,
  EqualEqual,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Bang,
  End,
  Error,  // text holds the whole message; the parser reports it when it gets there
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::uint32_t column = 1;  // character column of the token's first character, from 1
  std::string text;          // a name, a decoded text literal, or the error message
  std::string_view source;   // the token as written
  std::int64_t integer = 0;
  double number = 0;
};

// Tokens of text up to the end, which is an End token, or up to the first bad one, which
// is an Error token and the last in the list.
[[nodiscard]] std::vector<Token> tokenize(std::string_view text, std::size_t max_text_length);

// Binary operators. Each precedence level's operators form one chain node.
enum class BinaryOp : std::uint8_t {
  Or,
  And,
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
};

[[nodiscard]] std::string_view binary_op_text(BinaryOp op);

enum class Method : std::uint8_t {
  Unknown,
  Contains,
  StartsWith,
  EndsWith,
  ToLower,
  ToUpper,
  Trim,
  Len,
  IsEmpty,
  IndexOf,
};

enum class Function : std::uint8_t {
  Unknown,
  Abs,
  Min,
  Max,
  Floor,
  Ceiling,
  Round,
  ToInt,
  ToFloat,
};

[[nodiscard]] Method method_named(std::string_view name);
[[nodiscard]] Function function_named(std::string_view name);

enum class NodeKind : std::uint8_t {
  Bool,
  Integer,
  Float,
  Text,
  Variable,
  Not,
  Negate,
  Chain,     // children are the operands; ops[i] joins children[i] and children[i + 1]
  Call,      // children are the arguments
  MethodCall,  // children[0] is the receiver, then the arguments
};

struct Node {
  NodeKind kind = NodeKind::Bool;
  std::uint32_t column = 1;  // where an error about this node points
  std::uint32_t depth = 0;   // nesting levels below and including this node
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
  std::string text;  // literal text, or the variable, function or method name
  Method method = Method::Unknown;
  Function function = Function::Unknown;
  std::vector<std::uint32_t> children;
  std::vector<BinaryOp> ops;                // Chain only
  std::vector<std::uint32_t> op_columns;    // Chain only, one per op
};

// A compiled expression: its nodes, children before parents, and the root's index.
struct Program {
  std::vector<Node> nodes;
  std::uint32_t root = 0;
};

// Parses tokens as exactly one expression.
[[nodiscard]] std::expected<Program, std::string> parse(std::vector<Token> tokens,
                                                        std::uint32_t max_depth);

}  // namespace halvern_mcp::filter_detail
