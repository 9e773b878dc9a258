// The engine handle against the stub's reference count: one reference per proxy, one per
// clone until an export takes it over, and the teardown on the thread of the last
// release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/monitor_engine.h"
#include "support.h"

namespace halvern_bindings {
namespace {

using ::testing::HasSubstr;

// Takes a MonitorEngine through construction, cloning, adoption, release and the byte converter,
// and reads the stub's counters after the steps. An export consumes the clone it is given, so the
// tests call latestSequence to spend one, and the proxy's destructor releases its own reference
// through the free export. Whichever release brings the count to zero causes the teardown. The
// expected counts are absolute, so a test needs the counters at zero when it starts.
constexpr const char* kFree = "halvern_ffi_fn_free_monitorengine";

// A test double without a handle.
class EmptyEngine : public MonitorEngine {
 public:
  EmptyEngine() : MonitorEngine(NoPointer{}) {}
};

// The clone must not be used after this call. The tests discard the sequence number; the call is
// there to spend the reference.
std::uint64_t latestSequence(void* clone) {
  return makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_latest_sequence(clone, status);
  });
}

class MonitorEngineHandle : public testing::StubTest {};

TEST_F(MonitorEngineHandle, ReferencesFromConstructionToDestruction) {
  {
    MonitorEngine engine;
    EXPECT_EQ(halvern_ffi_stub_live_references(), 1);
    void* first = engine.clonePointer();
    void* second = engine.clonePointer();
    // A clone raises the count on the same object, so the addresses match: one reference from
    // construction plus two clones makes 3.
    EXPECT_EQ(first, second);
    EXPECT_EQ(halvern_ffi_stub_live_references(), 3);
    // Each export takes its clone over.
    static_cast<void>(latestSequence(first));
    static_cast<void>(latestSequence(second));
    EXPECT_EQ(halvern_ffi_stub_live_references(), 1);
    EXPECT_EQ(halvern_ffi_stub_calls(kFree), 0);
  }
  EXPECT_EQ(halvern_ffi_stub_calls(kFree), 1);
  EXPECT_EQ(halvern_ffi_stub_live_references(), 0);
  EXPECT_EQ(halvern_ffi_stub_teardowns(), 1);
}

TEST_F(MonitorEngineHandle, AdoptionTakesOverTheReferenceWithoutAClone) {
  void* handle = makeEngineCall([](EngineCallStatus* status) {
    return halvern_ffi_fn_constructor_monitorengine_new(status);
  });
  {
    // The constructor export already handed over one reference. Had the proxy cloned as well, one
    // would be left at the end of the scope and the teardown would not come.
    MonitorEngine adopted(MonitorEngine::unsafeFromRawPointer, handle);
    EXPECT_EQ(halvern_ffi_stub_live_references(), 1);
  }
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_fn_clone_monitorengine"), 0);
  EXPECT_EQ(halvern_ffi_stub_calls(kFree), 1);
  EXPECT_EQ(halvern_ffi_stub_teardowns(), 1);
}

TEST_F(MonitorEngineHandle, AnEmptyProxyCallsNothing) {
  { EmptyEngine empty; }
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_fn_constructor_monitorengine_new"), 0);
  EXPECT_EQ(halvern_ffi_stub_calls(kFree), 0);
  // It has no handle to hand an export.
  EXPECT_DEATH(
      {
        EmptyEngine empty;
        static_cast<void>(empty.clonePointer());
      },
      HasSubstr("engine interface failure: unexpectedNullPointer: Raw pointer value was null"));
}

TEST_F(MonitorEngineHandle, TheLastReleaseTearsDownOnItsThread) {
  auto engine = std::make_unique<MonitorEngine>();
  void* clone = engine->clonePointer();
  engine.reset();
  // The proxy's reference is gone but the clone still holds one, so the engine has to survive its
  // proxy.
  EXPECT_EQ(halvern_ffi_stub_teardowns(), 0);
  std::int64_t releasing_thread = 0;
  std::thread([&] {
    // Written on the other thread and read after join(), which orders the two accesses.
    releasing_thread = ::gettid();
    static_cast<void>(latestSequence(clone));
  }).join();
  EXPECT_EQ(halvern_ffi_stub_teardowns(), 1);
  EXPECT_EQ(halvern_ffi_stub_teardown_thread(), releasing_thread);
  EXPECT_NE(releasing_thread, ::gettid());
}

TEST_F(MonitorEngineHandle, TheHandleAsAValue) {
  using Converter = EngineValueConverter<MonitorEngine>;
  MonitorEngine engine;
  EngineByteWriter writer;
  Converter::write(engine, writer);
  // The 8 bytes carry a handle with a reference of its own, hence 2 live ones. Whoever reads the
  // bytes takes that reference, so they may be read once.
  EXPECT_EQ(writer.bytes().size(), 8u);
  EXPECT_EQ(halvern_ffi_stub_live_references(), 2);
  {
    EngineByteReader reader(writer.bytes());
    auto read = Converter::read(reader);
    ASSERT_TRUE(read);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(halvern_ffi_stub_live_references(), 2);  // adopted, not cloned
  }
  EXPECT_EQ(halvern_ffi_stub_live_references(), 1);
  { auto lifted = Converter::lift(Converter::lower(engine)); }
  EXPECT_EQ(halvern_ffi_stub_live_references(), 1);

  const auto zero = testing::hex("00 00 00 00 00 00 00 00");
  EngineByteReader null_reader(zero);
  // Eight bytes are enough to read, so the fault is the null handle itself; the seven bytes below
  // already fail for length.
  const auto null_handle = Converter::read(null_reader);
  ASSERT_FALSE(null_handle);
  EXPECT_EQ(null_handle.error().errorCase(), EngineInterfaceError::Case::unexpectedNullPointer);
  const auto seven = testing::hex("00 00 00 00 00 00 01");
  EngineByteReader short_reader(seven);
  const auto short_handle = Converter::read(short_reader);
  ASSERT_FALSE(short_handle);
  EXPECT_EQ(short_handle.error().errorCase(), EngineInterfaceError::Case::bufferOverflow);
}

}  // namespace
}  // namespace halvern_bindings
