// The interface description as data: the records, enumerations, constructor and
// methods the exports are built from, the canonical text of each signature, the
// checksums derived from it and the texts of the exported description items.
//
//   const auto interface = halvern_ffi::description::engine_interface();
//   std::uint16_t sum = method_checksum(interface, interface.methods[0]);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_ffi::description {

struct Field {
  std::string name;
  std::string type;  // an interface type name: "u32", "optional string", "SystemSnapshot"
};

struct Record {
  std::string name;
  std::vector<Field> fields;
};

struct Enumeration {
  std::string name;
  std::vector<std::string> cases;
};

struct Method {
  std::string name;
  std::vector<Field> params;
  std::string result;  // "none" for no result
  std::string doc;
};

struct Interface {
  std::string name;
  std::string object;
  Method constructor;
  std::vector<Method> methods;
  std::vector<Record> records;
  std::vector<Enumeration> enums;
};

// The engine interface as the description table and the record declarations give it.
[[nodiscard]] Interface engine_interface();

// The text a checksum covers: interface, object, method, each parameter's name and
// type in order, the result type, then the field list of every record and the case
// list of every enumeration the signature carries, nested ones included, each once in
// the order first reached.
[[nodiscard]] std::string signature_text(const Interface& interface, const Method& method,
                                         bool constructor = false);

// FNV-1a-64 of text, its four 16-bit quarters folded by exclusive or.
[[nodiscard]] std::uint16_t fold_checksum(std::string_view text);

[[nodiscard]] std::uint16_t method_checksum(const Interface& interface, const Method& method);
[[nodiscard]] std::uint16_t constructor_checksum(const Interface& interface);

// One read-only data item: its exported symbol and its NUL-terminated text.
struct MetaItem {
  std::string symbol;
  std::string text;
};

// halvern_ffi_meta_record_<Name>, _enum_<Name>, _object_monitorengine,
// _constructor_monitorengine_new, _method_monitorengine_<name> and _interface.
[[nodiscard]] std::vector<MetaItem> meta_items(const Interface& interface);

}  // namespace halvern_ffi::description
