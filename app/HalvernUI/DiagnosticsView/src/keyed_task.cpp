/*
 * Runs one task at a time under a key, cancelling the earlier one when the key changes.
 */
#include "halvern/ui/diagnostics/keyed_task.h"

namespace halvern_ui::diagnostics {

void KeyedTaskStep::sleep(std::chrono::milliseconds delay, Next next) const {
  if (cancelled() || !context_) return;
  KeyedTaskStep self = *this;
  scheduler_->runAfter(delay, context_.data(), [self, next = std::move(next)] {
    // Tested again, since a cancel may come during the delay.
    if (self.cancelled() || !self.context_) return;
    next(self);
  });
}

bool KeyedTask::restart(const std::string& key, Body body) {
  // The key outlives the finished body, so repeating it does nothing until cancel clears it.
  if (key_ == key) return false;
  cancel();
  key_ = key;
  CancelToken token;
  token_ = token;
  KeyedTaskStep(*scheduler_, context_, token).sleep(std::chrono::milliseconds(0), std::move(body));
  return true;
}

void KeyedTask::cancel() {
  if (token_) token_->cancel();
  token_.reset();
  key_.reset();
}

}  // namespace halvern_ui::diagnostics
