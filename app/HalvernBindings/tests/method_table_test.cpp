// The protocol's methods against the interface description: one per described row and
// in its order, each named as the camelCase form of its export's suffix, returning the
// description's C++ result type and taking its argument types in order, and declared
// (so dispatched) in that order.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "halvern/bindings/monitor_engine_protocol.h"
#include "halvern/ffi/interface_description.h"
#include "halvern/ffi/interface_types.h"

namespace halvern_bindings {
namespace {

// How the protocol takes an argument: numbers, truth values and enumerations by value,
// everything else by const reference.
template <class T>
using ProtocolParameter =
    std::conditional_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, T, const T&>;

template <class... P>
struct ParameterList {};
struct TableEnd {};

// The member function type of one described row; the expansion of the description ends
// each list with TableEnd, since a macro cannot drop the last comma.
template <class Result, class Done, class... Rest>
struct DescribedMember;
template <class Result, class... Done>
struct DescribedMember<Result, ParameterList<Done...>, TableEnd> {
  using type = Result (MonitorEngineProtocol::*)(Done...);
};
template <class Result, class... Done, class Next, class... Rest>
struct DescribedMember<Result, ParameterList<Done...>, Next, Rest...>
    : DescribedMember<Result, ParameterList<Done..., Next>, Rest...> {};

#define HALVERN_TEST_PARAMETER(name, type) ProtocolParameter<HALVERN_FFI_CXX_##type>,
#define HALVERN_TEST_DESCRIBED(name, result, count, params, doc)                   \
  typename DescribedMember<HALVERN_FFI_CXX_##result, ParameterList<>,              \
                           HALVERN_FFI_EACH(HALVERN_TEST_PARAMETER, count, params) \
                               TableEnd>::type,
using DescribedMembers = std::tuple<HALVERN_FFI_METHODS(HALVERN_TEST_DESCRIBED) TableEnd>;
#undef HALVERN_TEST_DESCRIBED
#undef HALVERN_TEST_PARAMETER

#define HALVERN_TEST_SUFFIX(name, result, count, params, doc) std::string_view{#name},
constexpr std::array kDescribedSuffixes{HALVERN_FFI_METHODS(HALVERN_TEST_SUFFIX)};
#undef HALVERN_TEST_SUFFIX

// The protocol's methods in the order this test expects them declared.
// clang-format off
#define HALVERN_TEST_PROTOCOL_METHODS(M)                                                       \
  M(clearDiagnostics) M(clearFrontmostAppState) M(clearHistory) M(configureTarnelEndpoint)     \
  M(configureChromiumEndpoint) M(configureDockerSocketPath) M(configurePrivilegedHelper)       \
  M(configureRuntimeCollection) M(configureTelemetry) M(diagnosticsOverview)                   \
  M(diffSnapshotsJson) M(entityProcessTreeJson) M(explainAnomaliesJson)                        \
  M(exportDiagnosticsJson) M(exportDiagnosticsQueryJson) M(exportSnapshotJson)                 \
  M(filterEntitiesJson) M(historyRangeSummary) M(historyRangeSummaryResult)                    \
  M(latestDiagnostics) M(latestRuntimeLagMetrics) M(latestSequence) M(latestSnapshot)          \
  M(latestSnapshotIfNewer) M(loadHistoryPage) M(loadHistoryPageResult) M(loadHistoryRange)     \
  M(maintainHistoryStore) M(memoryBreakdownJson) M(persistenceDeepScanJson)                    \
  M(persistenceScanJson) M(processActionHistoryJson) M(processActionJson)                      \
  M(processInspectJson) M(processOpenResourcesJson) M(processSampleJson) M(profileEntityJson)  \
  M(queryDiagnostics) M(recordDiagnosticsEvent) M(resetFanAuto) M(resourceHoldersByFileJson)   \
  M(resourceHoldersByPortJson) M(selfMemoryAttributionJson) M(setBinaryReputationConfig)       \
  M(setCapabilityState) M(setFanMinRpm) M(startLocalMcpServer) M(stopAgentSession)             \
  M(stopLocalMcpServer) M(updateFrontmostAppState) M(updateUiLagMetrics)                       \
  M(verifyTelemetryExport) M(wakeupAttributionJson)
// clang-format on

#define HALVERN_TEST_NAME(method) std::string_view{#method},
constexpr std::array kProtocolNames{HALVERN_TEST_PROTOCOL_METHODS(HALVERN_TEST_NAME)};
#undef HALVERN_TEST_NAME

#define HALVERN_TEST_MEMBER_TYPE(method) decltype(&MonitorEngineProtocol::method),
using ProtocolMembers =
    std::tuple<HALVERN_TEST_PROTOCOL_METHODS(HALVERN_TEST_MEMBER_TYPE) TableEnd>;
#undef HALVERN_TEST_MEMBER_TYPE

static_assert(kDescribedSuffixes.size() == 53 && kProtocolNames.size() == 53);

std::string camelCase(std::string_view suffix) {
  std::string out;
  bool upper = false;
  for (const char c : suffix) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

template <std::size_t... I>
std::array<bool, sizeof...(I)> sameTypes(std::index_sequence<I...>) {
  return {std::is_same_v<std::tuple_element_t<I, DescribedMembers>,
                         std::tuple_element_t<I, ProtocolMembers>>...};
}

// The byte offset of a virtual method's slot in the vtable. A pointer to a virtual
// member holds 1 + that offset in its first word (the Itanium C++ ABI g++ follows).
template <class Member>
std::ptrdiff_t slotOffset(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  return words[0] - 1;
}

TEST(EngineMethodTable, NamesFollowTheDescribedSuffixesInOrder) {
  for (std::size_t i = 0; i < kDescribedSuffixes.size(); ++i) {
    EXPECT_EQ(kProtocolNames[i], camelCase(kDescribedSuffixes[i])) << "row " << i + 1;
  }
}

TEST(EngineMethodTable, ResultAndArgumentTypesAreTheDescribedOnes) {
  const auto same = sameTypes(std::make_index_sequence<53>());
  for (std::size_t i = 0; i < same.size(); ++i) {
    EXPECT_TRUE(same[i]) << "row " << i + 1 << ", " << kProtocolNames[i];
  }
}

TEST(EngineMethodTable, MethodsAreDeclaredInRowOrder) {
#define HALVERN_TEST_SLOT(method) slotOffset(&MonitorEngineProtocol::method),
  const std::array slots{HALVERN_TEST_PROTOCOL_METHODS(HALVERN_TEST_SLOT)};
#undef HALVERN_TEST_SLOT
  for (std::size_t i = 1; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i], slots[i - 1] + static_cast<std::ptrdiff_t>(sizeof(void*)))
        << kProtocolNames[i] << " does not follow " << kProtocolNames[i - 1];
  }
}

}  // namespace
}  // namespace halvern_bindings
