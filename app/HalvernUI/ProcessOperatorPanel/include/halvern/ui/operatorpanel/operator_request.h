// halvern/ui/operatorpanel/operator_request.h
//
// How an operator request is raised and consumed: every raise makes a fresh request
// (a new id, the clock's now), and the process panel runs each distinct id once.
//
//   auto request = halvern_ui::makeOperatorRequest(pid, ProcessOperatorQuickOperation::inspect(), clock);
//   halvern_ui::OperatorRequestLatch latch;
//   if (auto due = latch.take(current)) run(*due);   // once per id
#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>

#include "halvern/platform/clock.h"
#include "halvern/ui/reports/process_operator_request.h"

namespace halvern_ui {

// A fresh random id and the clock's wall-clock now.
[[nodiscard]] ProcessOperatorRequest makeOperatorRequest(std::uint32_t pid, ProcessOperatorQuickOperation operation,
                                                         const halvern_platform::Clock& clock);

// Hands out the current request when its id differs from the last value it saw. An absent
// request is a value too: A, none, A hands A out twice.
class OperatorRequestLatch {
 public:
  [[nodiscard]] std::optional<ProcessOperatorRequest> take(const std::optional<ProcessOperatorRequest>& current);

 private:
  bool seenAny_ = false;
  std::optional<QUuid> lastSeen_;
};

}  // namespace halvern_ui
