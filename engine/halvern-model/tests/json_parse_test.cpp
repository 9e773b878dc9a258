// The depth-limited parse of outside JSON: the nesting bound, repeated keys, UTF-8 and
// the whole-text rule.
#include <gtest/gtest.h>

#include <string>

#include "halvern/model/json_parse.h"

namespace halvern_model {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParseLimited, NestingUpToTheLimitParsesOneMoreFails) {
  EXPECT_TRUE(parse_json_limited(nested_arrays(128)).has_value());
  const auto deep = parse_json_limited(nested_arrays(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "nesting deeper than 128 levels");
  // Objects and arrays count alike, and a deep value fails wherever it sits.
  std::string mixed = "{\"a\":[1,{\"b\":" + nested_arrays(127) + "}]}";
  EXPECT_FALSE(parse_json_limited(mixed));
  EXPECT_TRUE(parse_json_limited(nested_arrays(3), 3).has_value());
  EXPECT_FALSE(parse_json_limited(nested_arrays(4), 3));
  // Far past the limit, without recursion in the parse.
  EXPECT_FALSE(parse_json_limited(std::string(1'000'000, '[')));
}

TEST(JsonParseLimited, ReadsValuesAndRefusesBadText) {
  const auto value = parse_json_limited(R"( {"b":1,"a":{"x":true},"b":2} )");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["b"], 2);  // the later member of a repeated key
  EXPECT_EQ((*value)["a"]["x"], true);
  EXPECT_EQ(parse_json_limited("18446744073709551615")->get<std::uint64_t>(), 18446744073709551615u);
  for (const char* bad : {"", "{", "{]", "[1] x", "\"\xFF\"", "nul", "{\"a\" 1}"}) {
    SCOPED_TRACE(bad);
    const auto parsed = parse_json_limited(bad);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace halvern_model
