// halvern/ui/common/captured_row.h
//
// What every live list that offers an action keeps while a person acts on one of its
// rows: the identity of the row's process as it was at the press (entity id, displayed
// name, pid and start time), and a hold that keeps the rows where they are from the press
// until the menu or confirmation it led to has closed. The lists re-rank on every
// snapshot; without these an action chosen on one row could reach another row's process.
//
//   auto captured = halvern_ui::captureProcess(entity.entity_id, entity.display_name, members, pid);
//   hold.hold(RowOrderHold::press);            // rows keep their place
//   ...
//   if (halvern_ui::stillRunning(*captured, snapshot.entities)) send(*captured);
//   else outcome = halvern_ui::noLongerRunningText(*captured);
//   if (hold.release(RowOrderHold::menu)) applyPendingOrder();
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvern_ui {

// One process as a row showed it when it was pressed.
struct CapturedProcess {
  std::string entityID;
  std::string displayName;
  std::uint32_t pid = 0;
  std::uint64_t startTimeMillis = 0;  // 0: not known, the pid alone identifies it
  friend bool operator==(const CapturedProcess&, const CapturedProcess&) = default;
};

// "python3 (PID 412)"; the pid alone without a name.
[[nodiscard]] inline std::string capturedProcessLabel(const CapturedProcess& process) {
  const std::string pid = "PID " + std::to_string(process.pid);
  return process.displayName.empty() ? pid : process.displayName + " (" + pid + ")";
}

// The outcome of an action whose process exited or whose pid now belongs to another
// process: nothing was sent.
[[nodiscard]] inline std::string noLongerRunningText(const CapturedProcess& process) {
  return capturedProcessLabel(process) + " is no longer running. Nothing was sent.";
}

// Whether a process seen with pid and startTimeMillis is the captured one: the same pid,
// and the same start time where both are known.
[[nodiscard]] inline bool isSameProcess(const CapturedProcess& process, std::uint32_t pid,
                                        std::optional<std::uint64_t> startTimeMillis) {
  if (pid != process.pid) return false;
  if (process.startTimeMillis == 0 || !startTimeMillis || *startTimeMillis == 0) return true;
  return *startTimeMillis == process.startTimeMillis;
}

// The identity of pid among the members' process components (entity records of the
// engine), or none when no member shows that pid.
template <class Entities>
[[nodiscard]] std::optional<CapturedProcess> captureProcess(const std::string& entityID, const std::string& displayName,
                                                            const Entities& members, std::uint32_t pid) {
  for (const auto& member : members) {
    for (const auto& component : member.components) {
      if (component.process_id != pid) continue;
      return CapturedProcess{entityID, displayName, pid, component.start_time_millis};
    }
  }
  return std::nullopt;
}

// Whether the captured process is still among the entities: some component shows its pid
// with the same start time.
template <class Entities>
[[nodiscard]] bool stillRunning(const CapturedProcess& process, const Entities& entities) {
  for (const auto& entity : entities) {
    for (const auto& component : entity.components) {
      if (component.process_id && isSameProcess(process, *component.process_id, component.start_time_millis)) {
        return true;
      }
    }
  }
  return false;
}

// Keeps a list's rows in place while any reason holds them; a new order that arrives
// meanwhile waits and is applied once the last reason is released. Values may still
// change in place.
class RowOrderHold {
 public:
  enum Reason : unsigned { press = 1U, menu = 2U, confirmation = 4U };

  [[nodiscard]] bool held() const { return reasons_ != 0; }
  [[nodiscard]] bool holds(Reason reason) const { return (reasons_ & reason) != 0; }
  void hold(Reason reason) { reasons_ |= reason; }
  // True when this release frees the rows and an order waits to be applied (then it no
  // longer waits).
  [[nodiscard]] bool release(Reason reason) {
    reasons_ &= ~static_cast<unsigned>(reason);
    if (held() || !pending_) return false;
    pending_ = false;
    return true;
  }
  // A new order arrived: applied now (true) or once released (false).
  [[nodiscard]] bool admit() {
    if (!held()) return true;
    pending_ = true;
    return false;
  }
  [[nodiscard]] bool pending() const { return pending_; }

 private:
  unsigned reasons_ = 0;
  bool pending_ = false;
};

}  // namespace halvern_ui
