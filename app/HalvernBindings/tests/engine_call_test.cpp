// The call frame's status table against the stub: what each code returns or stops
// with, and which error buffers go back to the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/monitor_engine.h"
#include "support.h"

namespace halvern_bindings {
namespace {

using ::testing::HasSubstr;
using testing::hex;
using testing::setNextStatus;
using testing::setResult;

// The failure cases go through clear_history because it returns a buffer: a frame that lifted the
// result of a failed call would show up as an extra free in the stub's log.
class EngineCallStatusTable : public testing::StubTest {};

// Returns the raw buffer, which the caller owns and gives back by lifting it. The clone is used up
// by the export, so the engine keeps its own reference.
EngineBuffer clearHistory(const MonitorEngine& engine) {
  return makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_clear_history(engine.clonePointer(), status);
  });
}

TEST_F(EngineCallStatusTable, SuccessReturnsTheRawResultOfEachKind) {
  MonitorEngine engine;
  setResult("clear_history", hex("6f 6b"));
  EXPECT_EQ(demandSuccess(EngineValueConverter<std::string>::lift(clearHistory(engine))), "ok");

  setResult("latest_sequence", hex("00 00 00 00 00 00 01 2a"));
  EXPECT_EQ(makeEngineCall([&](EngineCallStatus* status) {
              return halvern_ffi_fn_method_monitorengine_latest_sequence(engine.clonePointer(),
                                                                         status);
            }),
            0x12au);

  // A void call has no result to compare, so the stub's call count stands in for it.
  makeEngineCall([&](EngineCallStatus* status) {
    halvern_ffi_fn_method_monitorengine_clear_frontmost_app_state(engine.clonePointer(), status);
  });
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_fn_method_monitorengine_clear_frontmost_app_state"),
            1);
  // The result buffer went back once; nothing else was freed.
  EXPECT_EQ(logLines("halvern_ffi_enginebuffer_free"),
            std::vector<std::string>{"halvern_ffi_enginebuffer_free result:clear_history"});
}

TEST_F(EngineCallStatusTable, EveryOtherCodeStopsAndFreesOnlyWhatItMust) {
  struct Case {
    const char* what;
    std::int8_t code;
    std::optional<std::string> error;
    std::string stop;
    // The free lines expected in the log, in order. An empty list means the error buffer is left
    // alone, as for the codes 3, 4 and -1.
    std::vector<std::string> freed;
  };
  const std::string prefix = "Halvern: engine interface failure: ";
  const std::string freedError = "halvern_ffi_enginebuffer_free error_buf:clear_history";
  const std::vector<Case> cases = {
      {"code 1",
       1,
       "\x01\x02",
       prefix + "unexpectedCallError: CALL_ERROR but no errorClass specified",
       {freedError}},
      {"code 2 with a message",
       2,
       "engine lock poisoned",
       prefix + "enginePanic: engine lock poisoned",
       {freedError}},
      {"code 2 with no message",
       2,
       std::nullopt,
       prefix + "enginePanic: The engine panicked without a message",
       {"halvern_ffi_enginebuffer_free empty"}},
      {"code 2, not UTF-8",
       2,
       "bad \xff\xfe end",
       prefix + "enginePanic: bad \xEF\xBF\xBD\xEF\xBF\xBD end\n",
       {freedError}},
      {"code 3", 3, "kept", prefix + "callCancelled: Cancellation not supported yet", {}},
      {"code 4",
       4,
       "kept",
       prefix + "unexpectedCallStatusCode: Unexpected engine call status code (code 4)",
       {}},
      {"code -1",
       -1,
       "kept",
       prefix + "unexpectedCallStatusCode: Unexpected engine call status code (code -1)",
       {}},
  };
  MonitorEngine engine;
  // A failing call still returns this; the frame must never look at it.
  setResult("clear_history", hex("6f 6b"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The call dies in a child process, whose counters this process cannot see, so the checks read
    // the log file. Clearing it first limits them to this case.
    clearLog();
    // A missing message is scripted as no bytes, for which the stub hands out the empty buffer.
    // The frame still gives that back, hence the free line tagged empty.
    setNextStatus("clear_history", c.code, c.error.value_or(""));
    EXPECT_DEATH(
        {
          const EngineBuffer result = clearHistory(engine);
          static_cast<void>(EngineValueConverter<std::string>::lift(result));
        },
        HasSubstr(c.stop));
    EXPECT_EQ(logLines("halvern_ffi_enginebuffer_free"), c.freed);
    // Shows that the child reached the export and got the scripted code; without it, an empty list
    // of frees could also come from a call that never ran.
    EXPECT_THAT(logLines(), ::testing::Contains(HasSubstr("monitorengine_clear_history code=" +
                                                          std::to_string(c.code))));
  }
}

TEST_F(EngineCallStatusTable, AFailedConstructorStopsWithItsMessage) {
  setNextStatus("new", 2, "cannot create the data folder");
  EXPECT_DEATH(
      { MonitorEngine engine; },
      HasSubstr("Halvern: engine interface failure: enginePanic: cannot create the data folder"));
  EXPECT_EQ(logLines("halvern_ffi_enginebuffer_free"),
            std::vector<std::string>{"halvern_ffi_enginebuffer_free error_buf:new"});
  // The stub creates no object when the constructor fails, so a teardown line would mean that a
  // handle was released that never existed.
  EXPECT_TRUE(logLines("teardown").empty());
}

}  // namespace
}  // namespace halvern_bindings
