// Writes the checksum constants of the C header and the exported description items
// from the interface description: halvern_ffi_generate <checksums.h> <meta.cpp>.
// A file whose content would not change is left alone, so nothing rebuilds for it.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "exports_description.h"

namespace {

namespace description = halvern_ffi::description;

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string c_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n\"\n    \"";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string checksums_header(const description::Interface& interface) {
  std::string out =
      "/* Generated from the interface description by halvern_ffi_generate; do not edit. */\n"
      "#ifndef HALVERN_FFI_CHECKSUMS_H\n#define HALVERN_FFI_CHECKSUMS_H\n\n";
  const auto constructor = description::constructor_checksum(interface);
  out += fmt::format("#define HALVERN_FFI_CHECKSUM_CONSTRUCTOR_MONITORENGINE_NEW 0x{:04x}u\n", constructor);
  for (const auto& method : interface.methods) {
    out += fmt::format("#define HALVERN_FFI_CHECKSUM_METHOD_MONITORENGINE_{} 0x{:04x}u\n", upper(method.name),
                       description::method_checksum(interface, method));
  }
  out += "\n/* X(kind, name, value) for every checksum function. */\n#define HALVERN_FFI_CHECKSUMS(X) \\\n";
  out += fmt::format("  X(constructor, new, 0x{:04x}u)", constructor);
  for (const auto& method : interface.methods) {
    out += fmt::format(" \\\n  X(method, {}, 0x{:04x}u)", method.name, description::method_checksum(interface, method));
  }
  out += "\n\n#endif /* HALVERN_FFI_CHECKSUMS_H */\n";
  return out;
}

std::string meta_source(const description::Interface& interface) {
  std::string out =
      "// Generated from the interface description by halvern_ffi_generate; do not edit.\n"
      "#define HALVERN_FFI_META_ITEM extern \"C\" __attribute__((visibility(\"default\"))) const char\n\n";
  for (const auto& item : description::meta_items(interface)) {
    out += fmt::format("HALVERN_FFI_META_ITEM {}[];\nconst char {}[] =\n    {};\n\n", item.symbol, item.symbol,
                       c_literal(item.text));
  }
  return out;
}

bool write_if_changed(const char* path, const std::string& content) {
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream current;
    current << in.rdbuf();
    if (in && current.str() == content) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: halvern_ffi_generate <checksums.h> <meta.cpp>\n");
    return 64;
  }
  const auto interface = description::engine_interface();
  if (!write_if_changed(argv[1], checksums_header(interface)) || !write_if_changed(argv[2], meta_source(interface))) {
    std::fprintf(stderr, "halvern_ffi_generate: cannot write the generated files\n");
    return 1;
  }
  return 0;
}
