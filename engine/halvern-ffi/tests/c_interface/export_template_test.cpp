// The export template over test objects: conversion in declared order, the failure
// texts, exceptions kept inside, a message that cannot be allocated, and the handle's
// reference given back on every path. Under the sanitizer build LeakSanitizer checks
// that every argument buffer was released.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "exports_template.h"
#include "halvern/ffi/halvern_ffi.h"

namespace {
// Read by the replaced allocation functions below. Being thread-local, it makes allocations fail
// on the arming thread and leaves other threads alone. A test has to clear it again before it does
// anything that needs memory, such as reporting a failed check.
thread_local bool g_refuse_allocations = false;
}  // namespace

// While armed on a thread, every allocation of that thread fails.
void* operator new(std::size_t n) {
  if (g_refuse_allocations) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory, so a request for zero bytes
  // asks for one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The nothrow form must report failure as null, since an exception leaving a noexcept function
// would end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_refuse_allocations) return nullptr;
  return std::malloc(n ? n : 1);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Memory from the replaced operator new comes from malloc, so the matching delete forms have to
// hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace halvern_ffi::exports {
namespace {

// The object behind the handles. Its destruction is recorded through pointers to variables outside
// it, because those must still be readable once the object is gone.
struct Probe {
  std::atomic<int>* destroyed;
  std::thread::id* destroyed_on;
  int runs = 0;
  ~Probe() {
    *destroyed_on = std::this_thread::get_id();
    // Counted after the thread id is stored, so whoever sees the new count can also read the id.
    destroyed->fetch_add(1);
  }

  // Makes each converted argument visible in the result: an absent first text becomes "-", the
  // flag becomes "+" or "!", and the rest follows in order. "a", true and {x, y} give "a+xy".
  std::string join(std::optional<std::string> first, bool flag, std::vector<std::string> rest) {
    ++runs;
    std::string out = first.value_or("-") + (flag ? "+" : "!");
    for (const auto& r : rest) out += r;
    return out;
  }
  JsonQueryResult fail_standard() { throw std::runtime_error("probe failed"); }
  // An int does not derive from std::exception and has no text, so it takes the path for unknown
  // exceptions.
  std::uint64_t fail_other() { throw 7; }
  // The error is built first because its message needs memory. The flag is still set when the
  // exception leaves, so whatever handles it has to manage without allocating; the calling test
  // clears the flag afterwards.
  void fail_while_out_of_memory() {
    std::runtime_error error("never seen");
    g_refuse_allocations = true;
    throw error;
  }
};

using JoinCall = MethodCall<Probe, std::string, Types<std::optional<std::string>, bool, std::vector<std::string>>>;

// Has the shape of an exported function: buffers and an int8 come in, and JoinCall converts them
// to the types it lists. The names in braces must follow the parameter order, because they appear
// in the conversion messages.
EngineBuffer join(void* handle, EngineBuffer first, std::int8_t flag, EngineBuffer rest, EngineCallStatus* status) {
  return JoinCall::run(
      "join", handle, status, [](Probe& p, auto&&... a) -> decltype(auto) { return p.join(std::move(a)...); },
      {"first", "flag", "rest"}, first, flag, rest);
}

// Copies the bytes into a buffer that the call under test takes over and releases. value() throws
// if the copy could not be made, so this must not run while allocations are refused.
EngineBuffer buffer_of(const std::vector<std::uint8_t>& bytes) {
  return copy_to_buffer(bytes).value();
}

std::string text_of(const EngineBuffer& buffer) {
  return buffer.len == 0 ? std::string() : std::string(reinterpret_cast<const char*>(buffer.data), buffer.len);
}

// Copies the text before releasing the buffer, which must not be used afterwards.
std::string take_text(EngineBuffer buffer) {
  std::string text = text_of(buffer);
  deallocate(buffer);
  return text;
}

// The fixture owns one reference to a Probe, and each call consumes one, so tests pass clone() to
// keep their own. The two destruction records are declared before handle_ because members are
// initialised in that order and the Probe is given their addresses.
class ExportTemplate : public ::testing::Test {
 protected:
  std::atomic<int> destroyed_{0};
  std::thread::id destroyed_on_;
  void* handle_ = make_handle(std::make_shared<Probe>(&destroyed_, &destroyed_on_));
  Probe& probe() { return *static_cast<Inner<Probe>*>(handle_)->obj; }
  void* clone() {
    retain<Probe>(handle_);
    return handle_;
  }
  void TearDown() override {
    // A test that gave the fixture's own reference away has already destroyed the Probe, and
    // releasing again would touch a dead object. In the other tests this release must be the last
    // one: a reference leaked by a call would leave the count at 0.
    if (destroyed_.load() == 0) release<Probe>(handle_);
    EXPECT_EQ(destroyed_.load(), 1);
  }
  EngineCallStatus status_{0, {0, 0, nullptr}};
};

TEST_F(ExportTemplate, ConvertsInOrderLowersTheResultAndLeavesTheStatusAlone) {
  std::uint8_t sentinel = 0;
  // The order is capacity, length, data. The buffer points at a local variable, so a successful
  // call that replaced it would show in the checks below.
  status_.error_buf = {5, 3, &sentinel};
  // The first argument reads as tag 1 (present), length 1, 'a'. The last reads as count 2, then
  // length 1 and 'x', then length 1 and 'y'.
  const auto result = join(clone(), buffer_of({1, 0, 0, 0, 1, 'a'}), 1,
                           buffer_of({0, 0, 0, 2, 0, 0, 0, 1, 'x', 0, 0, 0, 1, 'y'}), &status_);
  EXPECT_EQ(take_text(result), "a+xy");
  EXPECT_EQ(status_.code, 0);
  EXPECT_EQ(status_.error_buf.capacity, 5u);
  EXPECT_EQ(status_.error_buf.data, &sentinel);
  EXPECT_EQ(probe().runs, 1);
  EXPECT_EQ(destroyed_.load(), 0);
}

TEST_F(ExportTemplate, FirstFailingArgumentStopsTheCallAndReleasesEverything) {
  struct Case {
    std::vector<std::uint8_t> first;
    std::int8_t flag;
    std::vector<std::uint8_t> rest;
    std::string message;
  };
  // {0, 0} is an absent option with one byte left over. A count of 1 with nothing behind it fails
  // on the four length bytes of its element, and an empty buffer already fails on the count. FF FF
  // FF FF is -1 as a signed count, which is out of range.
  const std::vector<Case> cases = {
      {{0, 0}, 1, {0, 0, 0, 0}, "Failed to convert arg 'first': junk data left in buffer after lifting (count: 1)"},
      {{2}, 1, {0, 0, 0, 0}, "Failed to convert arg 'first': unexpected tag byte for Option"},
      {{0}, 2, {0, 0, 0, 0}, "Failed to convert arg 'flag': unexpected byte for Boolean"},
      {{0}, -1, {0, 0, 0, 0}, "Failed to convert arg 'flag': unexpected byte for Boolean"},
      {{0}, 0, {0, 0, 0, 1}, "Failed to convert arg 'rest': not enough bytes remaining in buffer (0 < 4)"},
      {{0}, 0, {}, "Failed to convert arg 'rest': not enough bytes remaining in buffer (0 < 4)"},
      {{0}, 0, {0xFF, 0xFF, 0xFF, 0xFF}, "Failed to convert arg 'rest': out of range integral type conversion attempted"},
  };
  for (const auto& c : cases) {
    EngineCallStatus status{0, {0, 0, nullptr}};
    // Both buffers are handed over in each case, so the ones after the failing argument have to be
    // released too.
    const auto result = join(clone(), buffer_of(c.first), c.flag, buffer_of(c.rest), &status);
    EXPECT_EQ(status.code, 2) << c.message;
    EXPECT_EQ(take_text(status.error_buf), c.message);
    EXPECT_EQ(result.data, nullptr);
    EXPECT_EQ(result.len, 0u);
  }
  EXPECT_EQ(probe().runs, 0);
}

TEST_F(ExportTemplate, InconsistentArgumentBufferIsNamedAndNotReleased) {
  // These bytes live on the stack, so passing them to the allocator would be invalid. The claimed
  // length of 8 exceeds the capacity of 4, and the call must leave such a buffer alone.
  std::uint8_t stack_bytes[4] = {0, 0, 0, 0};
  const auto result = join(clone(), buffer_of({0}), 1, EngineBuffer{4, 8, stack_bytes}, &status_);
  EXPECT_EQ(status_.code, 2);
  EXPECT_EQ(take_text(status_.error_buf), "Failed to convert arg 'rest': buffer len 8 exceeds its capacity 4");
  EXPECT_EQ(result.data, nullptr);
}

TEST_F(ExportTemplate, ExceptionsBecomeCodeTwoWithTheirText) {
  const auto standard = MethodCall<Probe, JsonQueryResult, Types<>>::run(
      "fail_standard", clone(), &status_, [](Probe& p) -> decltype(auto) { return p.fail_standard(); }, {});
  EXPECT_EQ(status_.code, 2);
  EXPECT_EQ(take_text(status_.error_buf), "probe failed");
  EXPECT_EQ(standard.data, nullptr);

  EngineCallStatus other_status{0, {0, 0, nullptr}};
  // A result that is not a buffer comes back as zero when the call fails.
  const auto other = MethodCall<Probe, std::uint64_t, Types<>>::run(
      "fail_other", clone(), &other_status, [](Probe& p) -> decltype(auto) { return p.fail_other(); }, {});
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(other_status.code, 2);
  EXPECT_EQ(take_text(other_status.error_buf), "Unknown panic!");
}

TEST_F(ExportTemplate, MessageThatCannotBeAllocatedLeavesCodeTwoAndAnEmptyBuffer) {
  MethodCall<Probe, void, Types<>>::run(
      "fail_while_out_of_memory", clone(), &status_,
      [](Probe& p) -> decltype(auto) { return p.fail_while_out_of_memory(); }, {});
  // Cleared before the checks, since reporting a failure would itself need memory.
  g_refuse_allocations = false;
  EXPECT_EQ(status_.code, 2);
  EXPECT_EQ(status_.error_buf.data, nullptr);
  EXPECT_EQ(status_.error_buf.len, 0u);
  EXPECT_EQ(status_.error_buf.capacity, 0u);

  // The same when the conversion's own message cannot be built.
  EngineCallStatus status{0, {0, 0, nullptr}};
  // The buffers and the extra reference are prepared before allocations are refused. The first
  // argument is valid and the flag 2 is not, so the call fails on the flag and cannot build the
  // text for it.
  const auto first = buffer_of({0});
  const auto rest = buffer_of({0, 0, 0, 0});
  void* handle = clone();
  g_refuse_allocations = true;
  const auto result = join(handle, first, 2, rest, &status);
  g_refuse_allocations = false;
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(status.error_buf.data, nullptr);
  EXPECT_EQ(result.data, nullptr);
}

TEST_F(ExportTemplate, CallHoldingTheLastReferenceReleasesTheObjectOnItsThread) {
  std::thread::id caller;
  std::thread worker([&] {
    caller = std::this_thread::get_id();
    EngineCallStatus status{0, {0, 0, nullptr}};
    // handle_ is passed without clone(), so this call holds the sole reference and the Probe ends
    // on the worker thread. TearDown sees the count at 1 and skips its release.
    deallocate(join(handle_, buffer_of({0}), 0, buffer_of({0, 0, 0, 0}), &status));
    EXPECT_EQ(status.code, 0);
  });
  worker.join();
  EXPECT_EQ(destroyed_.load(), 1);
  EXPECT_EQ(destroyed_on_, caller);
}

TEST_F(ExportTemplate, NullHandleIsRefusedAndTheArgumentsReleased) {
  // There is no object to release here, yet both argument buffers still belong to the call and
  // must be freed.
  const auto result = join(nullptr, buffer_of({1, 0, 0, 0, 1, 'a'}), 1, buffer_of({0, 0, 0, 0}), &status_);
  EXPECT_EQ(status_.code, 2);
  EXPECT_EQ(take_text(status_.error_buf), "join: null handle");
  EXPECT_EQ(result.data, nullptr);
}

TEST(ExportReferences, ManyThreadsCloningAndReleasingDestroyOnce) {
  std::atomic<int> destroyed{0};
  std::thread::id on;
  void* handle = make_handle(std::make_shared<Probe>(&destroyed, &on));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The reference for each worker is taken before the thread starts; otherwise the release below
    // could destroy the Probe before a slow worker got its own.
    retain<Probe>(handle);
    threads.emplace_back([handle] {
      for (int i = 0; i < 1000; ++i) {
        // The worker's own reference keeps the count above zero during this pair, so the Probe can
        // end only at one of the final releases.
        retain<Probe>(handle);
        release<Probe>(handle);
      }
      release<Probe>(handle);
    });
  }
  // May run before the workers finish. Whichever of the five owners releases last destroys the
  // Probe, exactly once.
  release<Probe>(handle);
  for (auto& t : threads) t.join();
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace halvern_ffi::exports
