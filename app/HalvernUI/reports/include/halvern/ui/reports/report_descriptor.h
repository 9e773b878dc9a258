// halvern/ui/reports/report_descriptor.h
//
// The descriptor of a report model: one table per model listing its fields in
// declaration order, each with its camelCase name, whether the document must carry it,
// whether it is a map whose keys are data, and how its value type is read and written.
// The one decoder and the one encoder of report_decoding.h walk these tables; nothing
// else about a model is written twice.
//
//   const auto& table = report_codec::modelTable<SampledStackReportModel>();
//   for (const auto& field : table.fields) field.name;   // "threadLabel", "queueLabel", ...
//
// The tables themselves are built in each model family's source file. Value types are
// erased to plain function pointers, so this header stays free of any JSON library and
// of the templates that fill the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace halvern_ui::report_codec {

// What a value is: a text, a flag, a number of one width, or a wrapper around another
// value type (optional, list, map keyed by text), or a model with a table of its own.
enum class ValueKind : std::uint8_t { text, flag, u32, u64, i64, f32, f64, optional, list, map, model };

struct ModelTable;

// How one value type is read and written. The wrapper kinds name the wrapped type in
// inner; a model names its table. The container operations work on an object of the
// described type, passed as an untyped pointer.
struct ValueOps {
  ValueKind kind;
  const ValueOps& (*inner)() = nullptr;    // optional, list, map
  const ModelTable& (*table)() = nullptr;  // model

  // optional: sets a default value and returns it; list: appends a default element and
  // returns it; map: unused.
  void* (*emplace)(void* target) = nullptr;
  // optional: clears it.
  void (*reset)(void* target) = nullptr;
  // optional: its value, or null when it has none.
  const void* (*get)(const void* target) = nullptr;
  // list: its length and its element at an index.
  std::size_t (*size)(const void* target) = nullptr;
  const void* (*at)(const void* target, std::size_t index) = nullptr;
  // map: inserts a default value under key and returns it; null when key is there already.
  void* (*insert)(void* target, std::string_view key) = nullptr;
  // map: calls visit for each entry in key order until it returns false; false then.
  bool (*forEach)(const void* target, void* context,
                  bool (*visit)(void* context, std::string_view key, const void* value)) = nullptr;
};

// One field of a model.
struct FieldEntry {
  std::string_view name;  // camelCase, as the field is matched and written
  bool required;          // a missing or null key fails the document
  bool mapField;          // a map: its keys are data and stay as the document writes them
  const ValueOps& (*ops)();
  void* (*slot)(void* model);
  const void* (*constSlot)(const void* model);
};

struct ModelTable {
  std::string_view name;
  std::span<const FieldEntry> fields;
  std::uint64_t requiredMask;  // bit i set when fields[i] is required
};

// The table of model T; defined for each model in its family's source file.
template <class T>
const ModelTable& modelTable();

}  // namespace halvern_ui::report_codec
