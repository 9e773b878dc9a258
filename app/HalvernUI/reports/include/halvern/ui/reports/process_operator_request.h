// halvern/ui/reports/process_operator_request.h
//
// A request of the monitor list to the process operator panel: one operation on one
// process, identified by an identifier of its own.
//
//   ProcessOperatorRequest request(4242, ProcessOperatorQuickOperation::previewAction(
//                                            ProcessActionKind::terminate));
//   request.id;          // fresh for every request
//   request.createdAt;   // now
#pragma once

#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>

#include "halvern/ui/common/captured_row.h"
#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_ui {

// One request of the monitor list, identified by a fresh identifier.
struct ProcessOperatorRequest {
  ProcessOperatorRequest(std::uint32_t targetPid, ProcessOperatorQuickOperation requested,
                         std::chrono::system_clock::time_point madeAt = std::chrono::system_clock::now())
      : id(QUuid::createUuid()), createdAt(madeAt), pid(targetPid), operation(requested) {}

  QUuid id;
  std::chrono::system_clock::time_point createdAt;
  std::uint32_t pid;
  ProcessOperatorQuickOperation operation;
  // The process as the row showed it when it was pressed (pid, start time, name); the
  // panel refuses an action whose preview finds another process under the pid.
  std::optional<CapturedProcess> target{};

  // Every field: two requests are never equal, whatever they ask for.
  friend bool operator==(const ProcessOperatorRequest&, const ProcessOperatorRequest&) = default;
};

}  // namespace halvern_ui
