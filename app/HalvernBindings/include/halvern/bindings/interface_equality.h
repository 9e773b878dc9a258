// halvern/bindings/interface_equality.h
//
// Equality and hashing of interface values as the application compares them: every
// field in declared order; floats by IEEE rules (+0 equals -0, NaN equals nothing, not
// even itself, so a record holding NaN always counts as changed); optionals equal when
// both are absent or both hold equal values; sequences by length, then item by item;
// texts under Unicode canonical equivalence ("é" precomposed equals "e" + U+0301). The
// hash feeds the same fields so that equal values hash alike: -0 as +0, a presence byte
// before an optional, a count before a sequence, a text in its NFC form.
//
//   if (!interfaceEqual(received, held)) publish(received);  // only a real change redraws
//   std::unordered_set<TimelineEvent, InterfaceHash, InterfaceEqual> seen;
//
// A text that is not valid UTF-8 is no text: it compares and hashes as its bytes. The
// records' defaulted operator== (bytewise texts) stays the engine's. The walks of the
// interface records are compiled once, in the bindings library.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "halvern/bindings/records.h"

namespace halvern_bindings {

// The hash state every field is fed into. Values hash alike within one process; they
// are never stored or sent.
class InterfaceHasher {
 public:
  void feedWord(std::uint64_t word) { state_ = (std::rotl(state_, 5) ^ word) * kMultiplier; }

  // The byte count, then the bytes eight at a time.
  void feedBytes(std::string_view bytes) {
    feedWord(bytes.size());
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      feedWord(word);
    }
    if (n > 0) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, n);
      feedWord(word);
    }
  }

  [[nodiscard]] std::size_t result() const {
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }

 private:
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t state_ = 0x243F6A8885A308D3ull;
};

namespace detail {

// Two texts whose bytes differ: equal when both are valid UTF-8 with one NFC form.
[[nodiscard]] bool canonicallyEqualTexts(std::string_view a, std::string_view b);

// Feeds text's NFC form (the bytes themselves when they are no valid UTF-8).
void feedCanonicalText(InterfaceHasher& hasher, std::string_view text);

template <class T>
[[nodiscard]] bool equalValues(const T& a, const T& b);
template <class T>
void hashValue(InterfaceHasher& hasher, const T& value);

template <halvern_model::ModelRecord R>
[[nodiscard]] bool equalRecords(const R& a, const R& b) {
  // Fields in declared order; the first difference ends the walk.
  return std::apply(
      [&](const auto&... field) {
        return (equalValues(a.*(field.member), b.*(field.member)) && ...);
      },
      halvern_model::record_fields<R>());
}

template <halvern_model::ModelRecord R>
void hashRecord(InterfaceHasher& hasher, const R& value) {
  halvern_model::detail::for_each_field<R>(
      [&](const auto& field) { hashValue(hasher, value.*(field.member)); });
}

template <class T>
bool equalValues(const T& a, const T& b) {
  if constexpr (std::same_as<T, std::string>) {
    return a == b || canonicallyEqualTexts(a, b);
  } else if constexpr (std::is_arithmetic_v<T> || halvern_model::ModelEnum<T>) {
    // Floats compare as numbers: +0 == -0, NaN != NaN.
    return a == b;
  } else if constexpr (halvern_model::ModelOptional<T>) {
    return a.has_value() == b.has_value() && (!a || equalValues(*a, *b));
  } else if constexpr (halvern_model::ModelList<T>) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equalValues(a[i], b[i])) return false;
    }
    return true;
  } else {
    return equalRecords(a, b);
  }
}

template <class T>
void hashValue(InterfaceHasher& hasher, const T& value) {
  if constexpr (std::same_as<T, std::string>) {
    feedCanonicalText(hasher, value);
  } else if constexpr (std::same_as<T, float>) {
    hasher.feedWord(std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value));
  } else if constexpr (std::same_as<T, double>) {
    hasher.feedWord(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
  } else if constexpr (halvern_model::ModelEnum<T>) {
    hasher.feedWord(halvern_model::enum_index(value));
  } else if constexpr (std::is_arithmetic_v<T>) {
    hasher.feedWord(static_cast<std::uint64_t>(value));
  } else if constexpr (halvern_model::ModelOptional<T>) {
    hasher.feedWord(value.has_value() ? 1 : 0);
    if (value) hashValue(hasher, *value);
  } else if constexpr (halvern_model::ModelList<T>) {
    hasher.feedWord(value.size());
    for (const auto& item : value) hashValue(hasher, item);
  } else {
    hashRecord(hasher, value);
  }
}

}  // namespace detail

// Whether a and b hold the same interface value (rules above).
template <halvern_ffi::InterfaceValue T>
[[nodiscard]] bool interfaceEqual(const T& a, const T& b) {
  return detail::equalValues(a, b);
}

// The hash of value; interfaceEqual values hash alike.
template <halvern_ffi::InterfaceValue T>
[[nodiscard]] std::size_t interfaceHash(const T& value) {
  InterfaceHasher hasher;
  detail::hashValue(hasher, value);
  return hasher.result();
}

// For unordered containers of interface values.
struct InterfaceEqual {
  template <halvern_ffi::InterfaceValue T>
  [[nodiscard]] bool operator()(const T& a, const T& b) const {
    return interfaceEqual(a, b);
  }
};

struct InterfaceHash {
  template <halvern_ffi::InterfaceValue T>
  [[nodiscard]] std::size_t operator()(const T& value) const {
    return interfaceHash(value);
  }
};

}  // namespace halvern_bindings

// Declares (EXTERN) or compiles (INSTANTIATE, in one source file of the bindings) the
// equality and hash walks of record Type.
#define HALVERN_BINDINGS_EQUALITY_EXTERN(Type)                                                   \
  extern template bool ::halvern_bindings::detail::equalRecords<Type>(const Type&, const Type&); \
  extern template void ::halvern_bindings::detail::hashRecord<Type>(                             \
      ::halvern_bindings::InterfaceHasher&, const Type&)
#define HALVERN_BINDINGS_EQUALITY_INSTANTIATE(Type)                                                \
  template bool ::halvern_bindings::detail::equalRecords<Type>(const Type&, const Type&);          \
  template void ::halvern_bindings::detail::hashRecord<Type>(::halvern_bindings::InterfaceHasher&, \
                                                             const Type&)

HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::SystemSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::HostSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::HostTrend);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::CoreLoad);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::FanReading);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::TemperatureReading);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::PowerReading);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::NetworkInterfaceSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::BluetoothDeviceBattery);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::BatteryHealthSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::BootSessionSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::RebootCauseSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::DiskHealthSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::ThermalForecast);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::EntitySnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::AggregateMetrics);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::MetricTrend);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::FrictionBreakdown);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::FrictionContributor);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::ProvenanceSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::ComponentSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::AdapterContextSnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::AgentCostSummary);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::SessionMarker);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::Recommendation);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::NetworkConnection);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::BinaryReputation);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::CapabilitySnapshot);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::TimelineEvent);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::AiRepoSummary);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::TarnelSessionSummary);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_diagnostics::DiagnosticsEvent);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_diagnostics::DiagnosticsField);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_ffi::DiagnosticsQuery);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_diagnostics::DiagnosticsOverview);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_ffi::HistoryRangeSummary);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_ffi::HistoryRangeSummaryResult);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_ffi::HistoryPageLoadResult);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_persistence::HistoryMaintenanceReport);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::RuntimeLagMetrics);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_ffi::UiLagMetrics);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_ffi::RuntimeCollectionSettingsInput);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_model::FrontmostAppState);
HALVERN_BINDINGS_EQUALITY_EXTERN(halvern_ffi::JsonQueryResult);
