// halvern/ui/appstate/engine_request.h
//
// The shape of every on-demand engine request of the state and its services: the engine
// call runs at a later turn of the main loop, and its result is published at the turn
// after, so a view that started the request redraws once before the result lands. Both
// steps hold their owner weakly: a request whose owner is gone before its call makes no
// call (the bridge it would reach may be gone too), and a result whose owner is gone by
// publication is dropped. The call captures what it needs (the bridge by reference,
// arguments by value); the publish step gets the task's token, cancelled or not.
//
//   MainThreadTask task(scheduler);
//   runEngineRequest(task, this,
//       [&bridge, pid] { return bridge.processInspectJSON(pid); },
//       [pid](AppState& state, const JsonQueryResult& result, const CancelToken&) { ... });
#pragma once

#include <utility>

#include "halvern/ui/appstate/main_thread_task.h"

namespace halvern_ui {

template <class Owner, class Call, class Publish>
void runEngineRequest(const MainThreadTask& task, Owner* owner, Call call, Publish publish) {
  task.nextTurn(owner, [task, call = std::move(call), publish = std::move(publish)](
                           Owner& self, const CancelToken&) {
    auto result = call();
    task.nextTurn(&self, [result = std::move(result), publish = std::move(publish)](
                             Owner& later, const CancelToken& token) {
      publish(later, result, token);
    });
  });
}

}  // namespace halvern_ui
