/*
 * Builds the interface description from the method table and the type lists, then derives
 * signature texts, checksums and description items from it. engine_interface fills an Interface
 * value; the other functions read only what they are passed and share no state. Types are linked
 * by name alone: describe_carried looks up a field's or parameter's type among the records and
 * enumerations, so the spellings must match exactly. Parameter, field and case order is part of
 * the signature text, so changing it changes the text that is hashed.
 */
#include "exports_description.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <type_traits>

#include "halvern/ffi/codec.h"
#include "halvern/ffi/interface_description.h"
#include "halvern/ffi/interface_types.h"
#include "halvern/ffi/records.h"

namespace halvern_ffi::description {

namespace {

// The void case is split off at compile time, so interface_type_name is not instantiated for void.
template <class T>
std::string result_name() {
  if constexpr (std::is_void_v<T>) {
    return "none";
  } else {
    return interface_type_name<T>();
  }
}

// The unnamed TypeList argument only lets the compiler deduce T. The fold over the comma operator
// runs left to right, so records are appended in list order.
template <class... T>
void add_records(TypeList<T...>, std::vector<Record>& out) {
  const auto add = [&]<class R>() {
    Record record{std::string(halvern_model::record_name<R>()), {}};
    halvern_model::detail::for_each_field<R>([&](const auto& field) {
      using M = typename std::remove_cvref_t<decltype(field)>::member_type;
      record.fields.push_back({std::string(field.name), interface_type_name<M>()});
    });
    out.push_back(std::move(record));
  };
  (add.template operator()<T>(), ...);
}

// Works like add_records, with the cases in the order enum_variants yields them.
template <class... E>
void add_enums(TypeList<E...>, std::vector<Enumeration>& out) {
  const auto add = [&]<class T>() {
    Enumeration enumeration{std::string(enum_type_name<T>()), {}};
    for (const auto& variant : halvern_model::enum_variants<T>()) {
      enumeration.cases.emplace_back(variant.variant_name);
    }
    out.push_back(std::move(enumeration));
  };
  (add.template operator()<E>(), ...);
}

// "sequence of optional X" is made of X.
std::string_view base_type(std::string_view type) {
  // Repeats until a whole pass strips nothing, because the prefixes can nest in either order. For
  // "sequence of optional X" the first pass leaves "optional X", the second "X", and the third
  // ends the loop.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view prefix : {"optional ", "sequence of "}) {
      if (type.starts_with(prefix)) {
        type.remove_prefix(prefix.size());
        stripped = true;
      }
    }
  }
  return type;
}

// Appends the named type and then, depth first, the types its fields use. A name found in neither
// list, such as u32 or none, adds nothing.
void describe_carried(const Interface& interface, std::string_view type, std::set<std::string>& seen,
                      std::string& out) {
  const std::string name(base_type(type));
  // Marked as seen before its fields are followed, so a record that reaches itself again ends the
  // recursion here.
  if (!seen.insert(name).second) return;
  const auto record = std::ranges::find(interface.records, name, &Record::name);
  if (record != interface.records.end()) {
    out += fmt::format("record {}\n", name);
    for (const auto& field : record->fields) out += fmt::format("field {}: {}\n", field.name, field.type);
    // A second loop, so that a record's field lines stay together and nested types come after
    // them.
    for (const auto& field : record->fields) describe_carried(interface, field.type, seen, out);
    return;
  }
  const auto enumeration = std::ranges::find(interface.enums, name, &Enumeration::name);
  if (enumeration != interface.enums.end()) {
    out += fmt::format("enum {}\n", name);
    for (const auto& c : enumeration->cases) out += fmt::format("case {}\n", c);
  }
}

// Lowers ASCII letters only, whatever the locale, and inserts no separators: SystemSnapshot
// becomes systemsnapshot.
std::string c_symbol_part(std::string_view name) {
  std::string out(name);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

// For the constructor this gives "constructor halvern_ffi.MonitorEngine.new() -> MonitorEngine"
// and then the doc text. signature_text leaves the doc out, so rewording it alters the description
// item but no checksum.
std::string method_meta(const Interface& interface, const Method& method, std::string_view kind) {
  std::string out = fmt::format("{} {}.{}.{}(", kind, interface.name, interface.object, method.name);
  for (std::size_t i = 0; i < method.params.size(); ++i) {
    out += fmt::format("{}{}: {}", i ? ", " : "", method.params[i].name, method.params[i].type);
  }
  out += fmt::format(") -> {}\n{}\n", method.result, method.doc);
  return out;
}

}  // namespace

Interface engine_interface() {
  Interface interface;
  interface.name = "halvern_ffi";
  interface.object = "MonitorEngine";
  interface.constructor = Method{"new", {}, "MonitorEngine", HALVERN_FFI_CONSTRUCTOR_DOC};
// Each parameter ends in a comma, which a braced list allows after its last element. The
// HALVERN_FFI_CXX_ names are the ones the exports use, so both take their types from one place.
#define HALVERN_FFI_DESCRIBE_PARAM(name, type) \
  Field{#name, interface_type_name<HALVERN_FFI_CXX_##type>()},
#define HALVERN_FFI_DESCRIBE_METHOD(name, result, count, params, doc)                          \
  interface.methods.push_back(Method{#name, {HALVERN_FFI_EACH(HALVERN_FFI_DESCRIBE_PARAM, count, params)}, \
                                     result_name<HALVERN_FFI_CXX_##result>(), doc});
  HALVERN_FFI_METHODS(HALVERN_FFI_DESCRIBE_METHOD)
#undef HALVERN_FFI_DESCRIBE_METHOD
#undef HALVERN_FFI_DESCRIBE_PARAM
  add_records(SnapshotRecords{}, interface.records);
  // The order of these calls shapes the list of description items but not the checksums, since
  // describe_carried finds records by name.
  add_records(ServiceRecords{}, interface.records);
  add_enums(InterfaceEnums{}, interface.enums);
  return interface;
}

std::string signature_text(const Interface& interface, const Method& method, bool constructor) {
  std::string out = fmt::format("interface {}\nobject {}\n{} {}\n", interface.name, interface.object,
                                constructor ? "constructor" : "method", method.name);
  for (const auto& param : method.params) out += fmt::format("param {}: {}\n", param.name, param.type);
  out += fmt::format("result {}\n", method.result);
  // One set serves the parameters and the result, so a record used by both is written once, at its
  // first use.
  std::set<std::string> seen;
  for (const auto& param : method.params) describe_carried(interface, param.type, seen, out);
  describe_carried(interface, method.result, seen, out);
  return out;
}

std::uint16_t fold_checksum(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    // The cast stops a negative char from being sign-extended: byte 0xC3 would otherwise also flip
    // the upper 56 bits and make the hash depend on whether char is signed.
    hash ^= static_cast<std::uint8_t>(c);
    // Unsigned multiplication wraps modulo 2^64, which the hash relies on.
    hash *= 0x100000001b3ull;
  }
  // Each shift brings a higher quarter down to the low 16 bits, and the cast keeps only those.
  // Empty text leaves the start value, whose quarters cbf2, 9ce4, 8422 and 2325 fold to f011.
  return static_cast<std::uint16_t>(hash ^ (hash >> 16) ^ (hash >> 32) ^ (hash >> 48));
}

std::uint16_t method_checksum(const Interface& interface, const Method& method) {
  return fold_checksum(signature_text(interface, method));
}

std::uint16_t constructor_checksum(const Interface& interface) {
  // The true flag puts the word constructor in the text in place of method.
  return fold_checksum(signature_text(interface, interface.constructor, true));
}

// Symbols use lowered type names, so two records, or two enumerations, whose names differ only in
// case would collide.
std::vector<MetaItem> meta_items(const Interface& interface) {
  std::vector<MetaItem> items;
  for (const auto& record : interface.records) {
    std::string text = fmt::format("record {}\n", record.name);
    for (const auto& field : record.fields) text += fmt::format("{}: {}\n", field.name, field.type);
    items.push_back({"halvern_ffi_meta_record_" + c_symbol_part(record.name), std::move(text)});
  }
  for (const auto& enumeration : interface.enums) {
    std::string text = fmt::format("enum {}\n", enumeration.name);
    for (const auto& c : enumeration.cases) text += c + "\n";
    items.push_back({"halvern_ffi_meta_enum_" + c_symbol_part(enumeration.name), std::move(text)});
  }
  const std::string object = c_symbol_part(interface.object);
  items.push_back({"halvern_ffi_meta_object_" + object,
                   fmt::format("object {}.{}\nconstructor new\nmethods {}\n", interface.name, interface.object,
                               interface.methods.size())});
  items.push_back({"halvern_ffi_meta_constructor_" + object + "_new",
                   method_meta(interface, interface.constructor, "constructor")});
  for (const auto& method : interface.methods) {
    // The method name goes in unchanged, since the table already uses it as a C++ identifier.
    items.push_back({"halvern_ffi_meta_method_" + object + "_" + method.name, method_meta(interface, method, "method")});
  }
  // The object count is fixed at 1 because an Interface holds a single object name.
  items.push_back({"halvern_ffi_meta_interface",
                   fmt::format("interface {}\ncontract {}\nobjects 1\nrecords {}\nenums {}\n", interface.name,
                               HALVERN_FFI_CONTRACT_VERSION, interface.records.size(), interface.enums.size())});
  return items;
}

}  // namespace halvern_ffi::description
