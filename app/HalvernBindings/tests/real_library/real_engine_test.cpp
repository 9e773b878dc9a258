// The bindings against libhalvern_ffi.so itself, in a home of their own: the interface
// check passes, the engine object is made, cloned, called and freed through the frame,
// and dropping the proxy stops the engine's threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/monitor_engine.h"
#include "halvern/platform/testing/eventually.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_bindings {
namespace {

std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Sets a variable for the test's lifetime and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class BindingsRealEngine : public ::testing::Test {
 protected:
  halvern_platform::testing::TempTree home_;
  ScopedVariable home_variable_{"HOME", home_.path()};
  ScopedVariable data_variable_{"XDG_DATA_HOME", home_.at("data")};
  ScopedVariable config_variable_{"XDG_CONFIG_HOME", home_.at("config")};
};

TEST_F(BindingsRealEngine, CheckCreateCloneCallFreeAndStop) {
  const std::size_t threads_before = threadCount();
  EXPECT_EQ(initializationResult(), InitializationResult::ok);
  {
    MonitorEngine engine;
    EXPECT_GT(threadCount(), threads_before) << "the engine runs threads of its own";

    void* clone = engine.clonePointer();
    void* another = engine.clonePointer();
    EXPECT_EQ(clone, another);
    // An export takes its clone over; the other one goes back through free.
    const std::uint64_t sequence = makeEngineCall([&](EngineCallStatus* status) {
      return halvern_ffi_fn_method_monitorengine_latest_sequence(clone, status);
    });
    EXPECT_LT(sequence, 1'000'000u);
    makeEngineCall(
        [&](EngineCallStatus* status) { halvern_ffi_fn_free_monitorengine(another, status); });
  }
  // The proxy held the last reference: its release stopped and joined the engine. A
  // joined thread leaves /proc/self/task a moment after the join returns.
  EXPECT_TRUE(halvern_platform::testing::eventually([&] {
    return threadCount() == threads_before;
  })) << threadCount()
      << " threads, " << threads_before << " before";
  EXPECT_TRUE(std::filesystem::is_directory(home_.at("data/Halvern")));
}

}  // namespace
}  // namespace halvern_bindings
