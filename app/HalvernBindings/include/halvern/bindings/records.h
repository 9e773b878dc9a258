// halvern/bindings/records.h
//
// The interface records and enumerations as the application names them. They are the
// engine's own declarations (model, diagnostics, history store and the interface-only
// records of the codec), so one field list drives both sides of the interface: members
// in wire order with snake_case names, enumerators as the model spells them, and
// aggregate initialisation as the memberwise constructor.
//
//   halvern_bindings::CoreLoad load{.index = 3, .percent = 12.5f,
//                                   .kind = halvern_bindings::CoreKind::Performance};
//   std::string_view text = halvern_bindings::caseName(load.kind);  // "performance"
//
// Decoding goes through EngineValueConverter (engine_value_converter.h); comparing and
// hashing through interfaceEqual and interfaceHash (interface_equality.h). The defaulted
// operator== of the records compares texts bytewise and stays the engine's.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "halvern/ffi/records.h"

namespace halvern_bindings {

// Snapshot and host records.
using SystemSnapshot = halvern_model::SystemSnapshot;
using HostSnapshot = halvern_model::HostSnapshot;
using HostTrend = halvern_model::HostTrend;
using CoreLoad = halvern_model::CoreLoad;
using FanReading = halvern_model::FanReading;
using TemperatureReading = halvern_model::TemperatureReading;
using PowerReading = halvern_model::PowerReading;
using NetworkInterfaceSnapshot = halvern_model::NetworkInterfaceSnapshot;
using BluetoothDeviceBattery = halvern_model::BluetoothDeviceBattery;
using BatteryHealthSnapshot = halvern_model::BatteryHealthSnapshot;
using BootSessionSnapshot = halvern_model::BootSessionSnapshot;
using RebootCauseSnapshot = halvern_model::RebootCauseSnapshot;
using DiskHealthSnapshot = halvern_model::DiskHealthSnapshot;

// Entity records.
using EntitySnapshot = halvern_model::EntitySnapshot;
using AggregateMetrics = halvern_model::AggregateMetrics;
using MetricTrend = halvern_model::MetricTrend;
using ComponentSnapshot = halvern_model::ComponentSnapshot;
using AdapterContextSnapshot = halvern_model::AdapterContextSnapshot;
using ProvenanceSnapshot = halvern_model::ProvenanceSnapshot;
using SessionMarker = halvern_model::SessionMarker;
using NetworkConnection = halvern_model::NetworkConnection;
using BinaryReputation = halvern_model::BinaryReputation;

// Friction, timeline, agent, capability and forecast records.
using FrictionBreakdown = halvern_model::FrictionBreakdown;
using FrictionContributor = halvern_model::FrictionContributor;
using Recommendation = halvern_model::Recommendation;
using AgentCostSummary = halvern_model::AgentCostSummary;
using TimelineEvent = halvern_model::TimelineEvent;
using CapabilitySnapshot = halvern_model::CapabilitySnapshot;
using AiRepoSummary = halvern_model::AiRepoSummary;
using TarnelSessionSummary = halvern_model::TarnelSessionSummary;
using ThermalForecast = halvern_model::ThermalForecast;

// Diagnostics, history and runtime records.
using DiagnosticsEvent = halvern_diagnostics::DiagnosticsEvent;
using DiagnosticsField = halvern_diagnostics::DiagnosticsField;
using DiagnosticsOverview = halvern_diagnostics::DiagnosticsOverview;
using DiagnosticsQuery = halvern_ffi::DiagnosticsQuery;
using FrontmostAppState = halvern_model::FrontmostAppState;
using HistoryMaintenanceReport = halvern_persistence::HistoryMaintenanceReport;
using HistoryPageLoadResult = halvern_ffi::HistoryPageLoadResult;
using HistoryRangeSummary = halvern_ffi::HistoryRangeSummary;
using HistoryRangeSummaryResult = halvern_ffi::HistoryRangeSummaryResult;
using JsonQueryResult = halvern_ffi::JsonQueryResult;
using RuntimeCollectionSettingsInput = halvern_ffi::RuntimeCollectionSettingsInput;
using RuntimeLagMetrics = halvern_model::RuntimeLagMetrics;
using UiLagMetrics = halvern_ffi::UiLagMetrics;

// The enumerations.
using AdapterContextKind = halvern_model::AdapterContextKind;
using AttributionConfidence = halvern_model::AttributionConfidence;
using BatteryCondition = halvern_model::BatteryCondition;
using BluetoothDeviceType = halvern_model::BluetoothDeviceType;
using CapabilityHealth = halvern_model::CapabilityHealth;
using CapabilityKind = halvern_model::CapabilityKind;
using CapabilityState = halvern_model::CapabilityState;
using ComponentKind = halvern_model::ComponentKind;
using CoreKind = halvern_model::CoreKind;
using DiagnosticsLevel = halvern_diagnostics::DiagnosticsLevel;
using DiagnosticsSubsystem = halvern_diagnostics::DiagnosticsSubsystem;
using DiskHealthStatus = halvern_model::DiskHealthStatus;
using EntityKind = halvern_model::EntityKind;
using PowerUnit = halvern_model::PowerUnit;
using ProvenanceKind = halvern_model::ProvenanceKind;
using RecommendationSeverity = halvern_model::RecommendationSeverity;
using ReputationVerdict = halvern_model::ReputationVerdict;
using SessionMarkerKind = halvern_model::SessionMarkerKind;
using ThermalState = halvern_model::ThermalState;
using TimelineCategory = halvern_model::TimelineCategory;
using TimelineSeverity = halvern_model::TimelineSeverity;

// The lists that name every record and enumeration above.
using halvern_ffi::InterfaceEnums;
using halvern_ffi::ServiceRecords;
using halvern_ffi::SnapshotRecords;
using halvern_ffi::TypeList;

namespace detail {

// Every case name of E, each the variant name with its first letter lower-cased, packed
// into one constant array at compile time.
template <halvern_model::ModelEnum E>
struct CaseNames {
  static constexpr auto variants = halvern_model::enum_variants<E>();
  static constexpr std::size_t count = variants.size();

  static constexpr std::array<std::size_t, count + 1> starts = [] {
    std::array<std::size_t, count + 1> out{};
    for (std::size_t i = 0; i < count; ++i) out[i + 1] = out[i] + variants[i].variant_name.size();
    return out;
  }();

  static constexpr std::array<char, starts[count]> text = [] {
    std::array<char, starts[count]> out{};
    std::size_t at = 0;
    for (const auto& variant : variants) {
      for (std::size_t i = 0; i < variant.variant_name.size(); ++i) {
        char c = variant.variant_name[i];
        if (i == 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out[at++] = c;
      }
    }
    return out;
  }();
};

}  // namespace detail

// The case's text form, as views print it: "serviceBattery", "adapterTarnel",
// "tarnelSession", "aiAgent". Empty for a value that names no case.
template <halvern_model::ModelEnum E>
[[nodiscard]] constexpr std::string_view caseName(E value) {
  using Names = detail::CaseNames<E>;
  const std::size_t i = halvern_model::enum_index(value);
  if (i >= Names::count) return {};
  return {Names::text.data() + Names::starts[i], Names::starts[i + 1] - Names::starts[i]};
}

}  // namespace halvern_bindings
