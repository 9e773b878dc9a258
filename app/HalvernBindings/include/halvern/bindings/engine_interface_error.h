// halvern/bindings/engine_interface_error.h
//
// The failures of the engine interface itself, as the bindings see them, and the one
// place where they end the program. The engine reports its own, expected failures inside
// the values it returns; everything here means the library and the application do not
// agree (a different build, a broken answer, a panic inside the engine), and the
// application stops rather than show wrong figures.
//
//   auto value = EngineValueConverter<JsonQueryResult>::lift(buffer);
//   JsonQueryResult result = demandSuccess(std::move(value));  // stops on an error
//
// A stop writes "Halvern: engine interface failure: {case}: {text}" to standard error
// and to the journal (priority 2, critical), then aborts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace halvern_ffi {
struct CodecError;
}

namespace halvern_bindings {

class EngineInterfaceError {
 public:
  enum class Case : std::uint8_t {
    bufferOverflow,            // a read would pass the end of the bytes; also a negative length
                               // or count, and a value too long for its length field
    incompleteData,            // bytes remain after the whole value was read
    unexpectedOptionalTag,     // an optional's tag byte is neither 0 nor 1
    unexpectedEnumCase,        // an enumeration index names no case
    unexpectedNullPointer,     // an engine handle is null
    unexpectedCallStatusCode,  // a call ended with a status code other than 0 to 3
    unexpectedCallError,       // a call ended with status code 1
    enginePanic,               // a call ended with status code 2; carries the engine's message
    invalidUtf8,               // text bytes that are not UTF-8
  };

  // detail says what was found (the codec's text, the status code); it is not part of
  // the case's description.
  explicit EngineInterfaceError(Case errorCase, std::string detail = {})
      : case_(errorCase), detail_(std::move(detail)) {}

  // An engine panic with its message; an empty message gets the fallback text.
  [[nodiscard]] static EngineInterfaceError enginePanic(std::string message);

  // The case a codec fault maps to: a too-long value and a negative length are
  // bufferOverflow; a bad boolean cannot occur in the application's lenient reads.
  [[nodiscard]] static EngineInterfaceError fromCodec(const halvern_ffi::CodecError& error);

  [[nodiscard]] Case errorCase() const { return case_; }
  [[nodiscard]] const std::string& detail() const { return detail_; }

  // "bufferOverflow", "enginePanic", ...
  [[nodiscard]] std::string_view caseName() const;

  // The case's description text; for enginePanic the engine's message.
  [[nodiscard]] std::string description() const;

  // The description, followed by the detail in parentheses when there is one.
  [[nodiscard]] std::string text() const;

  friend bool operator==(const EngineInterfaceError&, const EngineInterfaceError&) = default;

 private:
  Case case_;
  std::string detail_;
};

// Ends the program with the failure's case and text. Never returns.
[[noreturn]] void stopOnInterfaceFailure(const EngineInterfaceError& error);

// The same for the failures that are no EngineInterfaceError (an interface mismatch, a
// cancelled call): the case named as the log shows it, and the text.
[[noreturn]] void stopOnInterfaceFailure(std::string_view failureCase, std::string_view text);

// The value of a result that must succeed; stops the program on an error.
template <class T>
requires(!std::is_void_v<T>) [[nodiscard]] T
    demandSuccess(std::expected<T, EngineInterfaceError>&& result) {
  if (!result) stopOnInterfaceFailure(result.error());
  return std::move(*result);
}

inline void demandSuccess(std::expected<void, EngineInterfaceError>&& result) {
  if (!result) stopOnInterfaceFailure(result.error());
}

}  // namespace halvern_bindings
