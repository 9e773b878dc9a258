/*
 * Prints a Json document as text, compact or indented. The public functions set up a TextWriter or
 * accept an existing one, and all of them end in one loop that keeps its own stack of open
 * containers. Scalars are written at once; a container writes its opening bracket and is pushed,
 * then yields one member per round until its closing bracket is due.
 */
#include "halvern/model/json_value.h"

#include <vector>

namespace halvern_model {
namespace {

// Iterative so that a deeply nested document cannot exhaust the stack.
void print(detail::TextWriter& w, const Json& root) {
  // Points into the document, which must therefore stay unchanged while printing. The first flag
  // is still true at the end only if the container was empty.
  struct Frame {
    const Json* container;
    Json::const_iterator it;
    bool first;
  };
  std::vector<Frame> stack;

  auto emit_scalar_or_open = [&](const Json& v) {
    switch (v.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded: w.out += "null"; break;
      case Json::value_t::boolean: w.out += v.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_unsigned: append_u64(w.out, v.get<std::uint64_t>()); break;
      case Json::value_t::number_integer: append_i64(w.out, v.get<std::int64_t>()); break;
      case Json::value_t::number_float: append_f64(w.out, v.get<double>()); break;
      case Json::value_t::string: append_json_string(w.out, v.get_ref<const std::string&>()); break;
      // JSON has no binary type, so bytes become an array of numbers from 0 to 255.
      case Json::value_t::binary: {
        w.open('[');
        bool first = true;
        for (auto byte : v.get_binary()) {
          w.begin_item(first);
          append_u64(w.out, byte);
          first = false;
        }
        w.close(']', !first);
        break;
      }
      case Json::value_t::array:
      case Json::value_t::object:
        w.open(v.is_array() ? '[' : '{');
        stack.push_back({&v, v.cbegin(), true});
        break;
    }
  };

  emit_scalar_or_open(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.it == top.container->cend()) {
      // Copied out before pop_back destroys the frame that top refers to.
      const bool had_items = !top.first;
      const bool is_array = top.container->is_array();
      stack.pop_back();
      w.close(is_array ? ']' : '}', had_items);
      continue;
    }
    w.begin_item(top.first);
    top.first = false;
    // The iterator is copied and advanced before the member is emitted, because a push may move
    // the stack's storage.
    const auto current = top.it;
    ++top.it;
    if (top.container->is_object()) {
      append_json_string(w.out, current.key());
      w.out += w.indented ? ": " : ":";
    }
    emit_scalar_or_open(*current);  // may invalidate top
  }
}

}  // namespace

void detail::write_document(TextWriter& w, const Json& document) { print(w, document); }

void append_printed_json(std::string& out, const Json& document, JsonLayout layout) {
  detail::TextWriter w{out, layout == JsonLayout::Indented};
  print(w, document);
}

std::string print_json(const Json& document, JsonLayout layout) {
  std::string out;
  append_printed_json(out, document, layout);
  return out;
}

}  // namespace halvern_model
