/*
 * Turns failures at the engine interface into one error type with a case and an optional detail.
 * Codec errors enter through fromCodec and panics through enginePanic. For output, caseName gives
 * the short name, description the fixed sentence for the case, and text adds the detail to that
 * sentence.
 */
#include "halvern/bindings/engine_interface_error.h"

#include "halvern/ffi/codec.h"

namespace halvern_bindings {

namespace {

constexpr std::string_view kPanicFallback = "The engine panicked without a message";

}  // namespace

// An empty message is stored as it is; description puts the fallback sentence in its place when
// asked.
EngineInterfaceError EngineInterfaceError::enginePanic(std::string message) {
  return EngineInterfaceError(Case::enginePanic, std::move(message));
}

EngineInterfaceError EngineInterfaceError::fromCodec(const halvern_ffi::CodecError& error) {
  using Kind = halvern_ffi::CodecErrorKind;
  // Several codec kinds share one case, so the codec's own text is kept as the detail to tell them
  // apart.
  const Case mapped = [&] {
    switch (error.kind) {
      case Kind::NotEnoughBytes:
      case Kind::NegativeLength:
      case Kind::TooLong:
        return Case::bufferOverflow;
      case Kind::LeftoverBytes:
        return Case::incompleteData;
      case Kind::BadTag:
        return Case::unexpectedOptionalTag;
      case Kind::BadEnumIndex:
      // A truth value is a two-case enumeration; lenient reads never report it.
      case Kind::BadBoolean:
        return Case::unexpectedEnumCase;
      case Kind::InvalidUtf8:
        return Case::invalidUtf8;
    }
    // Reached only when the kind holds a value that none of the labels names.
    return Case::bufferOverflow;
  }();
  return EngineInterfaceError(mapped, error.text);
}

std::string_view EngineInterfaceError::caseName() const {
  switch (case_) {
    case Case::bufferOverflow:
      return "bufferOverflow";
    case Case::incompleteData:
      return "incompleteData";
    case Case::unexpectedOptionalTag:
      return "unexpectedOptionalTag";
    case Case::unexpectedEnumCase:
      return "unexpectedEnumCase";
    case Case::unexpectedNullPointer:
      return "unexpectedNullPointer";
    case Case::unexpectedCallStatusCode:
      return "unexpectedCallStatusCode";
    case Case::unexpectedCallError:
      return "unexpectedCallError";
    case Case::enginePanic:
      return "enginePanic";
    case Case::invalidUtf8:
      return "invalidUtf8";
  }
  // The switch has no default, so compilers can warn when a new case lacks a name here.
  return "unknown";
}

std::string EngineInterfaceError::description() const {
  switch (case_) {
    case Case::bufferOverflow:
      return "Reading the requested value would read past the end of the buffer";
    case Case::incompleteData:
      return "The buffer still has data after lifting its containing value";
    case Case::unexpectedOptionalTag:
      return "Unexpected optional tag; should be 0 or 1";
    case Case::unexpectedEnumCase:
      return "Raw enum value doesn't match any cases";
    case Case::unexpectedNullPointer:
      return "Raw pointer value was null";
    case Case::unexpectedCallStatusCode:
      return "Unexpected engine call status code";
    case Case::unexpectedCallError:
      return "CALL_ERROR but no errorClass specified";
    case Case::enginePanic:
      return detail_.empty() ? std::string(kPanicFallback) : detail_;
    case Case::invalidUtf8:
      return "Text bytes are not valid UTF-8";
  }
  return {};
}

std::string EngineInterfaceError::text() const {
  // With the case unexpectedCallStatusCode and the detail "code 7", the result is "Unexpected
  // engine call status code (code 7)". An empty detail adds no brackets.
  std::string out = description();
  // A panic's detail is its message, which the description already is.
  if (case_ != Case::enginePanic && !detail_.empty()) out += " (" + detail_ + ")";
  return out;
}

}  // namespace halvern_bindings
