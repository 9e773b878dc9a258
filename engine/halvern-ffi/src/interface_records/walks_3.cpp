// The interface walks of records that cross the engine interface, compiled once and
// spread over a few units so that none of them compiles slowly.
#include "halvern/ffi/records.h"

HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::TarnelSessionSummary);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_diagnostics::DiagnosticsEvent);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_diagnostics::DiagnosticsField);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_ffi::DiagnosticsQuery);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_diagnostics::DiagnosticsOverview);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_ffi::HistoryRangeSummary);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_ffi::HistoryRangeSummaryResult);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_ffi::HistoryPageLoadResult);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_persistence::HistoryMaintenanceReport);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::RuntimeLagMetrics);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_ffi::UiLagMetrics);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_ffi::RuntimeCollectionSettingsInput);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::FrontmostAppState);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_ffi::JsonQueryResult);
