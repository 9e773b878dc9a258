// halvern/ffi/interface_types.h
//
// The C++ type behind each type token of the interface description, for the exports
// and for the application's bindings.
//
//   using Settings = HALVERN_FFI_CXX_RuntimeCollectionSettingsInput;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ffi/records.h"

// Maps each type token of the interface to a C++ type at preprocessing time, so a token appended
// to HALVERN_FFI_CXX_ names the type to use. Containers are flattened into the token because a
// macro name cannot hold angle brackets: sequence_of_string becomes std::vector<std::string>.
// Interface types are spelled from the global namespace with a leading ::, so an expansion means
// the same type inside whichever namespace uses it. The records come in through records.h, and a
// new token needs its type reachable from there.
#define HALVERN_FFI_CXX_void void
#define HALVERN_FFI_CXX_u8 std::uint8_t
#define HALVERN_FFI_CXX_u32 std::uint32_t
#define HALVERN_FFI_CXX_u64 std::uint64_t
#define HALVERN_FFI_CXX_f32 float
#define HALVERN_FFI_CXX_boolean bool
#define HALVERN_FFI_CXX_string std::string
#define HALVERN_FFI_CXX_optional_string std::optional<std::string>
#define HALVERN_FFI_CXX_optional_u64 std::optional<std::uint64_t>
#define HALVERN_FFI_CXX_sequence_of_string std::vector<std::string>
#define HALVERN_FFI_CXX_RuntimeCollectionSettingsInput ::halvern_ffi::RuntimeCollectionSettingsInput
#define HALVERN_FFI_CXX_DiagnosticsQuery ::halvern_ffi::DiagnosticsQuery
#define HALVERN_FFI_CXX_DiagnosticsEvent ::halvern_diagnostics::DiagnosticsEvent
#define HALVERN_FFI_CXX_FrontmostAppState ::halvern_model::FrontmostAppState
#define HALVERN_FFI_CXX_UiLagMetrics ::halvern_ffi::UiLagMetrics
#define HALVERN_FFI_CXX_CapabilityKind ::halvern_model::CapabilityKind
#define HALVERN_FFI_CXX_CapabilityState ::halvern_model::CapabilityState
#define HALVERN_FFI_CXX_DiagnosticsOverview ::halvern_diagnostics::DiagnosticsOverview
#define HALVERN_FFI_CXX_JsonQueryResult ::halvern_ffi::JsonQueryResult
// An empty optional carries no reason for a failure; HistoryRangeSummaryResult is the form that
// can also bring the error text.
#define HALVERN_FFI_CXX_optional_HistoryRangeSummary std::optional<::halvern_ffi::HistoryRangeSummary>
#define HALVERN_FFI_CXX_HistoryRangeSummaryResult ::halvern_ffi::HistoryRangeSummaryResult
#define HALVERN_FFI_CXX_sequence_of_DiagnosticsEvent std::vector<::halvern_diagnostics::DiagnosticsEvent>
#define HALVERN_FFI_CXX_RuntimeLagMetrics ::halvern_model::RuntimeLagMetrics
#define HALVERN_FFI_CXX_SystemSnapshot ::halvern_model::SystemSnapshot
// Empty means no newer snapshot: with last_sequence 41, a latest sequence of 41 gives nothing and
// 42 gives the snapshot.
#define HALVERN_FFI_CXX_optional_SystemSnapshot std::optional<::halvern_model::SystemSnapshot>
#define HALVERN_FFI_CXX_sequence_of_SystemSnapshot std::vector<::halvern_model::SystemSnapshot>
#define HALVERN_FFI_CXX_HistoryPageLoadResult ::halvern_ffi::HistoryPageLoadResult
#define HALVERN_FFI_CXX_optional_HistoryMaintenanceReport \
  std::optional<::halvern_persistence::HistoryMaintenanceReport>
