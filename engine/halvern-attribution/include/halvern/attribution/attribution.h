// halvern/attribution/attribution.h
//
// Entity building: the identity map of a tick becomes the list of entities the rest
// of the engine scores, enriches and shows. Each seed becomes one EntitySnapshot; each
// process becomes a component with its launch facts and a provenance (why it was
// grouped there, and how sure that is); the entity gets summed metrics, start-time
// bounds, the foreground flag, a launcher summary and notes where the grouping rests on
// weak evidence.
//
//   IdentityMap identities = halvern_identity::resolve(raw.processes, facts);
//   std::vector<EntitySnapshot> entities =
//       halvern_attribution::build_entities(raw.processes, identities, frontmost, facts);
//
// A pure computation: no I/O, no clock, nothing kept between calls. Entities come out
// in byte-wise entity-id order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/collector/raw.h"
#include "halvern/identity/identity.h"
#include "halvern/identity/platform_facts.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/runtime.h"

namespace halvern_attribution {

using halvern_collector::RawProcessSample;

// At most this many components per entity, by CPU, then memory, then title.
inline constexpr std::size_t kMaxComponents = 8;

// One entity per seed, with every sample that maps to it summed in and its top
// components. Samples without an entity (or whose entity has no seed) are skipped.
// Disk byte counts cover sample_interval_millis (the raw snapshot's measured span) and
// become rates over it; 0 or less means the nominal 2 s.
[[nodiscard]] std::vector<halvern_model::EntitySnapshot> build_entities(
    std::span<const RawProcessSample> samples, const halvern_identity::IdentityMap& identities,
    const std::optional<halvern_model::FrontmostAppState>& frontmost,
    const halvern_identity::PlatformFacts& facts = {}, float sample_interval_millis = 2000);

// What launched each sample (its nearest shell session, the highest ancestor of its own
// entity, a login or session launcher, a service manager, else its parent), in sample
// order: the text entity building gives a component's launched_by, for every sample
// and not only the components an entity keeps. None without a known launcher.
[[nodiscard]] std::vector<std::optional<std::string>> launched_by_each(
    std::span<const RawProcessSample> samples, const halvern_identity::IdentityMap& identities);

// A fresh snapshot of a seed: its identity fields, the primary provenance its badges
// and kind give, everything else empty or zero.
[[nodiscard]] halvern_model::EntitySnapshot entity_from_seed(
    const halvern_identity::EntitySeed& seed);

[[nodiscard]] halvern_model::ProvenanceSnapshot provenance(
    halvern_model::ProvenanceKind kind, std::string_view label, std::string_view rule,
    halvern_model::AttributionConfidence confidence);

// The sample's name; else its executable's file name (a trailing "/" ignored, the
// whole path when it has none, as for a path ending in ".."); else "Unknown process".
[[nodiscard]] std::string process_display_name(const RawProcessSample& sample);

// Orders components for the cut to kMaxComponents: CPU descending, a CPU that is not
// a number below every number; then memory descending; then title ascending by bytes.
// A strict weak ordering, so sorting with it is sound whatever the values.
[[nodiscard]] bool component_before(const halvern_model::ComponentSnapshot& a,
                                    const halvern_model::ComponentSnapshot& b);

}  // namespace halvern_attribution
