// The filter engine: compiling through the tokenizer and parser, and a tree-walking
// evaluator that counts every node it evaluates. Texts from the scope and from literals
// are borrowed while evaluating; only texts the expression makes are owned, and each is
// released as soon as its operator has used it, so memory stays bounded by the depth.
#include "halvern/mcp/reports/filter/filter_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "halvern/platform/text.h"
#include "reports/filter/filter_syntax.h"

namespace halvern_mcp {

// The names are looked up by variant index, so their order must follow the order of the
// alternatives in FilterValue.
std::string_view filter_value_kind(const FilterValue& value) {
  static constexpr std::string_view kNames[] = {"bool", "integer", "float", "text"};
  return kNames[value.index()];
}

// The string sits behind a unique_ptr so that its address stays fixed when texts_ grows. Held
// directly in the vector, a short string would move with its characters and leave the view in
// variables_ dangling.
void FilterScope::add_text(std::string_view name, std::string value) {
  texts_.push_back(std::make_unique<const std::string>(std::move(value)));
  variables_.push_back({name, FilterValueRef(std::string_view(*texts_.back()))});
}

// Stores only the view, so the caller's text must outlive the scope and whatever is evaluated with
// it.
void FilterScope::add_text_view(std::string_view name, std::string_view value) {
  variables_.push_back({name, FilterValueRef(value)});
}

void FilterScope::add_float(std::string_view name, double value) {
  variables_.push_back({name, FilterValueRef(value)});
}

// Scalars are stored directly. A text is handed to add_text, which takes ownership, because the
// parameter dies on return and a view of it would dangle.
void FilterScope::add_value(std::string_view name, FilterValue value) {
  switch (value.index()) {
    case 0: variables_.push_back({name, FilterValueRef(std::get<bool>(value))}); break;
    case 1: variables_.push_back({name, FilterValueRef(std::get<std::int64_t>(value))}); break;
    case 2: variables_.push_back({name, FilterValueRef(std::get<double>(value))}); break;
    default: add_text(name, std::get<std::string>(std::move(value))); break;
  }
}

// Searches from the back, so when a name was added twice the later value wins.
std::optional<FilterValueRef> FilterScope::find(std::string_view name) const {
  for (auto it = variables_.rbegin(); it != variables_.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  return std::nullopt;
}

CompiledFilter::CompiledFilter(std::unique_ptr<const filter_detail::Program> program)
    : program_(std::move(program)) {}
// The moves and the destructor are defaulted here, where Program is complete, because unique_ptr
// has to see the full type to delete it.
CompiledFilter::CompiledFilter(CompiledFilter&&) noexcept = default;
CompiledFilter& CompiledFilter::operator=(CompiledFilter&&) noexcept = default;
CompiledFilter::~CompiledFilter() = default;

namespace filter_detail {
namespace {

// The order must match the names in kind_name, which uses the enumerator as an index.
enum class Kind : std::uint8_t { Bool, Integer, Float, Text };

std::string_view kind_name(Kind kind) {
  static constexpr std::string_view kNames[] = {"bool", "integer", "float", "text"};
  return kNames[static_cast<std::size_t>(kind)];
}

// An intermediate result. The kind says which field is meaningful, and for texts the owns flag
// chooses between the owned string and the borrowed view. The factories below set these together,
// so a Value should be made through them.
struct Value {
  Kind kind = Kind::Bool;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
  bool owns = false;
  std::string owned;
  std::string_view borrowed;

  // Worked out on demand rather than stored: moving a Value may move the characters of a short
  // owned string, and a stored view would then point at the old place.
  [[nodiscard]] std::string_view text() const { return owns ? std::string_view(owned) : borrowed; }
  [[nodiscard]] bool is_number() const { return kind == Kind::Integer || kind == Kind::Float; }
  // Meaningful only when is_number() holds. Integers beyond 2^53 may round, for example
  // 9007199254740993 becomes 9007199254740992.
  [[nodiscard]] double as_double() const {
    return kind == Kind::Integer ? static_cast<double>(integer) : number;
  }

  // Leaves the kind alone, because a new Value already starts as Bool.
  static Value of_bool(bool b) {
    Value v;
    v.boolean = b;
    return v;
  }
  static Value of_integer(std::int64_t i) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = i;
    return v;
  }
  static Value of_float(double d) {
    Value v;
    v.kind = Kind::Float;
    v.number = d;
    return v;
  }
  static Value of_borrowed(std::string_view text) {
    Value v;
    v.kind = Kind::Text;
    v.borrowed = text;
    return v;
  }
  static Value of_owned(std::string text) {
    Value v;
    v.kind = Kind::Text;
    v.owns = true;
    v.owned = std::move(text);
    return v;
  }
};

using Outcome = std::expected<Value, std::string>;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", stored as C3 A9,
// counts as one character. The count is right only for valid UTF-8.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A text as a message shows it: quoted, cut after 32 bytes.
std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 32;
  if (text.size() > kShown) return fmt::format("\"{}...\"", text.substr(0, kShown));
  return fmt::format("\"{}\"", text);
}

std::unexpected<std::string> failure(std::string message) {
  return std::unexpected(std::move(message));
}

// Evaluates one program against one scope by recursing through node indices. It keeps references
// only, so the program, scope and limits must outlive it. Errors travel back as the unexpected
// side of Outcome, and callers return them unchanged, so the first failure met is the one
// reported.
class Evaluator {
 public:
  Evaluator(const Program& program, const FilterScope& scope, const FilterLimits& limits)
      : nodes_(program.nodes), scope_(scope), limits_(limits) {}

  Outcome eval(std::uint32_t index) {
    const Node& node = nodes_[index];
    // A chain is not counted as a node itself; it counts the operators it applies. Three literals
    // joined by two additions therefore cost five operations.
    if (node.kind == NodeKind::Chain) return chain(node);
    if (auto over = count(node.column)) return failure(std::move(*over));
    switch (node.kind) {
      case NodeKind::Bool: return Value::of_bool(node.boolean);
      case NodeKind::Integer: return Value::of_integer(node.integer);
      case NodeKind::Float: return Value::of_float(node.number);
      case NodeKind::Text: return Value::of_borrowed(node.text);
      case NodeKind::Variable: return variable(node);
      case NodeKind::Not: return logical_not(node);
      case NodeKind::Negate: return negate(node);
      case NodeKind::Call: return call(node);
      case NodeKind::MethodCall: return method_call(node);
      // Already handled before the count; the case only keeps the switch complete.
      case NodeKind::Chain: break;
    }
    return failure(fmt::format("unexpected node at column {}", node.column));
  }

 private:
  std::optional<std::string> count(std::uint32_t column) {
    // The limit is inclusive: with a limit of 5 the fifth operation still runs and the sixth
    // fails.
    if (++operations_ > limits_.max_operations) {
      return fmt::format("operation limit of {} exceeded at column {}", limits_.max_operations,
                         column);
    }
    return std::nullopt;
  }

  // Texts built by the expression pass through here. The limit is in characters, not bytes, so a
  // text in a non-Latin script may take several times as many bytes as the limit says.
  Outcome made_text(std::string text, std::uint32_t column) const {
    if (character_count(text) > limits_.max_text_length) {
      return failure(fmt::format("text longer than {} characters made at column {}",
                                 limits_.max_text_length, column));
    }
    return Value::of_owned(std::move(text));
  }

  // Names are resolved only when the node is evaluated, so an unknown name in an operand that &&
  // or || skips raises no error.
  Outcome variable(const Node& node) const {
    const auto value = scope_.find(node.text);
    if (!value) {
      return failure(fmt::format("unknown variable '{}' at column {}", node.text, node.column));
    }
    switch (value->index()) {
      case 0: return Value::of_bool(std::get<bool>(*value));
      case 1: return Value::of_integer(std::get<std::int64_t>(*value));
      case 2: return Value::of_float(std::get<double>(*value));
      // The view still points into the text behind the scope; nothing is copied until the final
      // result is converted.
      default: return Value::of_borrowed(std::get<std::string_view>(*value));
    }
  }

  Outcome logical_not(const Node& node) {
    auto operand = eval(node.children[0]);
    if (!operand) return operand;
    if (operand->kind != Kind::Bool) {
      return failure(fmt::format("operator '!' expects bool, got {} at column {}",
                                 kind_name(operand->kind), node.column));
    }
    return Value::of_bool(!operand->boolean);
  }

  Outcome negate(const Node& node) {
    auto operand = eval(node.children[0]);
    if (!operand) return operand;
    if (operand->kind == Kind::Integer) {
      // The smallest 64-bit integer has no positive counterpart, and negating it would be
      // undefined behaviour.
      if (operand->integer == std::numeric_limits<std::int64_t>::min()) {
        return failure(fmt::format("integer overflow in '-' at column {}", node.column));
      }
      return Value::of_integer(-operand->integer);
    }
    if (operand->kind == Kind::Float) return Value::of_float(-operand->number);
    return failure(fmt::format("operator '-' expects a number, got {} at column {}",
                               kind_name(operand->kind), node.column));
  }

  // Applies the operators of one precedence level from left to right, keeping the running result
  // in left. Operand i + 1 belongs to operator i, so there must be one more child than there are
  // operators. For 10 - 3 - 2, left goes from 10 to 7 to 5. Looping here means a long chain does
  // not deepen the recursion.
  Outcome chain(const Node& node) {
    auto left = eval(node.children[0]);
    if (!left) return left;
    for (std::size_t i = 0; i < node.ops.size(); ++i) {
      const BinaryOp op = node.ops[i];
      const std::uint32_t column = node.op_columns[i];
      if (op == BinaryOp::And || op == BinaryOp::Or) {
        // A level holds only && or only ||, so the first operand that decides ends it.
        if (left->kind != Kind::Bool) return logical_mismatch(op, left->kind, column);
        // True decides || and false decides &&, so one comparison covers both. The kind check must
        // come first, since boolean means nothing for other kinds.
        if (left->boolean == (op == BinaryOp::Or)) return left;
      }
      // Counted only after the short-circuit test, so a skipped operator and its operand cost
      // nothing.
      if (auto over = count(column)) return failure(std::move(*over));
      auto right = eval(node.children[i + 1]);
      if (!right) return right;
      if (op == BinaryOp::And || op == BinaryOp::Or) {
        // The right operand is checked at once because it may be the last one, with no further
        // pass to check it as left: "true && 5" fails here.
        if (right->kind != Kind::Bool) return logical_mismatch(op, right->kind, column);
        // The left side did not decide, so the result so far is simply the right operand.
        left = std::move(right);
        continue;
      }
      // binary finishes its result before left is overwritten, so it can still read the old left
      // text, which is released by the assignment.
      left = binary(op, *left, *right, column);
      if (!left) return left;
    }
    return left;
  }

  static Outcome logical_mismatch(BinaryOp op, Kind kind, std::uint32_t column) {
    return failure(fmt::format("operator '{}' expects bool operands, got {} at column {}",
                               binary_op_text(op), kind_name(kind), column));
  }

  // chain handles && and || itself, so the default case receives only the arithmetic operators.
  Outcome binary(BinaryOp op, const Value& l, const Value& r, std::uint32_t column) const {
    switch (op) {
      case BinaryOp::Equal:
      case BinaryOp::NotEqual: {
        const bool equal = values_equal(l, r);
        return Value::of_bool(op == BinaryOp::Equal ? equal : !equal);
      }
      case BinaryOp::Less:
      case BinaryOp::LessEqual:
      case BinaryOp::Greater:
      case BinaryOp::GreaterEqual: return order(op, l, r, column);
      default: return arithmetic(op, l, r, column);
    }
  }

  // Numbers of either kind compare by value, integers exactly and otherwise as floats;
  // values of other, different kinds are never equal.
  static bool values_equal(const Value& l, const Value& r) {
    // Examples: 1 == 1.0 is true, while 1 == "1" is false without being an error. Ordering the
    // same mixed pair does fail, in order().
    if (l.is_number() && r.is_number()) {
      if (l.kind == Kind::Integer && r.kind == Kind::Integer) return l.integer == r.integer;
      return l.as_double() == r.as_double();
    }
    // With numbers out of the way, equal kinds here means two bools or two texts.
    if (l.kind != r.kind) return false;
    if (l.kind == Kind::Bool) return l.boolean == r.boolean;
    return l.text() == r.text();
  }

  static Outcome order(BinaryOp op, const Value& l, const Value& r, std::uint32_t column) {
    // Generic so that the same four comparisons serve integers, doubles and the int that a text
    // comparison gives.
    auto decide = [op](auto a, auto b) {
      switch (op) {
        case BinaryOp::Less: return a < b;
        case BinaryOp::LessEqual: return a <= b;
        case BinaryOp::Greater: return a > b;
        default: return a >= b;
      }
    };
    if (l.is_number() && r.is_number()) {
      // Two integers skip the conversion to double, which could make large neighbours such as 2^53
      // and 2^53 + 1 look equal.
      if (l.kind == Kind::Integer && r.kind == Kind::Integer) {
        return Value::of_bool(decide(l.integer, r.integer));
      }
      return Value::of_bool(decide(l.as_double(), r.as_double()));
    }
    if (l.kind == Kind::Text && r.kind == Kind::Text) {
      // Texts are ordered byte by byte, with no locale or case folding, so "Z" (90) comes before
      // "a" (97).
      return Value::of_bool(decide(l.text().compare(r.text()), 0));
    }
    // Only two bools can reach this, as pairs of numbers and pairs of texts have returned above.
    if (l.kind == r.kind) {
      return failure(fmt::format("operator '{}' cannot order {} values at column {}",
                                 binary_op_text(op), kind_name(l.kind), column));
    }
    return failure(fmt::format("operator '{}' cannot compare {} with {} at column {}",
                               binary_op_text(op), kind_name(l.kind), kind_name(r.kind), column));
  }

  Outcome arithmetic(BinaryOp op, const Value& l, const Value& r, std::uint32_t column) const {
    // + joins only when both sides are texts. A text and a number fall through to the error below;
    // nothing is converted implicitly.
    if (op == BinaryOp::Add && l.kind == Kind::Text && r.kind == Kind::Text) {
      std::string joined;
      joined.reserve(l.text().size() + r.text().size());
      joined.append(l.text());
      joined.append(r.text());
      return made_text(std::move(joined), column);
    }
    if (!l.is_number() || !r.is_number()) {
      return failure(fmt::format("operator '{}' cannot combine {} and {} at column {}",
                                 binary_op_text(op), kind_name(l.kind), kind_name(r.kind), column));
    }
    if (l.kind == Kind::Integer && r.kind == Kind::Integer) {
      // Two integers keep an integer result: 7 / 2 is 3, whereas 7 / 2.0 takes the float path and
      // gives 3.5.
      return integer_arithmetic(op, l.integer, r.integer, column);
    }
    const double a = l.as_double();
    const double b = r.as_double();
    switch (op) {
      case BinaryOp::Add: return Value::of_float(a + b);
      case BinaryOp::Subtract: return Value::of_float(a - b);
      case BinaryOp::Multiply: return Value::of_float(a * b);
      // Unlike the integer path, a zero divisor is no error here: IEEE arithmetic gives an
      // infinity or NaN.
      case BinaryOp::Divide: return Value::of_float(a / b);
      // The remainder takes the sign of the left operand: -7.5 % 2.0 is -1.5.
      default: return Value::of_float(std::fmod(a, b));
    }
  }

  static Outcome integer_arithmetic(BinaryOp op, std::int64_t a, std::int64_t b,
                                    std::uint32_t column) {
    std::int64_t result = 0;
    bool overflow = false;
    switch (op) {
      // The builtins store the result and return true when it does not fit, which avoids the
      // undefined behaviour of signed overflow.
      case BinaryOp::Add: overflow = __builtin_add_overflow(a, b, &result); break;
      case BinaryOp::Subtract: overflow = __builtin_sub_overflow(a, b, &result); break;
      case BinaryOp::Multiply: overflow = __builtin_mul_overflow(a, b, &result); break;
      default:
        // The default case covers both division and remainder, so a zero divisor is refused for
        // either.
        if (b == 0) return failure(fmt::format("division by zero at column {}", column));
        // Handled apart because dividing the smallest 64-bit integer by -1 is undefined in C++,
        // for / and % alike.
        if (b == -1) {
          // The one quotient that does not fit; its remainder is 0.
          if (op == BinaryOp::Remainder) return Value::of_integer(0);
          // Dividing by -1 equals subtracting from 0, and the builtin flags the single value for
          // which that overflows.
          overflow = __builtin_sub_overflow(std::int64_t{0}, a, &result);
        } else {
          // Rounds toward zero: -7 / 2 is -3 and -7 % 2 is -1.
          result = op == BinaryOp::Divide ? a / b : a % b;
        }
        break;
    }
    if (overflow) {
      return failure(fmt::format("integer overflow in '{}' at column {}", binary_op_text(op),
                                 column));
    }
    return Value::of_integer(result);
  }

  // The name and the argument count are checked before any argument is evaluated, so a wrong call
  // is reported ahead of errors inside its arguments.
  Outcome call(const Node& node) {
    if (node.function == Function::Unknown) {
      return failure(fmt::format("unknown function '{}' at column {}", node.text, node.column));
    }
    const std::size_t wanted =
        node.function == Function::Min || node.function == Function::Max ? 2 : 1;
    if (node.children.size() != wanted) {
      return failure(fmt::format("function '{}' takes {} argument{}, got {} at column {}",
                                 node.text, wanted, wanted == 1 ? "" : "s",
                                 node.children.size(), node.column));
    }
    auto first = eval(node.children[0]);
    if (!first) return first;
    if (wanted == 2) {
      auto second = eval(node.children[1]);
      if (!second) return second;
      return min_max(node, *first, *second);
    }
    const Value& x = *first;
    // The two conversions come before the number check because they also accept texts.
    if (node.function == Function::ToInt) return to_int(node, x);
    if (node.function == Function::ToFloat) return to_float(node, x);
    if (!x.is_number()) {
      return failure(fmt::format("function '{}' expects a number, got {} at column {}", node.text,
                                 kind_name(x.kind), node.column));
    }
    switch (node.function) {
      case Function::Abs:
        if (x.kind == Kind::Float) return Value::of_float(std::fabs(x.number));
        // The magnitude of the smallest 64-bit integer does not fit, so the negation below would
        // overflow.
        if (x.integer == std::numeric_limits<std::int64_t>::min()) {
          return failure(fmt::format("integer overflow in 'abs' at column {}", node.column));
        }
        return Value::of_integer(x.integer < 0 ? -x.integer : x.integer);
      case Function::Floor:
        // Rounding keeps the kind: floor of 2.7 is the float 2.0, not an integer, and an integer
        // comes back unchanged. Getting an integer takes to_int.
        return x.kind == Kind::Float ? Value::of_float(std::floor(x.number)) : x;
      case Function::Ceiling:
        return x.kind == Kind::Float ? Value::of_float(std::ceil(x.number)) : x;
      default:  // round, halves away from zero
        return x.kind == Kind::Float ? Value::of_float(std::round(x.number)) : x;
    }
  }

  // Two integers give an integer; a mixed pair gives a float even when the integer wins, so the
  // minimum of 1 and 2.5 is 1.0.
  static Outcome min_max(const Node& node, const Value& a, const Value& b) {
    if (!a.is_number() || !b.is_number()) {
      // When both arguments are wrong, the first one is named.
      const Kind bad = a.is_number() ? b.kind : a.kind;
      return failure(fmt::format("function '{}' expects numbers, got {} at column {}", node.text,
                                 kind_name(bad), node.column));
    }
    const bool is_min = node.function == Function::Min;
    if (a.kind == Kind::Integer && b.kind == Kind::Integer) {
      return Value::of_integer(is_min ? std::min(a.integer, b.integer)
                                      : std::max(a.integer, b.integer));
    }
    const double x = a.as_double();
    const double y = b.as_double();
    // std::min and std::max with a NaN give a result that depends on argument order: min(1, NaN)
    // is 1 but min(NaN, 1) is NaN. Returning NaN up front makes the order irrelevant.
    if (std::isnan(x) || std::isnan(y)) return Value::of_float(std::nan(""));
    return Value::of_float(is_min ? std::min(x, y) : std::max(x, y));
  }

  static Outcome to_int(const Node& node, const Value& x) {
    switch (x.kind) {
      case Kind::Integer: return x;
      case Kind::Float: {
        // 2^63 is exactly representable; every double below it and at or above -2^63
        // truncates into range.
        constexpr double kLimit = 9223372036854775808.0;
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused as well. Casting an out-of-range double would be undefined behaviour.
        if (!(x.number < kLimit && x.number >= -kLimit)) {
          return failure(fmt::format("cannot convert {} to integer at column {}", x.number,
                                     node.column));
        }
        // Drops the fraction toward zero: -2.9 becomes -2.
        return Value::of_integer(static_cast<std::int64_t>(x.number));
      }
      case Kind::Text: {
        const auto parsed = halvern_platform::parse_number<std::int64_t>(x.text());
        if (!parsed) {
          return failure(fmt::format("cannot convert text {} to integer at column {}",
                                     quoted(x.text()), node.column));
        }
        return Value::of_integer(*parsed);
      }
      case Kind::Bool: break;
    }
    return failure(fmt::format("function 'to_int' expects a number or text, got bool at column {}",
                               node.column));
  }

  // Large integers may lose precision here, as in as_double(). Bools are refused instead of
  // becoming 0 or 1.
  static Outcome to_float(const Node& node, const Value& x) {
    switch (x.kind) {
      case Kind::Integer: return Value::of_float(static_cast<double>(x.integer));
      case Kind::Float: return x;
      case Kind::Text: {
        const auto parsed = halvern_platform::parse_number<double>(x.text());
        if (!parsed) {
          return failure(fmt::format("cannot convert text {} to float at column {}",
                                     quoted(x.text()), node.column));
        }
        return Value::of_float(*parsed);
      }
      case Kind::Bool: break;
    }
    return failure(fmt::format(
        "function 'to_float' expects a number or text, got bool at column {}", node.column));
  }

  Outcome method_call(const Node& node) {
    if (node.method == Method::Unknown) {
      return failure(fmt::format("unknown method '{}' at column {}", node.text, node.column));
    }
    const bool takes_text = node.method == Method::Contains ||
                            node.method == Method::StartsWith ||
                            node.method == Method::EndsWith || node.method == Method::IndexOf;
    const std::size_t wanted = takes_text ? 1 : 0;
    // The first child is the receiver and the arguments follow it. A method node must therefore
    // have at least one child, or this subtraction would wrap.
    const std::size_t given = node.children.size() - 1;
    if (given != wanted) {
      return failure(fmt::format("method '{}' takes {} argument{}, got {} at column {}",
                                 node.text, wanted, wanted == 1 ? "" : "s", given, node.column));
    }
    auto receiver = eval(node.children[0]);
    if (!receiver) return receiver;
    if (receiver->kind != Kind::Text) {
      return failure(fmt::format("method '{}' needs a text, got {} at column {}", node.text,
                                 kind_name(receiver->kind), node.column));
    }
    // This view may point into a string that the receiver owns, so the receiver must stay alive
    // and unmoved until the method is done.
    const std::string_view text = receiver->text();
    if (!takes_text) return text_method(node, text);
    auto argument = eval(node.children[1]);
    if (!argument) return argument;
    if (argument->kind != Kind::Text) {
      return failure(fmt::format("method '{}' expects a text argument, got {} at column {}",
                                 node.text, kind_name(argument->kind), node.column));
    }
    const std::string_view needle = argument->text();
    switch (node.method) {
      // An empty needle is found at position 0, so it is contained in, starts and ends any text,
      // and its index is 0.
      case Method::Contains: return Value::of_bool(text.find(needle) != std::string_view::npos);
      case Method::StartsWith: return Value::of_bool(text.starts_with(needle));
      case Method::EndsWith: return Value::of_bool(text.ends_with(needle));
      default: {
        const std::size_t at = text.find(needle);
        // Not finding the needle is an ordinary result, not an error.
        if (at == std::string_view::npos) return Value::of_integer(-1);
        // find gives a byte offset, which is turned into a character index by counting the
        // characters before it. Looking for "l" in "héllo" finds byte 3 and returns 2.
        return Value::of_integer(static_cast<std::int64_t>(character_count(text.substr(0, at))));
      }
    }
  }

  Outcome text_method(const Node& node, std::string_view text) const {
    switch (node.method) {
      case Method::Len: return Value::of_integer(static_cast<std::int64_t>(character_count(text)));
      case Method::IsEmpty: return Value::of_bool(text.empty());
      // Trimming gives a view into the receiver, which is destroyed when method_call returns, so
      // the text is copied.
      case Method::Trim: return made_text(std::string(halvern_platform::trim(text)), node.column);
      // Only the two case conversions are left. They change ASCII letters alone; the bytes of
      // multi-byte UTF-8 characters lie outside both ranges, so "É" stays as it is and the text
      // stays valid.
      default: {
        std::string mapped(text);
        const bool lower = node.method == Method::ToLower;
        for (char& c : mapped) {
          if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return made_text(std::move(mapped), node.column);
      }
    }
  }

  const std::vector<Node>& nodes_;
  const FilterScope& scope_;
  const FilterLimits& limits_;
  // Shared by the whole recursion, so the limit bounds one complete evaluation and not a single
  // branch.
  std::uint64_t operations_ = 0;
};

// The result outlives the evaluation, so a borrowed text is copied here, while an owned one is
// moved out of the by-value parameter.
FilterValue to_filter_value(Value value) {
  switch (value.kind) {
    case Kind::Bool: return value.boolean;
    case Kind::Integer: return value.integer;
    case Kind::Float: return value.number;
    case Kind::Text: break;
  }
  if (value.owns) return std::move(value.owned);
  return std::string(value.borrowed);
}

}  // namespace
}  // namespace filter_detail

FilterEngine::FilterEngine(FilterLimits limits) : limits_(limits) {
  // A larger requested depth is lowered without an error. compile() hands this depth to the
  // parser, and the evaluator recurses over the tree that results.
  limits_.max_depth = std::min(limits_.max_depth, kMaxSupportedDepth);
}

// A parse failure is passed on as it is; callers add their own prefix.
std::expected<CompiledFilter, std::string> FilterEngine::compile(std::string_view text) const {
  auto program =
      filter_detail::parse(filter_detail::tokenize(text, limits_.max_text_length), limits_.max_depth);
  if (!program) return std::unexpected(std::move(program).error());
  // The program goes to the heap, so moving a CompiledFilter moves just the pointer.
  return CompiledFilter(std::make_unique<const filter_detail::Program>(std::move(*program)));
}

// A new Evaluator per call starts the operation count at zero, so a compiled filter can be used
// again and one costly scope does not use up the limit for the next. The limits applied are those
// of this engine, even if another one compiled the filter.
std::expected<FilterValue, std::string> FilterEngine::evaluate(const CompiledFilter& compiled,
                                                               const FilterScope& scope) const {
  filter_detail::Evaluator evaluator(compiled.program(), scope, limits_);
  auto value = evaluator.eval(compiled.program().root);
  if (!value) return std::unexpected(std::move(value).error());
  // Converted before returning, while the scope and the program that a borrowed text may point
  // into are still alive.
  return filter_detail::to_filter_value(std::move(*value));
}

}  // namespace halvern_mcp
