#include "halvern/ui/operatorpanel/operator_request.h"

#include <chrono>

namespace halvern_ui {

ProcessOperatorRequest makeOperatorRequest(std::uint32_t pid, ProcessOperatorQuickOperation operation,
                                           const halvern_platform::Clock& clock) {
  const auto now = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(clock.realtime()));
  return ProcessOperatorRequest(pid, operation, now);
}

std::optional<ProcessOperatorRequest> OperatorRequestLatch::take(const std::optional<ProcessOperatorRequest>& current) {
  std::optional<QUuid> id;
  if (current) id = current->id;
  const bool changed = !seenAny_ || id != lastSeen_;
  seenAny_ = true;
  lastSeen_ = id;
  if (changed && current) return current;
  return std::nullopt;
}

}  // namespace halvern_ui
