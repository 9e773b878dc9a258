// The records as the real library sends them, in a home of their own: the snapshot the
// application lifts is the one the engine exports as JSON, field for field.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/interface_equality.h"
#include "halvern/bindings/monitor_engine.h"
#include "halvern/bindings/records.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/platform/testing/scoped_environment.h"

namespace halvern_bindings {
namespace {

class BindingsRealEngineRecords : public ::testing::Test {
 protected:
  halvern_platform::testing::TemporaryHome home_;
};

std::uint64_t latestSequence(const MonitorEngine& engine) {
  return makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_latest_sequence(engine.clonePointer(), status);
  });
}

SystemSnapshot latestSnapshot(const MonitorEngine& engine) {
  const EngineBuffer buffer = makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_latest_snapshot(engine.clonePointer(), status);
  });
  return demandSuccess(EngineValueConverter<SystemSnapshot>::lift(buffer));
}

std::string exportSnapshotJson(const MonitorEngine& engine) {
  const EngineBuffer buffer = makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_export_snapshot_json(engine.clonePointer(), status);
  });
  return demandSuccess(EngineValueConverter<std::string>::lift(buffer));
}

TEST_F(BindingsRealEngineRecords, TheLiftedSnapshotEqualsTheExportOfTheSameSequence) {
  MonitorEngine engine;
  // The first tick of a sanitized build can take a while on a busy machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (latestSequence(engine) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(latestSequence(engine), 0u) << "no snapshot published";

  // A tick may land between the two calls; then both are taken again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const SystemSnapshot lifted = latestSnapshot(engine);
    const std::string json = exportSnapshotJson(engine);
    const auto exported = halvern_model::decode_snapshot_json_row(json);
    ASSERT_TRUE(exported) << exported.error();
    if (exported->sequence != lifted.sequence) continue;
    EXPECT_TRUE(interfaceEqual(lifted, *exported));
    EXPECT_EQ(interfaceHash(lifted), interfaceHash(*exported));
    EXPECT_FALSE(lifted.host.per_core_cpu.empty()) << "a real sample";
    return;
  }
  FAIL() << "no two calls saw the same sequence";
}

}  // namespace
}  // namespace halvern_bindings
