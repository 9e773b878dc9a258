// halvern/mcp/reports/filter/filter_engine.h
//
// The expression engine behind the monitor list's advanced filter: one expression over
// bool, integer (64-bit), float (64-bit) and text values, read from a scope of named
// variables. It has no statements, no loops and no way to reach anything but its scope,
// and every evaluation is bounded by the engine's limits.
//
//   FilterEngine engine(FilterLimits{32, 50000, 16384});
//   auto compiled = engine.compile(R"(cpu > 20 && name.contains("Helper"))");
//   FilterScope scope;
//   scope.add_text("name", "Code Helper");
//   scope.add_float("cpu", 31.5);
//   auto value = engine.evaluate(*compiled, scope);  // FilterValue{true}
//
// The language, loosest binding first:
//
//   ||   &&   == !=   < <= > >=   + -   * / %   unary ! -   postfix .method(args)
//
// Operands: integer literals (42), float literals (1.5, 2e3), double-quoted texts with
// the escapes \" \\ \n \t \r \0 \u{hex}, true, false, variables, function calls and
// parentheses. Texts have the methods contains, starts_with, ends_with, to_lower,
// to_upper, trim, len, is_empty and index_of (a zero-argument method may drop its
// parentheses: name.len); the functions are abs, min, max, floor, ceiling, round, to_int
// and to_float. Lengths and indexes count characters (code points); to_lower and to_upper
// map ASCII letters only.
//
// Integer and float operands compute and compare as floats with IEEE rules (a comparison
// with NaN is false, except !=, which is true); == and != across other kinds give false
// and true; ordering across kinds, integer overflow and integer division by zero are
// evaluation errors. && and || take bool operands and stop at the first that decides.
//
// Names (variables, functions, methods) resolve when the expression is evaluated, so an
// unknown name fails only when it is reached. Messages name the character column where
// the problem lies, counted from 1: "unexpected ')' at column 7".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace halvern_mcp {

// bool, integer, float or text.
using FilterValue = std::variant<bool, std::int64_t, double, std::string>;

// "bool", "integer", "float" or "text".
[[nodiscard]] std::string_view filter_value_kind(const FilterValue& value);

struct FilterLimits {
  // Levels of nesting: a literal or a name is level 0, each operator, call, method or
  // pair of parentheses one more than its deepest operand. Deeper fails to compile.
  std::uint32_t max_depth = 0;
  // Nodes evaluated in one evaluation (each operator of a chain such as a + b + c
  // counts once). More fails the evaluation.
  std::uint64_t max_operations = 0;
  // Characters of a text literal (more fails to compile) and of any text made while
  // evaluating (more fails the evaluation).
  std::size_t max_text_length = 0;
};

// A variable's value as the evaluator reads it; a text is a view into the scope, or into
// the text a borrowed variable names.
using FilterValueRef = std::variant<bool, std::int64_t, double, std::string_view>;

// The variables of one evaluation. A later variable of the same name hides the earlier.
// The scope keeps a view of each name (names are literals in practice), so a name must
// outlive the scope; add_text keeps its own copy of the value, add_text_view a view.
class FilterScope {
 public:
  void reserve(std::size_t variables) { variables_.reserve(variables); }
  void add_text(std::string_view name, std::string value);
  // Borrows value: the text must outlive every evaluation in this scope.
  void add_text_view(std::string_view name, std::string_view value);
  void add_float(std::string_view name, double value);
  void add_value(std::string_view name, FilterValue value);

  // The variable's value, or none when the scope has no variable of that name.
  [[nodiscard]] std::optional<FilterValueRef> find(std::string_view name) const;

 private:
  struct Variable {
    std::string_view name;
    FilterValueRef value;
  };
  std::vector<Variable> variables_;
  std::vector<std::unique_ptr<const std::string>> texts_;  // the values of add_text
};

namespace filter_detail {
struct Program;
}

// A compiled expression; evaluate it any number of times, in any scope.
class CompiledFilter {
 public:
  explicit CompiledFilter(std::unique_ptr<const filter_detail::Program> program);
  CompiledFilter(CompiledFilter&&) noexcept;
  CompiledFilter& operator=(CompiledFilter&&) noexcept;
  ~CompiledFilter();

  [[nodiscard]] const filter_detail::Program& program() const { return *program_; }

 private:
  std::unique_ptr<const filter_detail::Program> program_;
};

class FilterEngine {
 public:
  // The nesting depth is held to at most kMaxSupportedDepth, which keeps the
  // evaluator's recursion shallow whatever the caller asks for.
  static constexpr std::uint32_t kMaxSupportedDepth = 128;

  explicit FilterEngine(FilterLimits limits);

  [[nodiscard]] const FilterLimits& limits() const { return limits_; }

  // Exactly one expression; anything after it, a statement, a bad token, too deep a
  // nesting or too long a literal fails with a message naming the column.
  [[nodiscard]] std::expected<CompiledFilter, std::string> compile(std::string_view text) const;

  // The expression's value in scope, with its own operation count; fails with a
  // message naming the column.
  [[nodiscard]] std::expected<FilterValue, std::string> evaluate(const CompiledFilter& compiled,
                                                                 const FilterScope& scope) const;

 private:
  FilterLimits limits_;
};

}  // namespace halvern_mcp
