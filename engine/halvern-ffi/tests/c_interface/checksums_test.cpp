// The interface description and the checksums derived from it: the generated constants
// and the exported functions agree with the derivation, and a change to a signature
// or to a record it carries changes exactly the checksums of the methods concerned.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "exports_description.h"
#include "halvern/ffi/halvern_ffi.h"

namespace halvern_ffi::description {
namespace {

// Files each derived checksum under its method name, with the constructor under "new", so that two
// interfaces can be compared key by key. The tests below either compare this map with the
// generated constants or pass a copy with one edit to changed().
std::map<std::string, std::uint16_t> checksums(const Interface& interface) {
  std::map<std::string, std::uint16_t> out;
  out["new"] = constructor_checksum(interface);
  for (const auto& method : interface.methods) out[method.name] = method_checksum(interface, method);
  return out;
}

// Collects the names whose checksum differs. The walk follows the keys of `before`: a name found
// only in `after` goes unreported, and one missing from `after` makes at() throw. Edits passed in
// here should therefore leave the method names as they are.
std::set<std::string> changed(const Interface& before, const Interface& after) {
  const auto a = checksums(before);
  const auto b = checksums(after);
  std::set<std::string> out;
  for (const auto& [name, sum] : a) {
    if (b.at(name) != sum) out.insert(name);
  }
  return out;
}

// Returns a reference into the given interface, so an edit through it changes that interface. The
// search result is dereferenced without a check for the end, so the name has to exist.
Method& method_named(Interface& interface, std::string_view name) {
  return *std::ranges::find(interface.methods, name, &Method::name);
}

TEST(InterfaceDescription, HoldsTheEngineObjectsMethodsRecordsAndEnumerations) {
  const auto interface = engine_interface();
  EXPECT_EQ(interface.methods.size(), 53u);
  EXPECT_EQ(interface.records.size(), 44u);
  EXPECT_EQ(interface.enums.size(), 21u);
  std::set<std::string> names;
  // insert() reports false for a repeated name. Names must be unique because checksums() keys its
  // map by them, and a duplicate would hide one method.
  for (const auto& method : interface.methods) EXPECT_TRUE(names.insert(method.name).second) << method.name;

  // The search position is turned into an index so that at() guards it: an absent name gives the
  // index one past the last method, and at() throws instead of reading beyond the end.
  const auto text = signature_text(interface, interface.methods.at(
      std::ranges::find(interface.methods, "configure_privileged_helper", &Method::name) - interface.methods.begin()));
  EXPECT_EQ(text,
            "interface halvern_ffi\nobject MonitorEngine\nmethod configure_privileged_helper\n"
            "param helper_path: optional string\nparam enabled: bool\nresult none\n");
}

TEST(InterfaceDescription, SignatureTextCarriesNestedRecordsAndEnumerationsOnce) {
  const auto interface = engine_interface();
  // method_named() takes a mutable interface, so a const one has to be copied first.
  auto copy = interface;
  const auto text = signature_text(interface, method_named(copy, "latest_snapshot_if_newer"));
  EXPECT_TRUE(text.starts_with("interface halvern_ffi\nobject MonitorEngine\nmethod latest_snapshot_if_newer\n"
                               "param last_sequence: u64\nresult optional SystemSnapshot\nrecord SystemSnapshot\n"
                               "field sequence: u64\n"))
      << text;
  // The signature itself names just SystemSnapshot. Finding these types in the text shows that the
  // fields of a record are followed to further records and enumerations.
  for (const char* nested : {"record CoreLoad\n", "record AdapterContextSnapshot\n", "enum CoreKind\n",
                             "enum ProvenanceKind\n", "case Unknown\n"}) {
    EXPECT_NE(text.find(nested), std::string::npos) << nested;
  }
  // The second search starts one character after the first match, so it can succeed only on a
  // repeated definition.
  const auto first = text.find("record CoreLoad\n");
  EXPECT_EQ(text.find("record CoreLoad\n", first + 1), std::string::npos);
}

TEST(InterfaceChecksums, FoldIsFnv1a64OfTheText) {
  // The fold combines the four 16-bit groups of the hash by exclusive or: cbf2 ^ 9ce4 ^ 8422 ^
  // 2325 = f011. An empty text leaves the FNV offset basis untouched.
  EXPECT_EQ(fold_checksum(""), 0xf011);  // cbf29ce484222325 folded
  EXPECT_EQ(fold_checksum("a"), 0x19a2);  // af63dc4c8601ec8c folded
}

TEST(InterfaceChecksums, GeneratedConstantsAndExportsFollowTheDerivation) {
  const auto derived = checksums(engine_interface());
  std::size_t count = 0;
// Expanded once for each entry of the generated list. #name yields the key into the derived map
// and ## assembles the name of the exported function, so constant and export are both held against
// the derivation. The count guards against a shortened list: 53 methods and the constructor make
// 54.
#define HALVERN_FFI_TEST_CHECKSUM(kind, name, value)                       \
  EXPECT_EQ(derived.at(#name), value) << #name;                             \
  EXPECT_EQ(halvern_ffi_checksum_##kind##_monitorengine_##name(), value) << #name; \
  ++count;
  HALVERN_FFI_CHECKSUMS(HALVERN_FFI_TEST_CHECKSUM)
#undef HALVERN_FFI_TEST_CHECKSUM
  EXPECT_EQ(count, 54u);
}

TEST(InterfaceChecksums, RenamedParameterChangesThatChecksumAlone) {
  const auto before = engine_interface();
  auto after = before;
  // params[1] is `enabled`, as the signature text in the first test shows. The type stays bool, so
  // the name alone accounts for the new checksum.
  method_named(after, "configure_privileged_helper").params[1].name = "allowed";
  EXPECT_EQ(changed(before, after), std::set<std::string>{"configure_privileged_helper"});

  auto retyped = before;
  method_named(retyped, "resource_holders_by_port_json").params[0].type = "u8";
  EXPECT_EQ(changed(before, retyped), std::set<std::string>{"resource_holders_by_port_json"});

  auto documented = before;
  // The doc text is not part of the signature text, so editing it must leave the whole set of
  // checksums unchanged.
  method_named(documented, "latest_sequence").doc = "another text";
  EXPECT_TRUE(changed(before, documented).empty());
}

TEST(InterfaceChecksums, ChangedRecordOrEnumerationChangesTheMethodsCarryingIt) {
  const auto before = engine_interface();
  // Each edit is applied to a fresh copy of `before`, so the edits of this test do not add up.
  const auto with = [&](auto edit) {
    auto after = before;
    edit(after);
    return changed(before, after);
  };
  // The explicit Record& return type matters: a deduced one would return a copy, and the pushed
  // field would be lost with it.
  const auto record = [](Interface& interface, std::string_view name) -> Record& {
    return *std::ranges::find(interface.records, name, &Record::name);
  };
  EXPECT_EQ(with([&](Interface& i) { record(i, "DiagnosticsQuery").fields.push_back({"extra", "u32"}); }),
            (std::set<std::string>{"export_diagnostics_query_json", "query_diagnostics"}));
  const std::set<std::string> snapshot_methods = {"latest_snapshot", "latest_snapshot_if_newer", "load_history_page",
                                                  "load_history_page_result", "load_history_range"};
  EXPECT_EQ(with([&](Interface& i) { record(i, "CoreLoad").fields.push_back({"extra", "u32"}); }), snapshot_methods);
  // CapabilityKind is reached through the snapshot as well as by set_capability_state, so the
  // expected set is the snapshot methods plus that one.
  auto with_kind = snapshot_methods;
  with_kind.insert("set_capability_state");
  EXPECT_EQ(with([](Interface& i) {
              std::ranges::find(i.enums, "CapabilityKind", &Enumeration::name)->cases.push_back("Extra");
            }),
            with_kind);
}

}  // namespace
}  // namespace halvern_ffi::description
