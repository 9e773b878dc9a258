// The filter language: what expressions compute, the messages of what fails to compile
// or to evaluate, and the three limits at and one past their edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "halvern/mcp/reports/filter/entity_filter.h"
#include "halvern/mcp/reports/filter/filter_engine.h"

namespace halvern_mcp {
namespace {

// The default variables of the tests, chosen for edge cases: an empty text, a zero, a whole number
// stored as a float, and NaN. The name has 22 characters with its H at index 5, which the text
// cases below rely on.
FilterScope sample_scope() {
  FilterScope scope;
  scope.add_text("name", "Code Helper (Renderer)");
  scope.add_text("path", "");
  scope.add_float("cpu", 31.5);
  scope.add_float("pid", 0);
  scope.add_float("twenty", 20);
  scope.add_float("nan", std::nan(""));
  return scope;
}

// Compiles and evaluates in one step. A compile error gets a prefix, so a test that expects an
// evaluation message fails if the expression was already refused by the parser.
std::expected<FilterValue, std::string> run(const std::string& text,
                                           const FilterScope& scope = sample_scope()) {
  const FilterEngine engine = build_engine();
  auto compiled = engine.compile(text);
  if (!compiled) return std::unexpected("compile: " + compiled.error());
  return engine.evaluate(*compiled, scope);
}

// Returns a fixed marker on success, which lets both outcomes be compared as plain strings.
std::string compile_error(const std::string& text) {
  auto compiled = build_engine().compile(text);
  return compiled ? std::string("(compiled)") : compiled.error();
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Every row has to come out as true, so a row states its own expected values. Several facts are
// joined with &&, which means a failure names the row but not the part that broke.
TEST(FilterLanguage, ExpressionsThatHold) {
  const char* cases[] = {
      // the application's example and precedence
      R"(cpu > 20 && name.contains("Helper"))",
      "1 + 2 * 3 == 7",
      "(1 + 2) * 3 == 9",
      "10 - 4 - 3 == 3",
      "7 / 2 == 3 && -7 / 2 == -3 && 7 % 3 == 1 && -7 % 3 == -1",
      "true || false && false",
      "!false == true",
      "-2 * -3 == 6",
      // integer and float operands meet as floats, in both orders
      "cpu > 20 && 20 < cpu && cpu >= 31 && 32 >= cpu && cpu <= 32 && 31 <= cpu",
      "twenty == 20 && 20 == twenty && cpu != 20 && 20 != cpu",
      "pid == 0 && 0 == pid",
      "1.5 + 1 == 2.5 && 3 / 2.0 == 1.5 && 7.5 % 2 == 1.5",
      "1.0 / 0 > 1e308 && 2e3 == 2000",
      // NaN compares false except with !=
      "!(nan == 0) && !(0 == nan) && nan != 0 && 0 != nan && !(nan < 1) && !(1 >= nan)",
      "nan != nan",
      // across kinds == is false and != true
      R"(!("1" == 1) && "1" != 1 && !(true == 1) && true != "true")",
      // texts compare by bytes, exactly
      R"("a" < "b" && "B" < "a" && "ab" > "a" && !("helper" == "Helper"))",
      R"(name.to_lower().contains("helper") && !name.contains("helper"))",
      // escapes and characters
      R"("a\"b\\c\n".len() == 6 && "\u{e9}" == "é" && "é".len() == 1 && "\t\r\0".len() == 3)",
      // text methods
      R"x(name.starts_with("Code") && name.ends_with(")") && name.index_of("H") == 5)x",
      R"("abé d".index_of("d") == 4 && "abc".index_of("x") == -1 && "".index_of("") == 0)",
      R"("  x y ".trim() == "x y" && "aBc".to_upper() == "ABC" && "ÀB".to_lower() == "Àb")",
      R"(path.is_empty() && !name.is_empty() && name.len == 22 && path.len() == 0)",
      R"("a" + "b" + "c" == "abc")",
      // functions
      "abs(-3) == 3 && abs(-2.5) == 2.5 && min(1, 2.5) == 1 && max(3, 2) == 3",
      "floor(2.7) == 2 && ceiling(2.1) == 3 && round(2.5) == 3 && round(-2.5) == -3",
      R"(to_int(2.9) == 2 && to_int(-2.9) == -2 && to_int(" 42 ") == 42 && to_int(7) == 7)",
      R"(to_float("1.5") == 1.5 && to_float(3) == 3 && floor(4) == 4)",
      // && and || stop at the operand that decides: the rest is not evaluated
      "!(false && unknown_name > 1)",
      "true || 1 / 0 == 1",
      "cpu > 1 || nope()",
  };
  for (const char* text : cases) {
    const auto value = run(text);
    ASSERT_TRUE(value.has_value()) << text << ": " << value.error();
    // FilterValue is a variant, and variants of different kinds are unequal. A row that produced
    // the number 1 instead of true would fail here.
    EXPECT_EQ(*value, FilterValue(true)) << text;
  }
}

// Checks the kind of a result, which == inside the language hides because it treats 3 and 3.0 as
// equal. Mixed operands give a float even when the integer one is chosen: min(1, 2.5) is 1.0,
// while max(3, 2) stays the integer 3.
TEST(FilterLanguage, ValueKinds) {
  EXPECT_EQ(run("1 + 2"), FilterValue(std::int64_t{3}));
  EXPECT_EQ(run("1 + 2.0"), FilterValue(3.0));
  EXPECT_EQ(run("min(1, 2.5)"), FilterValue(1.0));
  EXPECT_EQ(run("max(3, 2)"), FilterValue(std::int64_t{3}));
  EXPECT_EQ(run("to_float(3)"), FilterValue(3.0));
  EXPECT_EQ(run("floor(2.7)"), FilterValue(2.0));
  EXPECT_EQ(run(R"(name.trim().to_upper())"), FilterValue(std::string("CODE HELPER (RENDERER)")));
  EXPECT_EQ(run("cpu"), FilterValue(31.5));
  // NaN is unequal to itself, so this result cannot be compared with an expected value. The kind
  // is checked first, since std::get throws on a wrong one.
  const auto nan_min = run("min(nan, 1)");
  ASSERT_TRUE(nan_min && std::holds_alternative<double>(*nan_min));
  EXPECT_TRUE(std::isnan(std::get<double>(*nan_min)));
}

// These expressions compile; kinds, names and argument counts are checked as they are evaluated.
// An operator is reported at its own column, a function at the start of its name and a method at
// its name after the dot: in name.frob() that is column 6.
TEST(FilterLanguage, EvaluationFailuresNameTheColumn) {
  // The smallest integer is spelled as -9223372036854775807 - 1 because its digits without the
  // sign do not fit a signed 64-bit literal. Negating it, dividing it by -1 or taking its abs
  // would give a value one past the largest, so these must be reported.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"nope > 1", "unknown variable 'nope' at column 1"},
      {"frob(1) > 1", "unknown function 'frob' at column 1"},
      {"name.frob()", "unknown method 'frob' at column 6"},
      {R"("a" < 1)", "operator '<' cannot compare text with integer at column 5"},
      {"true < false", "operator '<' cannot order bool values at column 6"},
      {"cpu + name == 1", "operator '+' cannot combine float and text at column 5"},
      {"9223372036854775807 + 1 > 0", "integer overflow in '+' at column 21"},
      {"-9223372036854775807 - 2 > 0", "integer overflow in '-' at column 22"},
      {"4611686018427387904 * 2 > 0", "integer overflow in '*' at column 21"},
      {"-(-9223372036854775807 - 1) > 0", "integer overflow in '-' at column 1"},
      {"(-9223372036854775807 - 1) / -1 > 0", "integer overflow in '/' at column 28"},
      {"abs(-9223372036854775807 - 1) > 0", "integer overflow in 'abs' at column 1"},
      {"1 / 0 == 0", "division by zero at column 3"},
      {"5 % 0 == 0", "division by zero at column 3"},
      {"cpu && true", "operator '&&' expects bool operands, got float at column 5"},
      {"false || name", "operator '||' expects bool operands, got text at column 7"},
      {"!cpu", "operator '!' expects bool, got float at column 1"},
      {"-name == 1", "operator '-' expects a number, got text at column 1"},
      {"cpu.len() > 0", "method 'len' needs a text, got float at column 5"},
      {"name.contains(1)", "method 'contains' expects a text argument, got integer at column 6"},
      {R"(name.contains("a", "b"))", "method 'contains' takes 1 argument, got 2 at column 6"},
      {"name.trim(1) == name", "method 'trim' takes 0 arguments, got 1 at column 6"},
      {R"(abs("x") > 0)", "function 'abs' expects a number, got text at column 1"},
      {"min(1) > 0", "function 'min' takes 2 arguments, got 1 at column 1"},
      {R"(max(1, "2") > 0)", "function 'max' expects numbers, got text at column 1"},
      {R"(to_int("x1") > 0)", R"(cannot convert text "x1" to integer at column 1)"},
      {R"(to_float("") > 0)", R"(cannot convert text "" to float at column 1)"},
      {"to_int(1e300) > 0", "cannot convert 1e+300 to integer at column 1"},
      {"to_int(nan) > 0", "cannot convert nan to integer at column 1"},
      {"to_int(true) > 0", "function 'to_int' expects a number or text, got bool at column 1"},
  };
  for (const auto& c : cases) {
    const auto value = run(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error(), c.message) << c.text;
  }
}

// Here the text itself is refused. Words such as let, if and import have no special meaning: they
// are read as names, and the error points at whatever follows them.
TEST(FilterLanguage, OnlyOneExpressionCompiles) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"cpu > )", "unexpected ')' at column 7"},
      {"cpu >", "unexpected end of expression at column 6"},
      {"", "unexpected end of expression at column 1"},
      {"cpu > 1 2", "unexpected '2' at column 9"},
      {R"(cpu > 1 "x")", "unexpected text literal at column 9"},
      {"()", "unexpected ')' at column 2"},
      {"(cpu > 1", "unexpected end of expression at column 9"},
      {"min(1 2)", "unexpected '2' at column 7"},
      {"name.(1)", "unexpected '(' at column 6"},
      {"name.", "unexpected end of expression at column 6"},
      // statements, assignment, blocks, indexing and closures
      {"cpu > 1; cpu < 2", "unexpected ';' at column 8: only one expression is allowed"},
      {"cpu > 1;", "unexpected ';' at column 8: only one expression is allowed"},
      {"x = 1", "unexpected '=' at column 3: assignment is not allowed, compare with '=='"},
      {"let x = 1", "unexpected 'x' at column 5"},
      {"if cpu > 1 { true }", "unexpected 'cpu' at column 4"},
      {"{ true }", "unexpected character '{' at column 1"},
      {R"(name[0] == "a")", "unexpected character '[' at column 5"},
      {"|x| x > 1", "unexpected character '|' at column 1"},
      {"cpu > 1 & true", "unexpected character '&' at column 9"},
      {R"(import "fs")", "unexpected text literal at column 8"},
      // literals
      {R"("abc)", "unterminated text literal at column 1"},
      {R"(name == "a\)", "unterminated text literal at column 9"},
      {R"("a\q" == "")", "invalid escape '\\q' at column 3"},
      {R"("\u{d800}" == "")",
       "invalid escape '\\u' at column 2: write \\u{hex} with 1 to 6 hex digits naming a "
       "Unicode scalar value"},
      {"99999999999999999999 > 1", "integer literal out of range at column 1"},
      {"1e999 > 1", "float literal out of range at column 1"},
      // columns count characters, not bytes
      {R"("é" == é)", "unexpected character 'é' at column 8"},
      {"averyveryveryveryveryveryverylongname1 2", "unexpected '2' at column 40"},
      {"1 averyveryveryveryveryveryverylongname1",
       "unexpected 'averyveryveryveryveryveryverylon...' at column 3"},
  };
  // Two rules about the messages show in the last rows. In "é" == é the second é is at column 8,
  // though it starts at the ninth byte in UTF-8. A long token is cut after 32 characters and ends
  // in dots, so an error stays short whatever the input.
  for (const auto& c : cases) EXPECT_EQ(compile_error(c.text), c.message) << c.text;
}

// Tests each way of nesting at 32 levels, which must compile, and at 33, which must not. The error
// has to point at the opener that went too deep.
TEST(FilterLimits, NestingDepthStopsAt32) {
  const struct {
    std::string open;
    std::string close;
  } shapes[] = {{"(", ")"}, {"!", ""}, {"abs(", ")"}, {"-", ""}};
  for (const auto& shape : shapes) {
    const std::string leaf = shape.open == "!" ? "true" : "1";
    // A prefix operator has nothing to close, so its closing text is empty and repeating it adds
    // nothing.
    const std::string at_limit = repeated(shape.open, 32) + leaf + repeated(shape.close, 32);
    EXPECT_EQ(compile_error(at_limit), "(compiled)") << shape.open;
    const std::string over = repeated(shape.open, 33) + leaf + repeated(shape.close, 33);
    // The 33rd opener starts right after 32 others. For "(" that is column 33, for "abs(" it is 32
    // * 4 + 1 = 129.
    const auto column = 32 * shape.open.size() + 1;
    EXPECT_EQ(compile_error(over),
              "nesting deeper than 32 levels at column " + std::to_string(column))
        << shape.open;
  }
  // Method chains nest without recursing in the parser; the tree depth still counts.
  EXPECT_EQ(compile_error("name" + repeated(".trim()", 32)), "(compiled)");
  // The column is that of the 33rd method name: 4 characters of "name", 32 calls of 7 characters,
  // the dot, then the name, so 4 + 224 + 2 = 230.
  EXPECT_EQ(compile_error("name" + repeated(".trim()", 33)),
            "nesting deeper than 32 levels at column " + std::to_string(4 + 32 * 7 + 2));
  // Levels add up across kinds of nesting, and the input cannot recurse past the limit.
  EXPECT_EQ(compile_error(repeated("(", 16) + repeated("-", 17) + "1" + repeated(")", 16)),
            "nesting deeper than 32 levels at column 33");
  // None of these parentheses is closed, yet the depth error wins. It shows that parsing stops at
  // level 33 instead of descending 50000 calls and running out of stack.
  EXPECT_EQ(compile_error(repeated("(", 50000)), "nesting deeper than 32 levels at column 33");
  // A long flat chain is one level.
  EXPECT_EQ(compile_error(repeated("1 + ", 30000) + "1 > 0"), "(compiled)");
}

// The limit holds for literals and for texts made during evaluation, and it counts characters of
// the finished text. That is why 16384 two-byte letters fit, and also 16384 \n escapes, which take
// twice as many characters to write.
TEST(FilterLimits, TextLengthStopsAt16384Characters) {
  EXPECT_EQ(compile_error('"' + std::string(16384, 'a') + R"(" == name)"), "(compiled)");
  EXPECT_EQ(compile_error('"' + repeated("é", 16384) + R"(" == name)"), "(compiled)");
  EXPECT_EQ(compile_error('"' + repeated("\\n", 16384) + R"(" == name)"), "(compiled)");
  // The column is that of the opening quote, after the 11 characters of the first comparison and
  // the || operator.
  EXPECT_EQ(compile_error("cpu > 1 || \"" + std::string(16385, 'a') + R"(" == name)"),
            "text literal longer than 16384 characters at column 12");

  // Texts made while evaluating: a sum of two halves fits, one character more does not,
  // and a long variable may be read but not copied.
  FilterScope scope;
  scope.add_text("half", std::string(8192, 'x'));
  scope.add_text("long", std::string(20000, 'y'));
  EXPECT_EQ(run("(half + half).len() == 16384", scope), FilterValue(true));
  // The first sum reaches 16384 exactly. Adding "z" makes 16385, and the error points at the
  // second plus sign, the operator that made the text.
  const auto over = run(R"((half + half + "z").len() > 0)", scope);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "text longer than 16384 characters made at column 14");
  EXPECT_EQ(run(R"(long.contains("y") && long.len() == 20000)", scope), FilterValue(true));
  // The text has no spaces to remove, but trim still makes a new one of 20000 characters, so the
  // limit applies. Calling contains or len on the same variable makes no text and is allowed.
  const auto copied = run("long.trim().len() > 0", scope);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), "text longer than 16384 characters made at column 6");
}

// Work is counted per node visited, operands and operators alike, which is why a flat sum can
// reach the limit without nesting deeply.
TEST(FilterLimits, OperationsStopAfter50000PerEvaluation) {
  // k zeros summed: the sum counts 2k - 1, the comparison 2 more and the ! one more.
  const auto sum = [](std::size_t k) { return repeated("0+", k - 1) + "0"; };
  // 24999 zeros give 49997, the comparison and its right side 2 more, the negation 1: exactly
  // 50000. The sum is 0, so != gives false and the ! turns it into true.
  const std::string at_limit = "!(" + sum(24999) + " != 0)";     // 50000
  // 25000 zeros give 49999, and the comparison brings the total to 50001, one past the limit.
  // Compiling it still succeeds, since the count is kept during evaluation.
  const std::string over_limit = sum(25000) + " == 0";          // 50001
  const FilterEngine engine = build_engine();
  const FilterScope scope;
  auto within = engine.compile(at_limit);
  ASSERT_TRUE(within.has_value()) << within.error();
  // Each evaluation has its own count, so the same expression passes again.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(engine.evaluate(*within, scope), FilterValue(true));
  }
  auto beyond = engine.compile(over_limit);
  ASSERT_TRUE(beyond.has_value()) << beyond.error();
  const auto value = engine.evaluate(*beyond, scope);
  ASSERT_FALSE(value.has_value());
  // The last operand is the 50001st node; it stands after "0+" x 24999, "0" and " == ".
  EXPECT_EQ(value.error(), "operation limit of 50000 exceeded at column 50004");

  // Skipped operands of && and || are not counted.
  EXPECT_EQ(engine.evaluate(*engine.compile("false && " + over_limit), scope),
            FilterValue(false));
}

// Adding a name again does not replace or refuse it: lookup finds the latest entry. The two
// entries for x differ in value and kind, float 1 and integer 7, so the result shows which one was
// used.
TEST(FilterScopeLookup, LaterVariableHidesEarlierAndValuesKeepTheirKind) {
  FilterScope scope;
  scope.add_float("x", 1);
  scope.add_value("x", FilterValue(std::int64_t{7}));
  scope.add_value("flag", FilterValue(true));
  // add_text_view keeps a view of this string, so it has to be a named variable that outlives the
  // scope. A temporary would leave the view dangling.
  const std::string borrowed = "a text the scope does not copy";
  scope.add_text_view("seen", borrowed);
  scope.add_text("seen", "copied");
  // Puts the borrowed text back on top of the copied one, which shows that the order of adding
  // decides and not the way a text is stored.
  scope.add_text_view("seen", borrowed);
  EXPECT_EQ(run("x", scope), FilterValue(std::int64_t{7}));
  EXPECT_EQ(run("flag && x % 2 == 1", scope), FilterValue(true));
  EXPECT_EQ(run("seen", scope), FilterValue(borrowed));
  // An unknown name is an empty result at this level; the message about an unknown variable comes
  // from evaluating an expression that uses one.
  EXPECT_EQ(scope.find("y"), std::nullopt);
}

}  // namespace
}  // namespace halvern_mcp
