// libhalvern_ffi_stub.so: the engine library's exports over scripted answers, a tracking
// allocator and a reference-counted object without an engine. The method and checksum
// exports are expanded from the interface description, so the C header's prototypes
// check every signature.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#define HALVERN_FFI_API __attribute__((visibility("default")))
// Set before the stub's header, whose #ifndef would otherwise leave it empty; default visibility
// exports the controls even from a build that hides its symbols.
#define HALVERN_FFI_STUB_API __attribute__((visibility("default")))
#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/ffi/halvern_ffi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Block {
  std::uint64_t capacity;
  std::string tag;
};

// The object behind a handle. It starts with one reference and give_back deletes it at zero;
// membership in State::engines, not the pointer, tells whether it still lives.
struct StubEngine {
  std::int64_t references;
};

// What one export is to answer, and what it last received. next_status serves a single call and is
// then taken out, while result stays until it is replaced or the stub is reset.
struct Script {
  std::optional<std::pair<std::int8_t, Bytes>> next_status;
  std::optional<Bytes> result;
  std::optional<std::vector<Bytes>> last_arguments;
};

// The stub's shared data under one mutex. The exports and controls take the lock; helpers that
// receive a State& expect it to be held already and must not lock again, because std::mutex is not
// recursive.
struct State {
  std::mutex mutex;
  std::uint32_t version = HALVERN_FFI_CONTRACT_VERSION;
  std::uint32_t version_delay_ms = 0;
  std::map<std::string, std::uint16_t, std::less<>> checksums;
  std::map<std::string, Script, std::less<>> scripts;
  std::map<std::string, std::int64_t, std::less<>> calls;
  std::unordered_map<const std::uint8_t*, Block> live;
  std::unordered_map<const std::uint8_t*, Block> freed;  // kept until reset, never reused
  std::unordered_set<const StubEngine*> engines;
  // The sum over the objects in engines, changed together with each object's own count. A reset
  // leaves both alone, since proxies may still hold handles.
  std::int64_t references = 0;
  std::int64_t teardowns = 0;
  std::int64_t teardown_thread = 0;
  std::int64_t bad_handles = 0;
  std::int64_t double_frees = 0;
  std::int64_t unknown_frees = 0;
  std::int64_t invalid_buffers = 0;
};

// Never destroyed: a proxy in static storage may give its reference back at exit.
State& state() {
  static State* const instance = new State;
  return *instance;
}

// The buffer for no bytes. It has no block behind it, so it adds nothing to the live count, and
// release accepts it any number of times.
constexpr EngineBuffer kEmpty{0, 0, nullptr};

// One line, one write, so that a process that dies leaves every line before it.
void note_call(State& s, std::string_view function, std::string_view detail = {}) {
  ++s.calls[std::string(function)];
  const char* path = std::getenv("HALVERN_FFI_STUB_LOG");
  if (path == nullptr || *path == '\0') return;
  std::string line(function);
  if (!detail.empty()) line.append(" ").append(detail);
  line += '\n';
  // O_APPEND puts each write at the current end of the file, so a child process and its parent can
  // share one log without overwriting each other's lines.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::write(fd, line.data(), line.size()) < 0) {
    // The test that reads the log reports what is missing.
  }
  ::close(fd);
}

// Copies the bytes into a fresh block recorded as live under its tag. Capacity equals length, so a
// caller that wants spare room lowers len afterwards, as reserve does.
EngineBuffer track(State& s, std::span<const std::uint8_t> bytes, std::string tag) {
  if (bytes.empty()) return kEmpty;
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (data == nullptr) std::abort();
  std::memcpy(data, bytes.data(), bytes.size());
  s.live.emplace(data, Block{bytes.size(), std::move(tag)});
  return EngineBuffer{bytes.size(), bytes.size(), data};
}

// Reports a fault the stub itself found in the form of an engine panic: code 2 and a message
// buffer, which counts as live until the caller frees it.
void fail(State& s, EngineCallStatus* status, std::string_view message, std::string_view owner) {
  if (status == nullptr) return;
  status->code = 2;
  status->error_buf =
      track(s, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
            "error_buf:" + std::string(owner));
}

// Compares the fields without reading the data. A capacity of 4 fails with len 5, and also with
// len 0 when data is null.
bool consistent(const EngineBuffer& buffer) {
  return buffer.len <= buffer.capacity &&
         (buffer.data != nullptr || (buffer.capacity == 0 && buffer.len == 0));
}

// Takes a buffer back into the allocator; the reason it cannot, or nothing.
std::optional<std::string> release(State& s, const EngineBuffer& buffer, std::string& tag) {
  if (!consistent(buffer)) {
    ++s.invalid_buffers;
    tag = "inconsistent";
    return "stub: inconsistent buffer";
  }
  if (buffer.capacity == 0) {
    tag = "empty";
    return std::nullopt;
  }
  // The tag is copied before the node moves. Extracting it carries the block from live to freed
  // with its memory still allocated, so malloc cannot hand the same address out again before the
  // reset.
  if (auto found = s.live.find(buffer.data); found != s.live.end()) {
    tag = found->second.tag;
    s.freed.insert(s.live.extract(found));
    return std::nullopt;
  }
  if (auto found = s.freed.find(buffer.data); found != s.freed.end()) {
    ++s.double_frees;
    tag = "double:" + found->second.tag;
    return "stub: second free of a " + found->second.tag + " buffer";
  }
  ++s.unknown_frees;
  tag = "unknown";
  return std::string("stub: free of data the library never handed out");
}

// Looks the address up instead of following it, so a stale or null handle is counted and answered
// with null without being dereferenced.
StubEngine* live_engine(State& s, void* handle) {
  auto* engine = static_cast<StubEngine*>(handle);
  if (!s.engines.contains(engine)) {
    ++s.bad_handles;
    return nullptr;
  }
  return engine;
}

// Drops one reference from the object and from the total. On the last one the address leaves
// engines before the delete, so the set never holds a deleted object.
void give_back(State& s, StubEngine* engine) {
  --engine->references;
  --s.references;
  if (engine->references > 0) return;
  s.engines.erase(engine);
  delete engine;
  ++s.teardowns;
  s.teardown_thread = ::gettid();
  note_call(s, "teardown", "thread=" + std::to_string(s.teardown_thread));
}

std::optional<std::pair<std::int8_t, Bytes>> take_next_status(State& s, std::string_view name) {
  auto found = s.scripts.find(name);
  if (found == s.scripts.end()) return std::nullopt;
  return std::exchange(found->second.next_status, std::nullopt);
}

// Appends the low width bytes, highest first. For 0x12a and width 4 the shifts 24, 16, 8 and 0
// give 00 00 01 2a.
void put_big_endian(Bytes& out, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// One method export: its arguments are recorded and taken over, the scripted status and
// result are answered, and the handle's reference is given back last.
class MethodCall {
 public:
  MethodCall(std::string_view name, void* handle, EngineCallStatus* status)
      : name_(name), handle_(handle), status_(status) {}

  // Copies the bytes now, because finish hands the buffer back to the allocator. An inconsistent
  // buffer is recorded as empty without reading its data, and finish then refuses it.
  void add(EngineBuffer buffer) {
    buffers_.push_back(buffer);
    arguments_.push_back(buffer.len != 0 && consistent(buffer)
                             ? Bytes(buffer.data, buffer.data + buffer.len)
                             : Bytes());
  }
  void add(std::int8_t value) { arguments_.push_back({static_cast<std::uint8_t>(value)}); }
  void add(std::uint8_t value) { arguments_.push_back({value}); }
  void add(std::uint32_t value) { scalar(value, 4); }
  void add(std::uint64_t value) { scalar(value, 8); }
  void add(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    scalar(bits, 4);
  }

  // Completes the call under one hold of the lock, so that its arguments, status and result belong
  // together when threads call the same method. For a void R neither branch at the end applies.
  template <class R>
  R finish() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::string function = "halvern_ffi_fn_method_monitorengine_" + name_;
    Script& script = s.scripts[name_];
    script.last_arguments = arguments_;
    std::optional<std::string> fault;
    StubEngine* engine = live_engine(s, handle_);
    if (engine == nullptr) fault = "stub: " + name_ + " got a handle that names no live object";
    // The call owns its argument buffers, so each one is taken back even after a fault; the first
    // fault found is the one reported.
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      std::string tag;
      if (auto refused = release(s, buffers_[i], tag); refused && !fault) {
        fault = *refused + " (argument " + std::to_string(i + 1) + " of " + name_ + ")";
      }
    }
    // Taken out before the choice below, so a status that loses to a fault does not linger and hit
    // the method's next call.
    auto scripted = std::exchange(script.next_status, std::nullopt);
    if (fault) {
      note_call(s, function, "fault");
      fail(s, status_, *fault, name_);
    } else if (scripted) {
      note_call(s, function, "code=" + std::to_string(scripted->first));
      status_->code = scripted->first;
      status_->error_buf = track(s, scripted->second, "error_buf:" + name_);
    } else {
      note_call(s, function);
    }
    if (engine != nullptr) give_back(s, engine);
    if constexpr (std::is_same_v<R, std::uint64_t>) {
      // Fewer than 8 bytes, or no script, answer 0. Otherwise each byte is shifted in below the
      // earlier ones: a script ending in 01 2a gives (1 << 8) | 0x2a = 298.
      std::uint64_t value = 0;
      if (script.result && script.result->size() >= 8) {
        for (int i = 0; i < 8; ++i) value = (value << 8) | (*script.result)[i];
      }
      return value;
    } else if constexpr (std::is_same_v<R, EngineBuffer>) {
      // Each call gets its own tracked copy, so one script can serve many calls. The copy returned
      // by a failing call stays live if the caller ignores it.
      return script.result ? track(s, *script.result, "result:" + name_) : kEmpty;
    }
  }

 private:
  void scalar(std::uint64_t value, int width) {
    Bytes bytes;
    put_big_endian(bytes, value, width);
    arguments_.push_back(std::move(bytes));
  }

  std::string name_;
  void* handle_;
  EngineCallStatus* status_;
  std::vector<EngineBuffer> buffers_;
  std::vector<Bytes> arguments_;
};

std::uint16_t answer_checksum(std::string_view function, std::string_view name,
                              std::uint16_t described) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  note_call(s, function);
  const auto found = s.checksums.find(name);
  return found == s.checksums.end() ? described : found->second;
}

}  // namespace

extern "C" {

uint32_t halvern_ffi_contract_version(void) noexcept {
  State& s = state();
  std::uint32_t delay;
  {
    // The delay is read under the lock but slept without it; holding the mutex would make threads
    // sleep in turn instead of side by side.
    std::lock_guard lock(s.mutex);
    delay = s.version_delay_ms;
  }
  if (delay != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::lock_guard lock(s.mutex);
  note_call(s, "halvern_ffi_contract_version");
  return s.version;
}

#define HALVERN_FFI_STUB_CHECKSUM(kind, name, value)                                             \
  uint16_t halvern_ffi_checksum_##kind##_monitorengine_##name(void) noexcept {                   \
    return answer_checksum("halvern_ffi_checksum_" #kind "_monitorengine_" #name, #name, value); \
  }
HALVERN_FFI_CHECKSUMS(HALVERN_FFI_STUB_CHECKSUM)
#undef HALVERN_FFI_STUB_CHECKSUM

void* halvern_ffi_fn_constructor_monitorengine_new(EngineCallStatus* status) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // A scripted status creates no object: the caller gets null and no reference to give back, so no
  // teardown follows.
  if (auto scripted = take_next_status(s, "new")) {
    note_call(s, "halvern_ffi_fn_constructor_monitorengine_new",
              "code=" + std::to_string(scripted->first));
    status->code = scripted->first;
    status->error_buf = track(s, scripted->second, "error_buf:new");
    return nullptr;
  }
  note_call(s, "halvern_ffi_fn_constructor_monitorengine_new");
  auto* engine = new StubEngine{1};
  s.engines.insert(engine);
  ++s.references;
  return engine;
}

void* halvern_ffi_fn_clone_monitorengine(void* handle, EngineCallStatus*) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  note_call(s, "halvern_ffi_fn_clone_monitorengine");
  // A handle that names no live object is still returned below; only the bad-handle counter shows
  // it, and the status is left untouched.
  if (StubEngine* engine = live_engine(s, handle)) {
    ++engine->references;
    ++s.references;
  }
  return handle;
}

void halvern_ffi_fn_free_monitorengine(void* handle, EngineCallStatus* status) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  note_call(s, "halvern_ffi_fn_free_monitorengine");
  // Null gets its own message and does not raise the bad-handle count.
  if (handle == nullptr) {
    fail(s, status, "free_monitorengine: null handle", "free");
    return;
  }
  StubEngine* engine = live_engine(s, handle);
  if (engine == nullptr) {
    fail(s, status, "stub: free of a handle that names no live object", "free");
    return;
  }
  give_back(s, engine);
}

// Each parameter brings its own trailing comma, so the status parameter can follow directly even
// when a method has no arguments.
#define HALVERN_FFI_STUB_PARAM(name, type) HALVERN_FFI_C_##type name,
#define HALVERN_FFI_STUB_RECORD(name, type) call.add(name);
#define HALVERN_FFI_STUB_METHOD(name, result, count, params, doc)                                  \
  HALVERN_FFI_C_##result halvern_ffi_fn_method_monitorengine_##name(                               \
      void* handle,                                                                                \
      HALVERN_FFI_EACH(HALVERN_FFI_STUB_PARAM, count, params) EngineCallStatus* status) noexcept { \
    MethodCall call(#name, handle, status);                                                        \
    HALVERN_FFI_EACH(HALVERN_FFI_STUB_RECORD, count, params)                                       \
    return call.finish<HALVERN_FFI_C_##result>();                                                  \
  }
HALVERN_FFI_METHODS(HALVERN_FFI_STUB_METHOD)
#undef HALVERN_FFI_STUB_METHOD
#undef HALVERN_FFI_STUB_RECORD
#undef HALVERN_FFI_STUB_PARAM

EngineBuffer halvern_ffi_enginebuffer_from_bytes(EngineBytes bytes,
                                                 EngineCallStatus* status) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  note_call(s, "halvern_ffi_enginebuffer_from_bytes", "len=" + std::to_string(bytes.len));
  // Checked before the cast to size_t below, where a negative length would turn into a huge one.
  if (bytes.len < 0) {
    fail(s, status, "bytes length negative or overflowed", "from_bytes");
    return kEmpty;
  }
  if (bytes.data == nullptr && bytes.len != 0) {
    fail(s, status, "bytes data is null but length is " + std::to_string(bytes.len), "from_bytes");
    return kEmpty;
  }
  return track(s, std::span(bytes.data, static_cast<std::size_t>(bytes.len)), "from_bytes");
}

void halvern_ffi_enginebuffer_free(EngineBuffer buffer, EngineCallStatus* status) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::string tag;
  // Released before logging, because the log line carries the tag that release finds, such as
  // error_buf:clear_history.
  const auto refused = release(s, buffer, tag);
  note_call(s, "halvern_ffi_enginebuffer_free", tag);
  if (refused) fail(s, status, *refused, "enginebuffer_free");
}

EngineBuffer halvern_ffi_enginebuffer_alloc(uint64_t size, EngineCallStatus* status) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  note_call(s, "halvern_ffi_enginebuffer_alloc", "size=" + std::to_string(size));
  if (size > 0x7FFF'FFFF'FFFF'FFFFull) {
    fail(s, status, "buffer size exceeds the largest buffer", "alloc");
    return kEmpty;
  }
  return track(s, Bytes(static_cast<std::size_t>(size)), "alloc");
}

EngineBuffer halvern_ffi_enginebuffer_reserve(EngineBuffer buffer, uint64_t additional,
                                              EngineCallStatus* status) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  note_call(s, "halvern_ffi_enginebuffer_reserve", "additional=" + std::to_string(additional));
  if (!consistent(buffer)) {
    ++s.invalid_buffers;
    fail(s, status, "stub: inconsistent buffer", "reserve");
    return kEmpty;
  }
  // len <= capacity has been checked, so the subtraction cannot wrap. With enough room the same
  // buffer goes back, still tracked under its old tag.
  if (buffer.capacity - buffer.len >= additional) return buffer;
  // With len 3, capacity 4 and additional 5 the bytes move to a new block of 8. track sets its len
  // to 8 too, so it is put back to 3 below.
  Bytes grown(buffer.data, buffer.data + buffer.len);
  grown.resize(static_cast<std::size_t>(buffer.len + additional));
  EngineBuffer out = track(s, grown, "reserve");
  out.len = buffer.len;
  std::string tag;
  if (auto refused = release(s, buffer, tag)) fail(s, status, *refused, "reserve");
  return out;
}

void halvern_ffi_stub_reset(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Only here does the memory go back to malloc. A buffer from before the reset must not be used
  // or freed afterwards.
  for (auto& [data, block] : s.live) std::free(const_cast<std::uint8_t*>(data));
  for (auto& [data, block] : s.freed) std::free(const_cast<std::uint8_t*>(data));
  s.live.clear();
  s.freed.clear();
  s.version = HALVERN_FFI_CONTRACT_VERSION;
  s.version_delay_ms = 0;
  s.checksums.clear();
  s.scripts.clear();
  s.calls.clear();
  s.teardowns = 0;
  s.teardown_thread = 0;
  s.bad_handles = 0;
  s.double_frees = 0;
  s.unknown_frees = 0;
  s.invalid_buffers = 0;
}

void halvern_ffi_stub_set_contract_version(uint32_t version) {
  std::lock_guard lock(state().mutex);
  state().version = version;
}

void halvern_ffi_stub_set_version_delay_ms(uint32_t milliseconds) {
  std::lock_guard lock(state().mutex);
  state().version_delay_ms = milliseconds;
}

void halvern_ffi_stub_set_checksum(const char* name, uint16_t value) {
  std::lock_guard lock(state().mutex);
  state().checksums[name] = value;
}

void halvern_ffi_stub_set_next_status(const char* name, int8_t code, const uint8_t* error_bytes,
                                      int32_t error_len) {
  std::lock_guard lock(state().mutex);
  Bytes bytes;
  if (error_bytes != nullptr && error_len > 0) bytes.assign(error_bytes, error_bytes + error_len);
  state().scripts[name].next_status = std::pair(code, std::move(bytes));
}

void halvern_ffi_stub_set_result(const char* method, const uint8_t* bytes, int32_t len) {
  std::lock_guard lock(state().mutex);
  auto& result = state().scripts[method].result;
  // Null or a negative length removes the script. Non-null bytes of length 0 store an empty one,
  // which gives the same answers.
  if (bytes == nullptr || len < 0) {
    result.reset();
  } else {
    result = Bytes(bytes, bytes + len);
  }
}

int32_t halvern_ffi_stub_argument(const char* method, int32_t index, uint8_t* out,
                                  int32_t capacity) {
  std::lock_guard lock(state().mutex);
  const auto& scripts = state().scripts;
  const auto found = scripts.find(method);
  // A method not called since the reset and an index past the end both answer -1, while an empty
  // argument answers 0, so the cases can be told apart.
  if (found == scripts.end() || !found->second.last_arguments || index < 0 ||
      static_cast<std::size_t>(index) >= found->second.last_arguments->size()) {
    return -1;
  }
  const Bytes& argument = (*found->second.last_arguments)[static_cast<std::size_t>(index)];
  // The full length comes back even when fewer bytes fit: a 21-byte argument with capacity 8
  // copies 8 and returns 21. With capacity 0, out is not touched.
  const std::size_t copied =
      capacity > 0 ? std::min(argument.size(), static_cast<std::size_t>(capacity)) : 0;
  if (copied != 0) std::memcpy(out, argument.data(), copied);
  return static_cast<int32_t>(argument.size());
}

int64_t halvern_ffi_stub_calls(const char* function) {
  std::lock_guard lock(state().mutex);
  const auto found = state().calls.find(function);
  return found == state().calls.end() ? 0 : found->second;
}

// The name is both the export's suffix and the State field it returns, so the two must stay the
// same.
#define HALVERN_FFI_STUB_COUNTER(name)    \
  int64_t halvern_ffi_stub_##name(void) { \
    std::lock_guard lock(state().mutex);  \
    return state().name;                  \
  }
HALVERN_FFI_STUB_COUNTER(teardowns)
HALVERN_FFI_STUB_COUNTER(teardown_thread)
HALVERN_FFI_STUB_COUNTER(bad_handles)
HALVERN_FFI_STUB_COUNTER(double_frees)
HALVERN_FFI_STUB_COUNTER(unknown_frees)
HALVERN_FFI_STUB_COUNTER(invalid_buffers)
#undef HALVERN_FFI_STUB_COUNTER

int64_t halvern_ffi_stub_live_references(void) {
  std::lock_guard lock(state().mutex);
  return state().references;
}

int64_t halvern_ffi_stub_live_buffers(void) {
  std::lock_guard lock(state().mutex);
  return static_cast<int64_t>(state().live.size());
}

}  // extern "C"
