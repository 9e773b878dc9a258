// A Pratt parser for exactly one filter expression. The operators of one precedence
// level in a row (a + b - c) become one chain node, so a long flat expression stays
// shallow; nesting is counted both by the parser's own recursion (so no input recurses
// without bound) and by the depth of the tree it builds (so the evaluator never does).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "reports/filter/filter_syntax.h"

namespace halvern_mcp::filter_detail {
namespace {

using Result = std::expected<std::uint32_t, std::string>;

// A larger precedence binds tighter. 1 is the weakest, so run, parentheses and argument lists pass
// 1 to expression to accept every operator.
struct Infix {
  BinaryOp op;
  int precedence;
};

// Yields nullopt for a token that cannot continue an expression, such as ')' or End, and that is
// what ends the loops in expression. Operators with the same number share a chain: a == b != c is
// one node with two ops.
std::optional<Infix> infix(TokenKind kind) {
  switch (kind) {
    case TokenKind::OrOr: return Infix{BinaryOp::Or, 1};
    case TokenKind::AndAnd: return Infix{BinaryOp::And, 2};
    case TokenKind::EqualEqual: return Infix{BinaryOp::Equal, 3};
    case TokenKind::NotEqual: return Infix{BinaryOp::NotEqual, 3};
    case TokenKind::Less: return Infix{BinaryOp::Less, 4};
    case TokenKind::LessEqual: return Infix{BinaryOp::LessEqual, 4};
    case TokenKind::Greater: return Infix{BinaryOp::Greater, 4};
    case TokenKind::GreaterEqual: return Infix{BinaryOp::GreaterEqual, 4};
    case TokenKind::Plus: return Infix{BinaryOp::Add, 5};
    case TokenKind::Minus: return Infix{BinaryOp::Subtract, 5};
    case TokenKind::Star: return Infix{BinaryOp::Multiply, 6};
    case TokenKind::Slash: return Infix{BinaryOp::Divide, 6};
    case TokenKind::Percent: return Infix{BinaryOp::Remainder, 6};
    default: return std::nullopt;
  }
}

// How a token is named in "unexpected ... at column N"; long tokens are cut.
std::string describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::End: return "end of expression";
    case TokenKind::Text: return "text literal";
    default: break;
  }
  // Only names and numbers can exceed this, and the tokenizer builds both from ASCII, so a cut by
  // bytes does not split a character.
  constexpr std::size_t kShown = 32;
  if (token.source.size() > kShown) return fmt::format("'{}...'", token.source.substr(0, kShown));
  return fmt::format("'{}'", token.source);
}

// The parsing methods read tokens from pos_ on, append finished nodes to program_.nodes and hand
// back the index of the subtree's root, or an error message. Indices stay valid when the vector
// reallocates, which pointers would not. An instance parses once, because run moves program_ out.
class Parser {
 public:
  Parser(std::vector<Token> tokens, std::uint32_t max_depth)
      : tokens_(std::move(tokens)), max_depth_(max_depth) {}

  // expression stops quietly at the first token it cannot use, so the End check is what rejects
  // the second number in "1 2". The list must end with an End or Error token: peek and take do not
  // check bounds, and they stay inside only because neither of those two kinds is ever taken.
  std::expected<Program, std::string> run() {
    auto root = expression(1, 0);
    if (!root) return std::unexpected(std::move(root).error());
    if (peek().kind != TokenKind::End) return std::unexpected(unexpected(peek()));
    program_.root = *root;
    return std::move(program_);
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  // The reference outlives later calls, since tokens_ does not change while parsing. expression
  // relies on this when it reads op.column after the right operand is done.
  const Token& take() { return tokens_[pos_++]; }

  std::string unexpected(const Token& token) const {
    if (token.kind == TokenKind::Error) return token.text;
    return fmt::format("unexpected {} at column {}", describe(token), token.column);
  }

  std::string too_deep(std::uint32_t column) const {
    return fmt::format("nesting deeper than {} levels at column {}", max_depth_, column);
  }

  // Whether a construct opened at column may nest its operands at level.
  std::optional<std::string> enter(std::uint32_t level, std::uint32_t column) const {
    // Tested before recursing, so a long run of '(' or '!' is stopped while there is still no node
    // whose depth add could measure.
    if (level > max_depth_) return too_deep(column);
    return std::nullopt;
  }

  // Children must already be stored. A node without children keeps depth 0 and a parent gets one
  // more than its deepest child: in a + b * c the product has depth 1 and the sum 2. This check
  // catches nesting that level misses, such as a.trim().trim(), where each call wraps the last at
  // an unchanged level.
  Result add(Node node) {
    std::uint32_t below = 0;
    for (const auto child : node.children) below = std::max(below, program_.nodes[child].depth);
    if (!node.children.empty()) node.depth = below + 1;
    if (node.depth > max_depth_) return std::unexpected(too_deep(node.column));
    program_.nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(program_.nodes.size() - 1);
  }

  // Parses operators of min_precedence and tighter. In a * b + c the first pass of the outer loop
  // builds the product, which the second pass uses as first operand of the sum. In a + b * c the
  // right operand is parsed with minimum 6, so it takes b * c before the sum goes on.
  Result expression(int min_precedence, std::uint32_t level) {
    auto lhs = unary(level);
    if (!lhs) return lhs;
    while (true) {
      const auto first = infix(peek().kind);
      if (!first || first->precedence < min_precedence) return lhs;
      Node chain;
      chain.kind = NodeKind::Chain;
      chain.column = peek().column;
      chain.children.push_back(*lhs);
      while (true) {
        const auto next = infix(peek().kind);
        // A different operator here is always a looser one, as the right operand has already
        // consumed the tighter ones. It is left to the outer loop or the caller.
        if (!next || next->precedence != first->precedence) break;
        const Token& op = take();
        if (auto deep = enter(level + 1, op.column)) return std::unexpected(std::move(*deep));
        // The raised minimum makes the operand stop at an operator of this same level, so in a - b
        // - c the second '-' joins this chain. Each right operand gets the same level, however
        // long the chain grows.
        auto rhs = expression(first->precedence + 1, level + 1);
        if (!rhs) return rhs;
        chain.ops.push_back(next->op);
        chain.op_columns.push_back(op.column);
        chain.children.push_back(*rhs);
      }
      lhs = add(std::move(chain));
      if (!lhs) return lhs;
    }
  }

  // Prefix operators bind tighter than binary ones and looser than method calls: -a.len() negates
  // the length, and -a * b multiplies the negated a. Each operator in !!a costs one level.
  Result unary(std::uint32_t level) {
    const TokenKind kind = peek().kind;
    if (kind != TokenKind::Bang && kind != TokenKind::Minus) return postfix(level);
    const Token& op = take();
    if (auto deep = enter(level + 1, op.column)) return std::unexpected(std::move(*deep));
    auto operand = unary(level + 1);
    if (!operand) return operand;
    Node node;
    node.kind = kind == TokenKind::Bang ? NodeKind::Not : NodeKind::Negate;
    node.column = op.column;
    node.children.push_back(*operand);
    return add(std::move(node));
  }

  // The arguments after an opening parenthesis that has been taken, through the ')'.
  std::optional<std::string> arguments(Node& node, std::uint32_t level) {
    // A returned string means failure and nullopt success. Even an empty list needs a free level.
    if (auto deep = enter(level + 1, node.column)) return deep;
    // An empty list is accepted only here. After a comma an expression must follow, so f(a,) fails
    // at the ')'.
    if (peek().kind == TokenKind::RightParen) {
      take();
      return std::nullopt;
    }
    while (true) {
      auto argument = expression(1, level + 1);
      if (!argument) return std::move(argument).error();
      node.children.push_back(*argument);
      const Token& t = peek();
      if (t.kind == TokenKind::RightParen) {
        take();
        return std::nullopt;
      }
      if (t.kind != TokenKind::Comma) return unexpected(t);
      take();
    }
  }

  // Loops instead of recursing, with each call taking the previous result as children[0]:
  // a.trim().len() becomes len over trim over a.
  Result postfix(std::uint32_t level) {
    auto receiver = primary(level);
    if (!receiver) return receiver;
    while (peek().kind == TokenKind::Dot) {
      take();
      const Token& name = peek();
      if (name.kind != TokenKind::Name) return std::unexpected(unexpected(name));
      take();
      Node node;
      node.kind = NodeKind::MethodCall;
      node.column = name.column;
      node.text = name.text;
      // An unlisted name is no parse error. The node carries Method::Unknown, and its text keeps
      // the name.
      node.method = method_named(name.text);
      node.children.push_back(*receiver);
      // Parentheses are optional without arguments: a.len and a.len() build the same node.
      if (peek().kind == TokenKind::LeftParen) {
        take();
        if (auto failed = arguments(node, level)) return std::unexpected(std::move(*failed));
      }
      receiver = add(std::move(node));
      if (!receiver) return receiver;
    }
    return receiver;
  }

  Result primary(std::uint32_t level) {
    const Token& t = peek();
    Node node;
    node.column = t.column;
    switch (t.kind) {
      case TokenKind::Integer:
        node.kind = NodeKind::Integer;
        node.integer = t.integer;
        break;
      case TokenKind::Float:
        node.kind = NodeKind::Float;
        node.number = t.number;
        break;
      case TokenKind::Text:
        node.kind = NodeKind::Text;
        node.text = t.text;
        break;
      case TokenKind::True:
      case TokenKind::False:
        node.kind = NodeKind::Bool;
        node.boolean = t.kind == TokenKind::True;
        break;
      case TokenKind::Name: {
        take();
        node.text = t.text;
        // Function names are not reserved: min is a variable unless '(' follows it.
        if (peek().kind != TokenKind::LeftParen) {
          node.kind = NodeKind::Variable;
          return add(std::move(node));
        }
        take();
        node.kind = NodeKind::Call;
        node.function = function_named(node.text);
        if (auto failed = arguments(node, level)) return std::unexpected(std::move(*failed));
        return add(std::move(node));
      }
      case TokenKind::LeftParen: {
        const std::uint32_t column = take().column;
        if (auto deep = enter(level + 1, column)) return std::unexpected(std::move(*deep));
        auto inner = expression(1, level + 1);
        if (!inner) return inner;
        if (peek().kind != TokenKind::RightParen) return std::unexpected(unexpected(peek()));
        take();
        // The parentheses are a level of their own without a node of their own.
        Node& wrapped = program_.nodes[*inner];
        // Parents compute their depth from this field, so it has to rise before one is added:
        // ((a)) lifts a from 0 to 2.
        if (++wrapped.depth > max_depth_) return std::unexpected(too_deep(column));
        return inner;
      }
      // Empty input ends here as "unexpected end of expression at column 1".
      default: return std::unexpected(unexpected(t));
    }
    take();
    return add(std::move(node));
  }

  std::vector<Token> tokens_;
  // Only moves forward; the parser never backtracks.
  std::size_t pos_ = 0;
  std::uint32_t max_depth_;
  Program program_;
};

}  // namespace

std::string_view binary_op_text(BinaryOp op) {
  switch (op) {
    case BinaryOp::Or: return "||";
    case BinaryOp::And: return "&&";
    case BinaryOp::Equal: return "==";
    case BinaryOp::NotEqual: return "!=";
    case BinaryOp::Less: return "<";
    case BinaryOp::LessEqual: return "<=";
    case BinaryOp::Greater: return ">";
    case BinaryOp::GreaterEqual: return ">=";
    case BinaryOp::Add: return "+";
    case BinaryOp::Subtract: return "-";
    case BinaryOp::Multiply: return "*";
    case BinaryOp::Divide: return "/";
    case BinaryOp::Remainder: return "%";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

// Matches the exact spelling, case included. Methods and functions have separate tables, so abs is
// unknown here.
Method method_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Method> kMethods[] = {
      {"contains", Method::Contains}, {"starts_with", Method::StartsWith},
      {"ends_with", Method::EndsWith}, {"to_lower", Method::ToLower},
      {"to_upper", Method::ToUpper},  {"trim", Method::Trim},
      {"len", Method::Len},           {"is_empty", Method::IsEmpty},
      {"index_of", Method::IndexOf},
  };
  for (const auto& [text, method] : kMethods) {
    if (text == name) return method;
  }
  return Method::Unknown;
}

Function function_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Function> kFunctions[] = {
      {"abs", Function::Abs},         {"min", Function::Min},     {"max", Function::Max},
      {"floor", Function::Floor},     {"ceiling", Function::Ceiling},
      {"round", Function::Round},     {"to_int", Function::ToInt},
      {"to_float", Function::ToFloat},
  };
  for (const auto& [text, function] : kFunctions) {
    if (text == name) return function;
  }
  return Function::Unknown;
}

// The tokens' source views are read for error messages, so the tokenized text must still be alive
// during this call.
std::expected<Program, std::string> parse(std::vector<Token> tokens, std::uint32_t max_depth) {
  return Parser(std::move(tokens), max_depth).run();
}

}  // namespace halvern_mcp::filter_detail
