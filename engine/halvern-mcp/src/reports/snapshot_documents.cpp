/*
 * Builds two kinds of document from snapshot data: an envelope around a whole system snapshot,
 * with an optional cut of its entity list, and a status item for one capability, whose severity is
 * worked out from state and health.
 */
#include "halvern/mcp/reports/snapshot_documents.h"

#include <algorithm>
#include <utility>

namespace halvern_mcp {

// Takes the snapshot by value, so the cut never touches the caller's copy. The first entities are
// kept in the order they arrive; nothing is sorted here.
SnapshotEnvelope SnapshotEnvelope::updated(halvern_model::SystemSnapshot snapshot,
                                           bool limit_entities, std::size_t limit) {
  if (limit_entities) {
    // A limit of 0 still keeps one entity.
    const std::size_t keep = std::max<std::size_t>(limit, 1);
    if (snapshot.entities.size() > keep) {
      snapshot.entities.erase(snapshot.entities.begin() + static_cast<std::ptrdiff_t>(keep),
                              snapshot.entities.end());
    }
  }
  SnapshotEnvelope envelope;
  envelope.is_updated = true;
  // Read before the move in the next line, which gives the snapshot away.
  envelope.sequence = snapshot.sequence;
  envelope.snapshot = std::move(snapshot);
  return envelope;
}

SeverityBand capability_status_severity(halvern_model::CapabilityState state,
                                        halvern_model::CapabilityHealth health) {
  using halvern_model::CapabilityHealth;
  using halvern_model::CapabilityState;
  // State is tested before health, so a denied capability is Critical even when its health is
  // Degraded. Degraded health raises the severity of a granted capability only.
  if (state == CapabilityState::Denied) return SeverityBand::Critical;
  if (state == CapabilityState::Requested) return SeverityBand::Warning;
  if (state == CapabilityState::Granted && health == CapabilityHealth::Degraded) {
    return SeverityBand::Warning;
  }
  return SeverityBand::Info;
}

CapabilityStatusItem capability_status_item(const halvern_model::CapabilitySnapshot& capability,
                                            std::string operator_label,
                                            std::string action_label) {
  CapabilityStatusItem item;
  item.kind = std::string(halvern_model::variant_name(capability.kind));
  item.state = std::string(halvern_model::variant_name(capability.state));
  item.health = std::string(halvern_model::variant_name(capability.health));
  item.operator_label = std::move(operator_label);
  item.action_label = std::move(action_label);
  item.detail = capability.detail;
  item.last_updated_millis = capability.last_updated_millis;
  item.severity = capability_status_severity(capability.state, capability.health);
  return item;
}

}  // namespace halvern_mcp
