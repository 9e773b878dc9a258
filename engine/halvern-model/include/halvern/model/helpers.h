// halvern/model/helpers.h
//
// Small pure functions on model values: the signing classification of an executable,
// the one memory figure friction scoring uses, and the float order every ranking shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "halvern/model/entity_snapshot.h"

namespace halvern_model {

// The classification when no signature is known: "unknown".
[[nodiscard]] std::string unknown_signing();

// The outcome of a verified signature check to (classification, is_adhoc):
// not signed -> "unsigned"; signed without authorities -> "adhoc" (the only ad-hoc
// case); otherwise the first of "developer_id", "mac_app_store", "apple" whose marker
// one of the authorities contains ("apple", the platform vendor's class, also for the
// "Debian package: " authority of a verified package file), else "other". `signed_ok` must come from a check
// that verified the signature, never from a display of it.
[[nodiscard]] std::pair<std::string, bool> classify_signature(
    bool signed_ok, const std::vector<std::string>& authorities);

// The larger of resident memory and physical footprint.
[[nodiscard]] std::uint64_t entity_effective_memory_bytes(const AggregateMetrics& metrics);

// Three-way order where NaN ranks below every number and equals another NaN: -1 when a
// comes before b ascending, 1 after, 0 equal. Sorts built on it are strict weak
// orderings, so a NaN reading never makes a ranking undefined.
[[nodiscard]] inline int compare_nan_low(float a, float b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? -1 : 1);
  return a < b ? -1 : (b < a ? 1 : 0);
}

[[nodiscard]] inline int compare_nan_low(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? -1 : 1);
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace halvern_model
