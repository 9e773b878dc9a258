// halvern/core/adapters/signing_reputation_cache.h
//
// Entries of the signing, version and reputation caches in the adapter state. Each
// carries the identity of the executable it was computed for: at the same path another
// identity (an upgrade, a replacement) is a miss, and the new result replaces the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/model/entity_annotations.h"
#include "halvern/reputation/digest.h"

namespace halvern_core::adapters {

// No identity: the executable could not be looked at (for example deleted while it runs).
using ExecutableIdentity = std::optional<halvern_reputation::FileIdentity>;

struct SigningCacheEntry {
  std::string classification;
  bool is_adhoc = false;
  ExecutableIdentity identity;
  friend bool operator==(const SigningCacheEntry&, const SigningCacheEntry&) = default;
};

struct AppVersionCacheEntry {
  std::optional<std::string> version;  // none: no version could be read
  ExecutableIdentity identity;
  friend bool operator==(const AppVersionCacheEntry&, const AppVersionCacheEntry&) = default;
};

struct ReputationCacheEntry {
  std::uint64_t looked_up_at_millis = 0;  // when the worker started
  halvern_model::BinaryReputation reputation;
  ExecutableIdentity identity;  // of the file that was hashed
  friend bool operator==(const ReputationCacheEntry&, const ReputationCacheEntry&) = default;
};

}  // namespace halvern_core::adapters
