// halvern/model/helpers.h
//
// Small pure functions on model values: the signing classification of an executable
// and the one memory figure friction scoring uses.
#pragma once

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

}  // namespace halvern_model
