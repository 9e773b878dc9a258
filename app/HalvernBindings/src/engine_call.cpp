// The interface check and the failure half of the call frame.
#include "halvern/bindings/engine_call.h"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "halvern/bindings/engine_buffer.h"
#include "halvern/bindings/engine_interface_error.h"
#include "halvern/platform/utf8.h"

namespace halvern_bindings {

namespace {

// One checksum function of the library and the value the application was built with.
struct ChecksumExport {
  std::string_view function;
  std::uint16_t (*checksum)() noexcept;
  std::uint16_t expected;
};

#define HALVERN_BINDINGS_CHECKSUM_ROW(kind, name, value)                \
  ChecksumExport{"halvern_ffi_checksum_" #kind "_monitorengine_" #name, \
                 &halvern_ffi_checksum_##kind##_monitorengine_##name, value},
// The constructor first, then the methods in the description's order.
constexpr std::array kChecksumExports{HALVERN_FFI_CHECKSUMS(HALVERN_BINDINGS_CHECKSUM_ROW)};
#undef HALVERN_BINDINGS_CHECKSUM_ROW

#define HALVERN_BINDINGS_METHOD_NAME(name, result, count, params, doc) \
  std::string_view{"halvern_ffi_checksum_method_monitorengine_" #name},
constexpr std::array kMethodOrder{HALVERN_FFI_METHODS(HALVERN_BINDINGS_METHOD_NAME)};
#undef HALVERN_BINDINGS_METHOD_NAME

static_assert(kMethodOrder.size() == 53 && kChecksumExports.size() == 54);
static_assert(kChecksumExports[0].function == "halvern_ffi_checksum_constructor_monitorengine_new");
// The methods are checked in the order of the method table, which the description keeps.
static_assert([] {
  for (std::size_t i = 0; i < kMethodOrder.size(); ++i) {
    if (kChecksumExports[i + 1].function != kMethodOrder[i]) return false;
  }
  return true;
}());

constexpr std::string_view kRebuild = "try cleaning and rebuilding your project";

struct CheckOutcome {
  InitializationResult result = InitializationResult::ok;
  std::string message;
};

CheckOutcome runInterfaceCheck() {
  const std::uint32_t version = halvern_ffi_contract_version();
  if (version != HALVERN_FFI_CONTRACT_VERSION) {
    return {InitializationResult::contractVersionMismatch,
            fmt::format("The engine interface contract version does not match: "
                        "halvern_ffi_contract_version returned {}, the application expects {}; {}",
                        version, HALVERN_FFI_CONTRACT_VERSION, kRebuild)};
  }
  const auto compare = [](const ChecksumExport& row) -> std::optional<CheckOutcome> {
    const std::uint16_t found = row.checksum();
    if (found == row.expected) return std::nullopt;
    return CheckOutcome{InitializationResult::apiChecksumMismatch,
                        fmt::format("An engine interface checksum does not match: {} returned "
                                    "0x{:04x}, the application expects 0x{:04x}; {}",
                                    row.function, found, row.expected, kRebuild)};
  };
  for (const auto& row : std::span(kChecksumExports).subspan(1)) {
    if (auto mismatch = compare(row)) return std::move(*mismatch);
  }
  if (auto mismatch = compare(kChecksumExports[0])) return std::move(*mismatch);
  return {};
}

// Constant-initialized, so a frame started during static initialization finds them ready.
constinit std::once_flag checkOnce;
constinit CheckOutcome checkOutcome;

const CheckOutcome& interfaceCheck() {
  std::call_once(checkOnce, [] { checkOutcome = runInterfaceCheck(); });
  return checkOutcome;
}

std::string_view resultName(InitializationResult result) {
  switch (result) {
    case InitializationResult::ok:
      return "ok";
    case InitializationResult::contractVersionMismatch:
      return "contractVersionMismatch";
    case InitializationResult::apiChecksumMismatch:
      return "apiChecksumMismatch";
  }
  return "unknown";
}

// The panic message of an error buffer: its bytes with anything that is not UTF-8
// replaced; none when the buffer is empty or breaks its own rules.
std::string panicMessage(const EngineBuffer& buffer) {
  const auto bytes = engineBufferBytes(buffer);
  if (!bytes || bytes->empty()) return {};
  return halvern_platform::repair_utf8(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

InitializationResult initializationResult() {
  return interfaceCheck().result;
}

void ensureEngineInterfaceReady() {
  const CheckOutcome& outcome = interfaceCheck();
  if (outcome.result != InitializationResult::ok) [[unlikely]] {
    stopOnInterfaceFailure(resultName(outcome.result), outcome.message);
  }
}

namespace detail {

void failEngineCall(EngineCallStatus& status) {
  // A failure while this thread hands back the error buffer of an earlier failure stops
  // at once, without freeing again.
  static thread_local bool failing = false;
  const bool nested = std::exchange(failing, true);
  switch (status.code) {
    case 1:
      if (!nested) freeEngineBuffer(status.error_buf);
      stopOnInterfaceFailure(EngineInterfaceError(EngineInterfaceError::Case::unexpectedCallError));
    case 2: {
      std::string message = panicMessage(status.error_buf);
      if (!nested) freeEngineBuffer(status.error_buf);
      stopOnInterfaceFailure(EngineInterfaceError::enginePanic(std::move(message)));
    }
    case 3:
      stopOnInterfaceFailure("callCancelled", "Cancellation not supported yet");
    default:
      stopOnInterfaceFailure(
          EngineInterfaceError(EngineInterfaceError::Case::unexpectedCallStatusCode,
                               fmt::format("code {}", status.code)));
  }
}

}  // namespace detail

}  // namespace halvern_bindings
