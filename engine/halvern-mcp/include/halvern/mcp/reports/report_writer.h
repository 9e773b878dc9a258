// halvern/mcp/reports/report_writer.h
//
// The two ways a report record becomes JSON, and which of them each record has.
//
//   direct writer   report_json_text(r)   compact text, keys in declaration order,
//                                         f32 at 32-bit width (the engine's _json methods)
//   value builder   report_value(r)       a document, keys in byte order, f32 widened
//                   report_value_text(r)  that document's text, written without it
//                                         (MCP tool results)
//
// A record declares its writer set next to its HALVERN_RECORD:
//
//   HALVERN_REPORT_WRITERS(HostAlert, ValueOnly);
//
// Records without a declaration (the model's records, diagnostics events) have both.
// The entry points accept a record only when it and every record nested in it have the
// writer asked for, so a value-only record cannot reach the direct writer.
#pragma once

#include <string>

#include "halvern/model/json_text.h"
#include "halvern/model/json_value.h"
#include "halvern/model/json_value_text.h"
#include "halvern/model/record.h"

namespace halvern_mcp {

enum class ReportWriters { Both, ValueOnly, DirectOnly };

template <class R>
constexpr ReportWriters report_writers() {
  if constexpr (requires { halvern_report_writers(static_cast<const R*>(nullptr)); }) {
    return halvern_report_writers(static_cast<const R*>(nullptr));
  } else {
    return ReportWriters::Both;
  }
}

namespace detail {

// Whether T, and every record nested in it, lacks the writer that Excluded names.
template <ReportWriters Excluded, class T, class... Seen>
constexpr bool nests_only_writers_without() {
  using halvern_model::ModelList;
  using halvern_model::ModelMap;
  using halvern_model::ModelOptional;
  using halvern_model::ModelRecord;
  if constexpr ((std::same_as<T, Seen> || ...)) {
    return true;
  } else if constexpr (ModelOptional<T> || ModelList<T>) {
    return nests_only_writers_without<Excluded, typename T::value_type, Seen...>();
  } else if constexpr (ModelMap<T>) {
    return nests_only_writers_without<Excluded, typename T::mapped_type, Seen...>();
  } else if constexpr (ModelRecord<T>) {
    if constexpr (report_writers<T>() == Excluded) {
      return false;
    } else {
      using Fields = std::remove_cvref_t<decltype(halvern_model::record_fields<T>())>;
      return []<class... F>(std::type_identity<std::tuple<F...>>) {
        return (nests_only_writers_without<Excluded, typename F::member_type, T, Seen...>() &&
                ...);
      }(std::type_identity<Fields>{});
    }
  } else {
    return true;
  }
}

}  // namespace detail

template <class R>
concept DirectWriterRecord =
    halvern_model::ModelRecord<R> &&
    detail::nests_only_writers_without<ReportWriters::ValueOnly, R>();

template <class R>
concept ValueBuilderRecord =
    halvern_model::ModelRecord<R> &&
    detail::nests_only_writers_without<ReportWriters::DirectOnly, R>();

// The capacity an engine JSON method's buffer starts with.
inline constexpr std::size_t kReportTextCapacity = 128;

// Direct writer: compact text in declaration order. No record here can fail to write.
template <DirectWriterRecord R>
[[nodiscard]] std::string report_json_text(const R& record) {
  std::string out;
  out.reserve(kReportTextCapacity);
  halvern_model::append_json_text(out, record, halvern_model::JsonLayout::Compact);
  return out;
}

// Value builder: the document, for callers that edit it before printing.
template <ValueBuilderRecord R>
[[nodiscard]] halvern_model::Json report_value(const R& record) {
  return halvern_model::to_json_value(record);
}

// Value builder's text: print_json(report_value(r), layout), byte for byte.
template <ValueBuilderRecord R>
[[nodiscard]] std::string report_value_text(
    const R& record, halvern_model::JsonLayout layout = halvern_model::JsonLayout::Compact) {
  return halvern_model::to_json_value_text(record, layout);
}

}  // namespace halvern_mcp

// Declares the writer set of report record Type (Both, ValueOnly or DirectOnly), in the
// record's namespace.
#define HALVERN_REPORT_WRITERS(Type, Set)                                              \
  [[maybe_unused]] constexpr ::halvern_mcp::ReportWriters halvern_report_writers(     \
      const Type*) {                                                                   \
    return ::halvern_mcp::ReportWriters::Set;                                          \
  }                                                                                    \
  static_assert(true)
