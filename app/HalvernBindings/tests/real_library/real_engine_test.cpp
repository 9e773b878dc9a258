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
#include "halvern/platform/testing/scoped_environment.h"

namespace halvern_bindings {
namespace {

class BindingsRealEngine : public ::testing::Test {
 protected:
  halvern_platform::testing::TemporaryHome home_;
};

TEST_F(BindingsRealEngine, CheckCreateCloneCallFreeAndStop) {
  const std::size_t threads_before = halvern_platform::testing::thread_count();
  EXPECT_EQ(initializationResult(), InitializationResult::ok);
  {
    MonitorEngine engine;
    EXPECT_GT(halvern_platform::testing::thread_count(), threads_before) << "the engine runs threads of its own";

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
    return halvern_platform::testing::thread_count() == threads_before;
  })) << halvern_platform::testing::thread_count()
      << " threads, " << threads_before << " before";
  EXPECT_TRUE(std::filesystem::is_directory(home_.tree.at("data/Halvern")));
}

}  // namespace
}  // namespace halvern_bindings
