// Every model by the decoding rules, with documents built from its own table: the full
// and the required-only document decode and write back exactly; each required key
// missing or null fails; each optional null is absent; integers outside a field's width,
// fractions, float overflow, wrong JSON types, keys alike after conversion and one bad
// nested element fail; unknown keys are ignored.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "report_test_support.h"

namespace halvern_ui::testing {
namespace {

std::string describe(const ModelTable& table, const Document& document) {
  return std::string(table.name) + ": " + document.dump();
}

// What the encoder writes back from the decoded document; none when it does not decode.
std::optional<std::string> reencode(const ModelCase& model, const Document& document) {
  // Goes through text both ways, so a comparison with the result covers key order, number form and
  // escaping, not only values.
  return model.reencode(document.dump());
}

bool decodes(const ModelCase& model, const Document& document) { return model.decodes(document.dump()); }

// Each TEST_P below runs once for each case of allModelCases(). The two full documents hold the
// same values in the same order and differ only in how field names are spelled, so the encoder
// form is the exact text expected after decoding the engine form.
class EveryModel : public ::testing::TestWithParam<ModelCase> {
 protected:
  const ModelCase& model() const { return GetParam(); }
  const ModelTable& table() const { return GetParam().table(); }
  Document engineFull() const { return sampleModel(table(), Keys::engine, Fields::all, 0); }
  Document encoderFull() const { return sampleModel(table(), Keys::encoder, Fields::all, 0); }
};

TEST_P(EveryModel, FullAndRequiredOnlyDocumentsDecodeAndWriteBackInTableOrder) {
  const Document full = engineFull();
  // The ASSERT that follows must stay ahead of the dereference: an empty optional has no text to
  // compare.
  const auto written = reencode(model(), full);
  ASSERT_TRUE(written) << describe(table(), full);
  // ordered_json dumps keys in insertion order, which sampleModel takes from the table, so a field
  // written out of order fails here even when its value is right.
  EXPECT_EQ(*written, encoderFull().dump()) << "every field read, written under its name in order";
  // The written form is itself a document of the model: it reads back to the same value.
  EXPECT_EQ(model().reencode(*written), written);

  // requiredOnly is passed on to nested models too, so optionals are absent at every depth, not
  // just at the top.
  const Document minimal = sampleModel(table(), Keys::engine, Fields::requiredOnly, 0);
  const auto writtenMinimal = reencode(model(), minimal);
  ASSERT_TRUE(writtenMinimal) << describe(table(), minimal);
  EXPECT_EQ(*writtenMinimal, sampleModel(table(), Keys::encoder, Fields::requiredOnly, 0).dump())
      << "absent optionals are left out";
}

TEST_P(EveryModel, RequiredKeysMissingOrNullFailAndOptionalNullsAreAbsent) {
  for (const FieldEntry& field : table().fields) {
    const std::string key = snakeKey(field.name);
    // Both documents start from a fresh full one, so the field under test is the only difference
    // and the only possible cause of a failure.
    Document removed = engineFull();
    removed.erase(key);
    Document nulled = engineFull();
    nulled[key] = nullptr;
    if (field.required) {
      EXPECT_FALSE(decodes(model(), removed)) << describe(table(), removed);
      EXPECT_FALSE(decodes(model(), nulled)) << describe(table(), nulled);
    } else {
      // Missing and null must give the same output: the key left out, not written as null. Erasing
      // from an ordered_json keeps the order of the other keys.
      Document expected = encoderFull();
      expected.erase(std::string(field.name));
      // An empty optional never equals a string, so a document that fails to decode is reported
      // here without a dereference.
      EXPECT_EQ(reencode(model(), removed), expected.dump()) << describe(table(), removed);
      EXPECT_EQ(reencode(model(), nulled), expected.dump()) << describe(table(), nulled);
    }
  }
}

// Numbers put in each numeric field (or each element of a list of numbers), and
// whether the field takes them.
struct NumberCase {
  // Kept as text because the spelling decides: 5 fits an integer field, while 5.0 and 5e0 do not,
  // though the value is the same.
  std::string_view text;
  bool u32;
  bool u64;
  bool i64;
  bool f32;
  bool f64;
};

// The integer rows sit on both sides of each width's edge. For example, 4294967295 is 2^32 - 1 and
// the last u32, and 4294967296 is taken only by the wider kinds. Integers too large for 64 bits
// still fit the floating kinds. 3.5e38 is beyond float but not double, and 1e400 is beyond both.
constexpr NumberCase kNumberCases[] = {
    {"-1", false, false, true, true, true},
    {"0", true, true, true, true, true},
    {"-0", true, true, true, true, true},
    {"4294967295", true, true, true, true, true},
    {"4294967296", false, true, true, true, true},
    {"9223372036854775807", false, true, true, true, true},
    {"9223372036854775808", false, true, false, true, true},
    {"18446744073709551615", false, true, false, true, true},
    {"18446744073709551616", false, false, false, true, true},
    {"-9223372036854775809", false, false, false, true, true},
    {"5.0", false, false, false, true, true},
    {"5e0", false, false, false, true, true},
    {"1E2", false, false, false, true, true},
    {"3.4028234663852886e38", false, false, false, true, true},
    {"3.5e38", false, false, false, false, true},
    {"-3.5e38", false, false, false, false, true},
    {"1e400", false, false, false, false, false},
};

// The default is not reached from the number test, which skips kinds that numeric() refuses. A new
// numeric kind needs a case here, a column in NumberCase and a place in numeric().
bool takes(const NumberCase& number, ValueKind kind) {
  switch (kind) {
    case ValueKind::u32:
      return number.u32;
    case ValueKind::u64:
      return number.u64;
    case ValueKind::i64:
      return number.i64;
    case ValueKind::f32:
      return number.f32;
    case ValueKind::f64:
      return number.f64;
    default:
      return false;
  }
}

bool numeric(ValueKind kind) {
  return kind == ValueKind::u32 || kind == ValueKind::u64 || kind == ValueKind::i64 ||
         kind == ValueKind::f32 || kind == ValueKind::f64;
}

TEST_P(EveryModel, NumbersOutsideAFieldsTypeFailTheDocument) {
  for (const FieldEntry& field : table().fields) {
    const ValueOps& ops = unwrapped(field.ops());
    // inner() is asked for only once the kind is known to be a list. A list of numbers is then
    // tested through its element kind, with each number wrapped as a list of one.
    const bool inList = ops.kind == ValueKind::list && numeric(ops.inner().kind);
    const ValueKind kind = inList ? ops.inner().kind : ops.kind;
    if (!numeric(kind)) continue;
    for (const NumberCase& number : kNumberCases) {
      const std::string value = inList ? "[" + std::string(number.text) + "]" : std::string(number.text);
      // Written as text so the number keeps the form under test.
      Document document = engineFull();
      // A marker to be replaced in the dumped text. It must occur nowhere else in the document, as
      // find() takes the first match; the sample text holds no "@@".
      document[snakeKey(field.name)] = "@@";
      std::string text = document.dump();
      // The four characters are the marker and its two quotes, so the number lands bare:
      // {"x":"@@"} becomes {"x":5.0}.
      text.replace(text.find("\"@@\""), 4, value);
      // The text goes straight to the decoder. Parsing it into a Document first would rewrite it,
      // 1E2 as 100.0 for example.
      EXPECT_EQ(model().decodes(text), takes(number, kind))
          << table().name << "." << field.name << " = " << number.text;
    }
  }
}

// A JSON value of another type than the field's.
Document wrongValue(const ValueOps& ops) {
  // The strings "true" and "1" spell a valid value of the field, so a decoder that converts
  // strings would be caught. Optionals must be unwrapped by the caller, or they fall to the
  // default.
  switch (ops.kind) {
    case ValueKind::text:
      return 1;
    case ValueKind::flag:
      return "true";
    case ValueKind::list:
      return Document::object();
    case ValueKind::map:
    case ValueKind::model:
      return Document::array();
    default:
      return "1";  // a number field
  }
}

TEST_P(EveryModel, AWrongJsonTypeFailsTheDocumentInOptionalFieldsToo) {
  for (const FieldEntry& field : table().fields) {
    // Unwrapped so that the value is wrong for the type inside: an optional field accepts null,
    // but a wrong type must not pass as absent.
    const ValueOps& ops = unwrapped(field.ops());
    Document document = engineFull();
    document[snakeKey(field.name)] = wrongValue(ops);
    EXPECT_FALSE(decodes(model(), document)) << describe(table(), document);
    if (ops.kind == ValueKind::list) {
      Document element = engineFull();
      element[snakeKey(field.name)] = Document::array({wrongValue(ops.inner())});
      EXPECT_FALSE(decodes(model(), element)) << describe(table(), element);
      Document nullElement = engineFull();
      // Null stands for absence only as a field's value; inside a list it is a bad element and
      // fails the document.
      nullElement[snakeKey(field.name)] = Document::array({nullptr});
      EXPECT_FALSE(decodes(model(), nullElement)) << describe(table(), nullElement);
    }
  }
}

TEST_P(EveryModel, UnknownKeysAreIgnored) {
  Document document = engineFull();
  // Unknown values of several shapes, nested and with null inside, have to be skipped whole. The
  // expected text is the plain full document, so nothing of them may reach the output.
  document["not_a_field"] = Document::object({{"entity_id", nullptr}, {"entity_id_x", {1, 2}}});
  document["also_unknown"] = Document::array({Document::object({{"a", Document::array()}})});
  document["unknownScalar"] = -1.5;
  EXPECT_EQ(reencode(model(), document), encoderFull().dump()) << describe(table(), document);
}

TEST_P(EveryModel, TwoKeysThatConvertToOneNameFailTheDocument) {
  for (const FieldEntry& field : table().fields) {
    const std::string key = snakeKey(field.name);
    if (key == field.name) continue;  // only the key itself converts to this name
    Document document = engineFull();
    // A copy, since adding a key to an ordered_json can move its elements and leave a reference
    // dangling. With equal values under both keys, only the clash of names can cause the failure.
    const Document value = document[key];
    document[std::string(field.name)] = value;
    EXPECT_FALSE(decodes(model(), document)) << describe(table(), document);
  }
  // Among the keys the model does not name as well.
  Document unknown = engineFull();
  // Both convert to extraKey, so the clash counts even where no field would take the value.
  unknown["extra_key"] = 1;
  unknown["extraKey"] = 2;
  EXPECT_FALSE(decodes(model(), unknown)) << describe(table(), unknown);
}

TEST_P(EveryModel, OneNestedElementMissingARequiredKeyFailsTheDocument) {
  for (const FieldEntry& field : table().fields) {
    const ValueOps& ops = unwrapped(field.ops());
    // Points at the operations of the nested model itself, whether the field holds it directly, in
    // a list or in a map.
    const ValueOps* element = &ops;
    if (ops.kind == ValueKind::list || ops.kind == ValueKind::map) element = &ops.inner();
    if (element->kind != ValueKind::model) continue;
    const ModelTable& nested = element->table();
    for (const FieldEntry& nestedField : nested.fields) {
      if (!nestedField.required) continue;
      Document document = engineFull();
      Document& value = document[snakeKey(field.name)];
      // Relies on what sampleValue builds: a top-level list has exactly one element, and a map has
      // the single key "cpu_percent". at() throws if either changes.
      Document& target = ops.kind == ValueKind::list  ? value.at(0)
                         : ops.kind == ValueKind::map ? value.at("cpu_percent")
                                                      : value;
      target.erase(snakeKey(nestedField.name));
      EXPECT_FALSE(decodes(model(), document)) << describe(table(), document);
    }
  }
}

TEST_P(EveryModel, AnythingButOneObjectFailsAsTheDocument) {
  const std::string full = engineFull().dump();
  // The cut text lacks only its closing brace, and the one with " {}" is a complete object
  // followed by a second, so the decoder must read to the end of the input.
  for (const std::string& text : {std::string(), std::string("null"), std::string("[]"), "[" + full + "]",
                                  full + " {}", full.substr(0, full.size() - 1), "\"" + full + "\""}) {
    EXPECT_FALSE(model().decodes(text)) << table().name << ": " << text;
  }
  EXPECT_TRUE(model().decodes(" \n" + full + "\t ")) << "whitespace around the value";
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, so table
// names must be too.
std::string modelName(const ::testing::TestParamInfo<ModelCase>& info) {
  return std::string(info.param.table().name);
}

INSTANTIATE_TEST_SUITE_P(Reports, EveryModel, ::testing::ValuesIn(allModelCases()), modelName);

}  // namespace
}  // namespace halvern_ui::testing
