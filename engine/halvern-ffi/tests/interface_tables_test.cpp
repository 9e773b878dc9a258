// Every record's fields and every enumeration's cases, in wire order and with their
// interface types, against the tables the application side declares; and the types
// the codec refuses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "halvern/ffi/codec.h"
#include "halvern/ffi/records.h"
#include "halvern/model/json_value.h"
#include "interface_tables.h"
#include "support.h"

namespace halvern_ffi {
namespace {

using testing::for_each_type;

// Turns the C++ declarations into plain names and type texts and compares them with the expected
// tables. Records are gathered by walking each type's field list into a map keyed by record name,
// enumerations by walking their variants. The map serves only for lookup; order is checked inside
// each entry, where fields or cases sit in a vector. Further checks pin the lowered positions of
// some cases and, at compile time, which types the codec concepts admit.
struct Declared {
  std::vector<std::pair<std::string, std::string>> fields;
};

std::map<std::string, Declared> declared_records() {
  std::map<std::string, Declared> out;
  const auto collect = [&]<class T>() {
    Declared d;
    halvern_model::detail::for_each_field<T>([&](const auto& field) {
      using M = typename std::remove_cvref_t<decltype(field)>::member_type;
      d.fields.emplace_back(std::string(field.name), interface_type_name<M>());
    });
    // emplace reports false for a name already in the map, so two records sharing a name fail here
    // instead of one silently hiding the other.
    EXPECT_TRUE(out.emplace(std::string(halvern_model::record_name<T>()), d).second);
  };
  for_each_type(SnapshotRecords{}, collect);
  for_each_type(ServiceRecords{}, collect);
  return out;
}

TEST(InterfaceTables, RecordFieldsInWireOrder) {
  // Changing either list breaks the build until these counts are updated: 31 + 13 = 44 records.
  static_assert(SnapshotRecords::size == 31 && ServiceRecords::size == 13);
  const auto declared = declared_records();
  // Equal sizes, with each expected name found below, also rule out a declared record that the
  // tables lack, as long as the table names are distinct.
  ASSERT_EQ(declared.size(), testing::expected_records().size());
  for (const auto& expected : testing::expected_records()) {
    const auto it = declared.find(std::string(expected.name));
    ASSERT_NE(it, declared.end()) << expected.name;
    const auto& fields = it->second.fields;
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(fields.size(), expected.fields.size()) << expected.name;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].first, expected.fields[i].name) << expected.name << " #" << i + 1;
      EXPECT_EQ(fields[i].second, expected.fields[i].type)
          << expected.name << "." << expected.fields[i].name;
    }
  }
}

TEST(InterfaceTables, EnumerationCasesInWireOrder) {
  std::map<std::string, std::vector<std::string>> declared;
  for_each_type(InterfaceEnums{}, [&]<class E>() {
    std::vector<std::string> cases;
    for (const auto& v : halvern_model::enum_variants<E>()) cases.emplace_back(v.variant_name);
    declared.emplace(std::string(enum_type_name<E>()), cases);
  });
  ASSERT_EQ(declared.size(), testing::expected_enums().size());
  for (const auto& expected : testing::expected_enums()) {
    const auto it = declared.find(std::string(expected.name));
    ASSERT_NE(it, declared.end()) << expected.name;
    // Comparing whole vectors checks number, spelling and order of the cases at once.
    EXPECT_EQ(it->second, std::vector<std::string>(expected.cases.begin(), expected.cases.end()))
        << expected.name;
  }
}

TEST(InterfaceTables, Positions) {
  using namespace halvern_model;
  // Joins the first four bytes, most significant first, so 00 00 00 10 gives 16. Positions count
  // from 1, which is why CoreKind::Unknown is expected at 1 and not 0.
  const auto position = [](auto value) {
    const auto bytes = lower(value).value();
    return (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  };
  EXPECT_EQ(position(CapabilityKind::EndpointSecurity), 8);
  EXPECT_EQ(position(CapabilityKind::Tarnel), 7);
  EXPECT_EQ(position(ProvenanceKind::Unknown), 11);
  EXPECT_EQ(position(DiagnosticsSubsystem::AdapterVsCode), 16);
  EXPECT_EQ(position(DiagnosticsLevel::Error), 5);
  EXPECT_EQ(position(CoreKind::Unknown), 1);
}

// Only interface kinds cross the interface; anything else does not compile.
static_assert(InterfaceValue<halvern_model::SystemSnapshot>);
// Optionals and lists may nest, provided the innermost type is itself allowed.
static_assert(InterfaceValue<std::optional<std::vector<std::optional<std::string>>>>);
static_assert(!InterfaceValue<std::map<std::string, std::string>>);
static_assert(!InterfaceValue<halvern_model::Json>);
static_assert(!InterfaceValue<std::int32_t>);
static_assert(!InterfaceValue<std::int64_t>);
static_assert(!InterfaceValue<std::uint16_t>);
static_assert(!InterfaceValue<char>);
// A list is refused when its element type is, even though lists as such are allowed.
static_assert(!InterfaceValue<std::vector<std::int64_t>>);
static_assert(!InterfaceValue<halvern_persistence::HistoryRangeSummary>);  // signed times
// Being an interface value is not enough to be an argument: SystemSnapshot satisfies the first
// concept and not the second.
static_assert(!EngineArgument<halvern_model::SystemSnapshot>);
static_assert(enum_type_name<halvern_model::CapabilityKind>() == "CapabilityKind");
static_assert(enum_type_name<halvern_diagnostics::DiagnosticsSubsystem>() ==
              "DiagnosticsSubsystem");

}  // namespace
}  // namespace halvern_ffi
