// halvern/ffi/conversion.h
//
// The engine object's conversions between the interface records and the engine's own
// values. Most records cross unchanged (the codec walks the model's records); these
// are the ones that differ in shape. Pure functions: no locks, no failures.
//
//   engine.query_diagnostics(to_engine_query(query));
//   return page_load_result(engine.try_load_history_page(...));
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "halvern/core/engine/engine.h"
#include "halvern/ffi/records.h"

namespace halvern_ffi {

// The limit widens to the store's 64-bit count; everything else is carried as it is.
[[nodiscard]] halvern_diagnostics::DiagnosticsQuery to_engine_query(DiagnosticsQuery query);

// The store's summary without its two file modification times. A capture time before
// the epoch, which the unsigned interface cannot carry, becomes 0.
[[nodiscard]] HistoryRangeSummary to_interface_summary(const halvern_persistence::HistoryRangeSummary& summary);

// The full figures record with the time and the interface figures carried and every
// engine-side figure zero; the engine copies only the carried ones.
[[nodiscard]] halvern_model::RuntimeLagMetrics to_engine_lag_metrics(const UiLagMetrics& metrics);

[[nodiscard]] halvern_core::engine::RuntimeCollectionSettingsInput to_engine_settings(
    const RuntimeCollectionSettingsInput& settings);

// Exactly one side filled: the value, or the error text.
[[nodiscard]] JsonQueryResult json_query_result(std::expected<std::string, std::string> outcome);
[[nodiscard]] HistoryRangeSummaryResult summary_result(
    std::expected<halvern_persistence::HistoryRangeSummary, std::string> outcome);
[[nodiscard]] HistoryPageLoadResult page_load_result(
    std::expected<std::vector<halvern_model::SystemSnapshot>, std::string> outcome);

}  // namespace halvern_ffi
