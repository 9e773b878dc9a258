// halvern/ui/reports/report_decoding.h
//
// How an on-demand analysis's answer becomes what a view shows: the decoded report
// model, or nothing, and the error text. A document is decoded strictly, so a view
// shows a whole report or none, never a half-read one.
//
//   auto tree = decodeJsonQueryResult<EntityProcessTreeReportModel>(result);
//   auto error = jsonQueryErrorMessage(result, kProcessTreeFallback);
//
// The engine writes snake_case keys; each key of an object that decodes into a model is
// converted to camelCase (convertFromSnakeCase) and matched to the model's field of that
// name. Keys of a map-valued field are data and stay as written. The rules:
//   - keys the model does not name are ignored; null in an optional field is absent;
//   - a required key that is missing or null fails the document, and so does a value of
//     the wrong JSON type, in optional fields too;
//   - an integer field takes only a number written without fraction or exponent that
//     fits its width and signedness; a 32-bit float field refuses a value beyond the
//     float range; a floating-point field refuses a number beyond its range;
//   - two keys of one object that convert to the same name fail the document;
//   - one bad element fails the document at any depth;
//   - invalid UTF-8, a parse error, text after the value, or nesting deeper than
//     kMaxReportNesting containers fail the document.
// decodeReportJsonWithCause says which rule failed, in words, for diagnostics.
// A model whose document is a JSON array (the anomaly explanations) is decoded as a
// std::vector of the element model; [] is an empty list.
//
// decodeReportJson and encodeReport exist for every report model and the anomaly list;
// each is compiled once, in its model family's source file.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvern_ffi {
struct JsonQueryResult;
}

namespace halvern_ui {

// Containers (objects and arrays) a report document may nest. The reader itself keeps
// its open containers on the heap; the bound is for the recursive models, which are
// destroyed, compared and written with recursion as deep as the document. A process
// tree takes two containers a level (a node and its children), so this admits trees
// 8 191 processes deep, far beyond any real parent chain; deeper documents fail with
// kReportNestingCause.
inline constexpr std::size_t kMaxReportNesting = 16384;
inline constexpr std::string_view kReportNestingCause = "the document nests more than 16384 objects and arrays";

// Rules 1-4 of the key conversion: an empty key or one of underscores only stays;
// leading and trailing underscores stay in place; an inner part without underscores
// stays; otherwise its underscores go and each word after one starts upper-case (a run
// of underscores counts as one). "a__b" gives "aB", "_x_y" gives "_xY", "entityId"
// stays. Only ASCII letters change case.
[[nodiscard]] std::string convertFromSnakeCase(std::string_view key);

// The report model T of a JSON document, or nothing when the document fails any rule.
// The cause is dropped.
template <class T>
[[nodiscard]] std::optional<T> decodeReportJson(std::string_view json);

// The same decoding, or the first rule the document breaks, in words ("`pid`: a number
// beyond the field's range", "missing field `safety_notes`", the parser's message).
template <class T>
[[nodiscard]] std::expected<T, std::string> decodeReportJsonWithCause(std::string_view json);

// The document written back: every field under its camelCase name in table order, an
// absent optional left out, map keys as they are. Nothing for a value that JSON cannot
// hold (a non-finite float, a text that is not UTF-8).
template <class T>
[[nodiscard]] std::optional<std::string> encodeReport(const T& value);

namespace detail {
[[nodiscard]] std::optional<std::string> errorMessageOf(const std::optional<std::string>& json,
                                                        const std::optional<std::string>& errorMessage,
                                                        std::optional<std::string_view> fallback);
[[nodiscard]] std::optional<std::string> variantErrorMessageOf(const std::optional<std::string>& errorMessage,
                                                               bool modelDecoded,
                                                               std::optional<std::string_view> fallback);
}  // namespace detail

// The functions over a JsonQueryResult are templates over exactly that type, so the
// engine's records are read where a result is at hand, not compiled into this library.
template <class Result>
concept JsonQueryResultType = std::same_as<Result, halvern_ffi::JsonQueryResult>;

// The decoded report of a result; nothing without a JSON text or when it fails to decode.
template <class T, JsonQueryResultType Result>
[[nodiscard]] std::optional<T> decodeJsonQueryResult(const Result& result) {
  if (!result.json) return std::nullopt;
  return decodeReportJson<T>(*result.json);
}

// The decoded report of a result, or why there is none: no JSON text, or the cause the
// decoder gives.
inline constexpr std::string_view kNoReportCause = "the engine sent no report";
template <class T, JsonQueryResultType Result>
[[nodiscard]] std::expected<T, std::string> decodeJsonQueryResultWithCause(const Result& result) {
  if (!result.json) return std::unexpected(std::string(kNoReportCause));
  return decodeReportJsonWithCause<T>(*result.json);
}

// The error text a view shows: the engine's error text when it is not empty; else none
// when the result has a non-empty JSON text; else fallback (which may be none). It does
// not look at whether the text decodes: readJsonQueryResult does.
template <JsonQueryResultType Result>
[[nodiscard]] std::optional<std::string> jsonQueryErrorMessage(const Result& result,
                                                               std::optional<std::string_view> fallback) {
  return detail::errorMessageOf(result.json, result.error_message, fallback);
}

// The error text of a document that came but does not decode: the analysis's fallback,
// then the decoder's cause, so a view says that the answer was unreadable instead of
// showing nothing.
[[nodiscard]] std::string unreadableReportMessage(std::string_view fallback, std::string_view cause);

// A result read once into its report and the error text a view shows.
template <class T>
struct ReadReport {
  std::optional<T> report;
  std::optional<std::string> error;
};

// The report of a result and its error text: the engine's error text when it is not
// empty; else, for a non-empty document that does not decode, unreadableReportMessage;
// else, with no document, fallback. A decoded report has no error unless the engine gave
// one.
template <class T, JsonQueryResultType Result>
[[nodiscard]] ReadReport<T> readJsonQueryResult(const Result& result, std::string_view fallback) {
  ReadReport<T> out;
  out.error = jsonQueryErrorMessage(result, fallback);
  if (!result.json) return out;
  auto decoded = decodeReportJsonWithCause<T>(*result.json);
  if (decoded) {
    out.report = std::move(*decoded);
  } else if (!out.error) {
    out.error = unreadableReportMessage(fallback, decoded.error());
  }
  return out;
}

// The rule of the resource-holder lookup and the persistence scan: no error text when a
// model was decoded; otherwise the engine's error text whenever it is present (even
// empty), else fallback. A document that does not decode thus shows the fallback.
template <JsonQueryResultType Result>
[[nodiscard]] std::optional<std::string> jsonQueryVariantErrorMessage(const Result& result, bool modelDecoded,
                                                                      std::optional<std::string_view> fallback) {
  return detail::variantErrorMessageOf(result.error_message, modelDecoded, fallback);
}

// The fixed texts shown for an answer that carries neither a document nor an error.
inline constexpr std::string_view kProcessTreeFallback =
    "Process-tree analysis is unavailable for this entity.";
inline constexpr std::string_view kAnomalyExplanationFallback =
    "Anomaly explanation is unavailable for this entity.";
inline constexpr std::string_view kMemoryBreakdownFallback = "Memory breakdown could not be collected.";
inline constexpr std::string_view kProfileFallback = "Sampled profile could not be collected.";
inline constexpr std::string_view kWakeupAttributionFallback = "Wakeup attribution could not be collected.";
inline constexpr std::string_view kSelfMemoryAttributionFallback =
    "Self memory attribution could not be collected.";
inline constexpr std::string_view kProcessInspectionFallback = "Process inspection could not be collected.";
inline constexpr std::string_view kOpenResourcesFallback = "Open files and sockets could not be collected.";
inline constexpr std::string_view kProcessSampleFallback = "Process sample could not be collected.";
// With jsonQueryVariantErrorMessage.
inline constexpr std::string_view kResourceHoldersFallback = "Could not look up resource holders.";
inline constexpr std::string_view kEntityFilterFallback = "Filter could not be evaluated.";
// How the engine begins its answer to an expression it cannot read.
inline constexpr std::string_view kEntityFilterInvalidPrefix = "Invalid filter expression: ";
// With jsonQueryVariantErrorMessage.
inline constexpr std::string_view kPersistenceScanFallback = "Persistence scan could not be collected.";
// Only while at least two persisted snapshots are loaded; otherwise the diff has none.
inline constexpr std::string_view kSnapshotDiffFallback = "Persisted diff analysis could not be prepared.";

}  // namespace halvern_ui
