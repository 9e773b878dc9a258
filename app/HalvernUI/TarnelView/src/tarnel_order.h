// The order of highest-first keys in the Tarnel lists, key after key.
#pragma once

#include <optional>

#include "halvern/ui/agents/agent_text.h"

namespace halvern_ui::tarnel {

// Whether a goes before b by this key (larger first, NaN last); none when they rank equal
// and the next key decides.
template <typename T>
[[nodiscard]] std::optional<bool> higherGoesFirst(T a, T b) {
  if (agents::higherFirst(a, b)) return true;
  if (agents::higherFirst(b, a)) return false;
  return std::nullopt;
}

}  // namespace halvern_ui::tarnel
