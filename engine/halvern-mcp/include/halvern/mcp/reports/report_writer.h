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
//
// JSON holds no NaN or infinity, and a reader takes null only where a value may be
// absent. So all three entry points write such a value of an optional float as null,
// and of a required float as 0; each 0 written in place of a reading is noted on the
// thread's ReportRepairLog, for the caller to put into its diagnostics:
//
//   ReportRepairLog repairs;
//   auto text = report_json_text(report);
//   if (!repairs.empty()) source.record_diagnostics_event(report_repair_event(repairs));
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"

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

// The required floats the report writers of this thread wrote as 0 while the log lives
// ("ProcessTreeNodeReport.self_cpu_percent"), once per record type and field. Logs
// nest: the innermost one gets the notes. Without one the notes are dropped.
class ReportRepairLog {
 public:
  ReportRepairLog();
  ~ReportRepairLog();
  ReportRepairLog(const ReportRepairLog&) = delete;
  ReportRepairLog& operator=(const ReportRepairLog&) = delete;

  [[nodiscard]] bool empty() const { return fields_.empty(); }
  [[nodiscard]] const std::vector<std::string>& fields() const { return fields_; }

 private:
  friend void note_report_repair(std::string_view record, std::string_view field);
  ReportRepairLog* outer_;
  std::vector<std::string> fields_;
};

// Notes a required float written as 0 on the thread's innermost log.
void note_report_repair(std::string_view record, std::string_view field);

// The warning that a report held values JSON cannot carry: "report-value-repaired", its
// fields one "field" entry each.
[[nodiscard]] halvern_diagnostics::DiagnosticsEvent report_repair_event(const ReportRepairLog& log);

namespace detail {

// Whether value holds a NaN or an infinity anywhere; with Repair, each one is also
// replaced: by none in an optional, by 0 (noted) elsewhere. record and field name the
// place of a float for the note.
template <bool Repair, class T>
bool visit_non_finite(T& value, std::string_view record, std::string_view field) {
  using V = std::remove_const_t<T>;
  using halvern_model::ModelFloat;
  if constexpr (ModelFloat<V>) {
    if (std::isfinite(value)) return false;
    if constexpr (Repair) {
      value = 0;
      note_report_repair(record, field);
    }
    return true;
  } else if constexpr (halvern_model::ModelOptional<V>) {
    if (!value) return false;
    if constexpr (ModelFloat<typename V::value_type>) {
      if (std::isfinite(*value)) return false;
      if constexpr (Repair) value.reset();
      return true;
    } else {
      return visit_non_finite<Repair>(*value, record, field);
    }
  } else if constexpr (halvern_model::ModelList<V>) {
    if constexpr (std::same_as<typename V::value_type, bool>) {
      return false;
    } else {
      bool found = false;
      for (auto& element : value) {
        found = visit_non_finite<Repair>(element, record, field) || found;
        if (!Repair && found) return true;
      }
      return found;
    }
  } else if constexpr (halvern_model::ModelMap<V>) {
    bool found = false;
    for (auto& entry : value) {
      found = visit_non_finite<Repair>(entry.second, record, field) || found;
      if (!Repair && found) return true;
    }
    return found;
  } else if constexpr (halvern_model::ModelRecord<V>) {
    bool found = false;
    halvern_model::detail::for_each_field<V>([&](const auto& f) {
      if (!Repair && found) return;
      found = visit_non_finite<Repair>(value.*(f.member), halvern_model::record_name<V>(), f.name) || found;
    });
    return found;
  } else {
    return false;
  }
}

// record itself when it holds only finite floats, else its repaired copy in `copy`.
template <class R>
const R& finite_report(const R& record, std::optional<R>& copy) {
  if (!visit_non_finite<false>(record, {}, {})) return record;
  visit_non_finite<true>(copy.emplace(record), {}, {});
  return *copy;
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
  std::optional<R> copy;
  std::string out;
  out.reserve(kReportTextCapacity);
  halvern_model::append_json_text(out, detail::finite_report(record, copy), halvern_model::JsonLayout::Compact);
  return out;
}

// Direct writer of a document that is a list of records.
template <DirectWriterRecord R>
[[nodiscard]] std::string report_json_text(const std::vector<R>& records) {
  std::optional<std::vector<R>> copy;
  std::string out;
  out.reserve(kReportTextCapacity);
  halvern_model::append_json_text(out, detail::finite_report(records, copy), halvern_model::JsonLayout::Compact);
  return out;
}

// Value builder: the document, for callers that edit it before printing.
template <ValueBuilderRecord R>
[[nodiscard]] halvern_model::Json report_value(const R& record) {
  std::optional<R> copy;
  return halvern_model::to_json_value(detail::finite_report(record, copy));
}

// Value builder's text: print_json(report_value(r), layout), byte for byte.
template <ValueBuilderRecord R>
[[nodiscard]] std::string report_value_text(
    const R& record, halvern_model::JsonLayout layout = halvern_model::JsonLayout::Compact) {
  std::optional<R> copy;
  return halvern_model::to_json_value_text(detail::finite_report(record, copy), layout);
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
