// The shape of every interface record and enumeration, checked when the bindings are
// compiled: a case count per enumeration and a field count per record, against the type
// lists that name them all, and a converter for every value the engine's methods and the
// records carry. A declaration that gains, loses or renames a member without the other
// side fails here rather than on the wire.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/records.h"

namespace halvern_bindings {
namespace {

struct ShapeCount {
  std::string_view name;
  std::size_t count;
};

// clang-format off
constexpr std::array<ShapeCount, 21> kEnumCaseCounts = {{
    {"AdapterContextKind", 7}, {"AttributionConfidence", 3}, {"BatteryCondition", 5},
    {"BluetoothDeviceType", 6}, {"CapabilityHealth", 4}, {"CapabilityKind", 8},
    {"CapabilityState", 5}, {"ComponentKind", 3}, {"CoreKind", 3}, {"DiagnosticsLevel", 5},
    {"DiagnosticsSubsystem", 16}, {"DiskHealthStatus", 5}, {"EntityKind", 7}, {"PowerUnit", 3},
    {"ProvenanceKind", 11}, {"RecommendationSeverity", 3}, {"ReputationVerdict", 4},
    {"SessionMarkerKind", 2}, {"ThermalState", 4}, {"TimelineCategory", 7},
    {"TimelineSeverity", 3},
}};

constexpr std::array<ShapeCount, 44> kRecordFieldCounts = {{
    // snapshot and host
    {"SystemSnapshot", 10}, {"HostSnapshot", 31}, {"HostTrend", 12}, {"CoreLoad", 3},
    {"FanReading", 5}, {"TemperatureReading", 2}, {"PowerReading", 3},
    {"BatteryHealthSnapshot", 6}, {"BootSessionSnapshot", 4}, {"RebootCauseSnapshot", 4},
    {"NetworkInterfaceSnapshot", 5}, {"DiskHealthSnapshot", 10}, {"BluetoothDeviceBattery", 4},
    // entities
    {"EntitySnapshot", 28}, {"AggregateMetrics", 13}, {"MetricTrend", 6},
    {"ComponentSnapshot", 17}, {"AdapterContextSnapshot", 23}, {"ProvenanceSnapshot", 4},
    {"SessionMarker", 3}, {"NetworkConnection", 4}, {"BinaryReputation", 9},
    // friction, timeline, agent, capability and forecast
    {"FrictionBreakdown", 11}, {"FrictionContributor", 4}, {"Recommendation", 6},
    {"AgentCostSummary", 5}, {"TimelineEvent", 7}, {"CapabilitySnapshot", 5},
    {"AiRepoSummary", 6}, {"TarnelSessionSummary", 22}, {"ThermalForecast", 6},
    // diagnostics, history and runtime
    {"DiagnosticsEvent", 12}, {"DiagnosticsField", 2}, {"DiagnosticsOverview", 12},
    {"DiagnosticsQuery", 6}, {"FrontmostAppState", 5}, {"HistoryMaintenanceReport", 10},
    {"HistoryPageLoadResult", 2}, {"HistoryRangeSummary", 8}, {"HistoryRangeSummaryResult", 2},
    {"JsonQueryResult", 2}, {"RuntimeCollectionSettingsInput", 7}, {"RuntimeLagMetrics", 37},
    {"UiLagMetrics", 12},
}};
// clang-format on

// The count the table gives name, or none.
template <std::size_t N>
constexpr std::optional<std::size_t> shapeCountOf(const std::array<ShapeCount, N>& table,
                                                  std::string_view name) {
  for (const auto& row : table) {
    if (row.name == name) return row.count;
  }
  return std::nullopt;
}

template <class E>
constexpr bool enumMatches() {
  return shapeCountOf(kEnumCaseCounts, halvern_ffi::enum_type_name<E>()) ==
         halvern_model::enum_variant_count<E>();
}

template <class R>
constexpr bool recordMatches() {
  return shapeCountOf(kRecordFieldCounts, halvern_record_name(static_cast<const R*>(nullptr))) ==
         halvern_model::record_field_count<R>();
}

// Every listed type matches its row; with as many rows as types and no name twice, each
// row is then matched by exactly one type.
template <class... E>
constexpr bool enumsMatch(TypeList<E...>) {
  return (enumMatches<E>() && ...);
}
template <class... R>
constexpr bool recordsMatch(TypeList<R...>) {
  return (recordMatches<R>() && ...);
}

template <std::size_t N>
constexpr bool namesDistinct(const std::array<ShapeCount, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (table[i].name == table[j].name) return false;
    }
  }
  return true;
}

static_assert(InterfaceEnums::size == kEnumCaseCounts.size() && namesDistinct(kEnumCaseCounts));
static_assert(enumsMatch(InterfaceEnums{}), "an enumeration's cases differ from the table");
static_assert(SnapshotRecords::size + ServiceRecords::size == kRecordFieldCounts.size() &&
              namesDistinct(kRecordFieldCounts));
static_assert(recordsMatch(SnapshotRecords{}), "a snapshot record's fields differ from the table");
static_assert(recordsMatch(ServiceRecords{}), "a service record's fields differ from the table");

// The four operations of one converter, public and with their documented shapes.
template <class T>
concept FullEngineConverter = requires(EngineByteReader& reader, EngineByteWriter& writer,
                                       const T& value, EngineBuffer buffer) {
  { EngineValueConverter<T>::read(reader) } -> std::same_as<std::expected<T, EngineInterfaceError>>;
  {
    EngineValueConverter<T>::write(value, writer)
    } -> std::same_as<std::expected<void, EngineInterfaceError>>;
  { EngineValueConverter<T>::lift(buffer) } -> std::same_as<std::expected<T, EngineInterfaceError>>;
  {
    EngineValueConverter<T>::lower(value)
    } -> std::same_as<std::expected<EngineBuffer, EngineInterfaceError>>;
};

template <class... T>
constexpr bool allHaveConverters(TypeList<T...>) {
  return (FullEngineConverter<T> && ...);
}

static_assert(allHaveConverters(SnapshotRecords{}) && allHaveConverters(ServiceRecords{}) &&
              allHaveConverters(InterfaceEnums{}));

// The sequences and optional values that records and engine methods carry.
using CarriedContainers = TypeList<
    // texts and numbers
    std::vector<std::string>, std::vector<float>, std::vector<std::uint64_t>,
    std::optional<std::string>, std::optional<std::uint8_t>, std::optional<std::uint32_t>,
    std::optional<std::uint64_t>, std::optional<float>,
    // snapshot and host
    std::vector<FanReading>, std::vector<TemperatureReading>, std::vector<PowerReading>,
    std::vector<NetworkInterfaceSnapshot>, std::vector<DiskHealthSnapshot>,
    std::vector<BluetoothDeviceBattery>, std::vector<CoreLoad>, std::vector<SystemSnapshot>,
    std::optional<BatteryHealthSnapshot>, std::optional<BootSessionSnapshot>,
    std::optional<RebootCauseSnapshot>, std::optional<SystemSnapshot>,
    // entities
    std::vector<EntitySnapshot>, std::vector<ComponentSnapshot>, std::vector<SessionMarker>,
    std::vector<NetworkConnection>, std::optional<ProvenanceSnapshot>,
    std::optional<AdapterContextSnapshot>, std::optional<BinaryReputation>,
    // friction, timeline, agent, capability and forecast
    std::vector<CapabilitySnapshot>, std::vector<TimelineEvent>, std::vector<AiRepoSummary>,
    std::vector<TarnelSessionSummary>, std::vector<Recommendation>,
    std::vector<FrictionContributor>, std::optional<AgentCostSummary>,
    std::optional<ThermalForecast>,
    // diagnostics, history and runtime
    std::vector<DiagnosticsEvent>, std::vector<DiagnosticsField>,
    std::optional<HistoryRangeSummary>, std::optional<HistoryMaintenanceReport>,
    std::optional<DiagnosticsLevel>, std::optional<DiagnosticsSubsystem>>;

static_assert(allHaveConverters(CarriedContainers{}));

}  // namespace
}  // namespace halvern_bindings
