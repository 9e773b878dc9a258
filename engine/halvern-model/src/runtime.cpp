/*
 * Merges partial lag readings into one record, each method copying a single field group and
 * leaving the others alone.
 */
#include "halvern/model/runtime.h"

namespace halvern_model {

void RuntimeLagMetrics::apply_tick(const RuntimeLagMetrics& tick, std::uint64_t now_millis) {
  updated_at_millis = now_millis;
  copy_field_group(*this, tick, RuntimeLagGroup::Tick);
}

// Unlike the other two, takes no time and leaves updated_at_millis unchanged.
void RuntimeLagMetrics::apply_mcp(const RuntimeLagMetrics& mcp) {
  copy_field_group(*this, mcp, RuntimeLagGroup::Mcp);
}

void RuntimeLagMetrics::apply_interface(const RuntimeLagMetrics& ui, std::uint64_t now_millis) {
  updated_at_millis = now_millis;
  copy_field_group(*this, ui, RuntimeLagGroup::Interface);
}

}  // namespace halvern_model
