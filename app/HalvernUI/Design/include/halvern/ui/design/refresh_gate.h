// halvern/ui/design/refresh_gate.h
//
// RefreshGate holds back a view model's refreshes while its view is off screen (a hidden
// tab, a minimised window): the model keeps what a person set, derives and signals
// nothing, and catches up once when its view shows again. A model reads its inputs on
// demand, so what it hands out while resting is what it last published.
//
//   void Model::snapshotArrived() { if (!gate_.pass()) return; ...derive and signal... }
//   void Model::setResting(bool resting) {
//     gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] { snapshotArrived(); });
//   }
#pragma once

#include <utility>

namespace halvern_ui {

class RefreshGate {
 public:
  // Whether a refresh may run now; one held back is owed for when the view shows.
  [[nodiscard]] bool pass() {
    if (!resting_) return true;
    owed_ = true;
    return false;
  }
  // Whether the caller now owes its view the refresh it held back.
  [[nodiscard]] bool setResting(bool resting) {
    resting_ = resting;
    return !resting && std::exchange(owed_, false);
  }
  // A view model's `resting` setter: nothing happens unless the state changes; then
  // `changed` runs (to signal the property), and after it `catchUp` when a refresh is owed.
  template <typename Changed, typename CatchUp>
  void setResting(bool resting, Changed&& changed, CatchUp&& catchUp) {
    if (resting == resting_) return;
    const bool owed = setResting(resting);
    std::forward<Changed>(changed)();
    if (owed) std::forward<CatchUp>(catchUp)();
  }
  [[nodiscard]] bool resting() const { return resting_; }

 private:
  bool resting_ = false;
  bool owed_ = false;
};

}  // namespace halvern_ui
