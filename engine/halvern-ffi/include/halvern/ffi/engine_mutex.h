// halvern/ffi/engine_mutex.h
//
// The engine object's outer lock. A holder that fails by an exception while it holds
// the lock poisons it: the engine may be half-way through a change, so every later
// caller is refused with "engine lock poisoned" instead of seeing that state.
//
//   auto engine = std::make_shared<EngineMutex>(EngineOptions{});
//   if (auto guard = engine->lock()) {
//     auto sequence = (*guard)->latest_sequence();
//   } else {
//     report(guard.error());                  // "engine lock poisoned"
//   }
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "halvern/core/engine/engine.h"

namespace halvern_ffi {

inline constexpr std::string_view kEngineLockPoisoned = "engine lock poisoned";

// What the engine object's methods throw when they find the engine mutex poisoned; the
// exported functions report it like any unexpected failure, with what() as the message.
class EngineLockPoisonedError : public std::runtime_error {
 public:
  EngineLockPoisonedError() : std::runtime_error(std::string(kEngineLockPoisoned)) {}
};

// A value behind a mutex that remembers a holder's abrupt failure.
template <class T>
class PoisoningMutex {
 public:
  // The value, held while this lives. Leaving the holder's scope by an exception
  // thrown after the guard was taken poisons the mutex.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : lock_(std::move(other.lock_)), owner_(std::exchange(other.owner_, nullptr)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }

    [[nodiscard]] T& operator*() const { return owner_->value_; }
    [[nodiscard]] T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisoningMutex;
    Guard(std::unique_lock<std::mutex> lock, PoisoningMutex* owner)
        : lock_(std::move(lock)), owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    std::unique_lock<std::mutex> lock_;
    PoisoningMutex* owner_;
    int exceptions_;  // in flight when the guard was taken; more at its end means unwinding
  };

  template <class... Args>
  explicit PoisoningMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisoningMutex(const PoisoningMutex&) = delete;
  PoisoningMutex& operator=(const PoisoningMutex&) = delete;

  // Blocks for the lock. A poisoned mutex is released again at once and gives
  // kEngineLockPoisoned.
  [[nodiscard]] std::expected<Guard, std::string> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_.load()) return std::unexpected(std::string(kEngineLockPoisoned));
    return Guard(std::move(lock), this);
  }
  [[nodiscard]] bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

using EngineMutex = PoisoningMutex<halvern_core::engine::Engine>;
// Shared by the engine object, every data source made from it and the MCP server.
using SharedEngineMutex = std::shared_ptr<EngineMutex>;

}  // namespace halvern_ffi
