// halvern/ffi/testing/monitor_engine_probe.h
//
// Reaches into a MonitorEngine's two mutexes so tests can fail a holder part-way, the
// way a method that throws while it holds a mutex would.
//
//   EXPECT_THROW(MonitorEngineProbe::hold_engine(*engine, [](Engine&) { throw std::runtime_error("x"); }),
//                std::runtime_error);   // the engine mutex is poisoned from now on
#pragma once

#include <functional>

#include "halvern/ffi/monitor_engine.h"

namespace halvern_ffi::testing {

struct MonitorEngineProbe {
  // Runs body under the engine mutex; an exception from it poisons the mutex and goes on
  // to the caller. Does nothing when the mutex is already poisoned.
  static void hold_engine(MonitorEngine& engine, const std::function<void(halvern_core::engine::Engine&)>& body) {
    if (auto guard = engine.engine_->lock()) body(**guard);
  }
  // The same under the slot mutex, with the slot's content.
  static void hold_slot(MonitorEngine& engine, const std::function<void(MonitorEngine::ServerSlot::Guard&)>& body) {
    if (auto guard = engine.server_slot_.lock()) body(*guard);
  }
  [[nodiscard]] static const SharedEngineMutex& engine_mutex(const MonitorEngine& engine) { return engine.engine_; }
  [[nodiscard]] static bool slot_poisoned(const MonitorEngine& engine) { return engine.server_slot_.is_poisoned(); }
};

}  // namespace halvern_ffi::testing
