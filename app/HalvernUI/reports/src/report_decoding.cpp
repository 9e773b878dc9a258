// The report decoder reads the document's parse events straight into the model, driven
// by the models' tables: no document tree is built, and a fault ends the parse at once.
// The encoder walks the same tables.
#include "halvern/ui/reports/report_decoding.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "halvern/platform/utf8.h"
#include "report_codec.h"

namespace halvern_ui {

namespace report_codec {
namespace {

// Rules 1-4 of the key conversion. A key that stays is returned as itself; a converted
// key is built in scratch.
std::string_view convertKey(std::string_view key, std::string& scratch) {
  // Leading and trailing underscores are kept and only the inner ones are folded. For
  // "_parent_pid__" first is 1 and last is 10, so inner is "parent_pid" and the result is
  // "_parentPid__".
  const std::size_t first = key.find_first_not_of('_');
  if (first == std::string_view::npos) return key;  // empty, or underscores only
  const std::size_t last = key.find_last_not_of('_');
  const std::string_view inner = key.substr(first, last - first + 1);
  // Nothing to fold, so the key is returned unchanged and scratch is not touched. "parentPid" and
  // "_name" take this path.
  if (inner.find('_') == std::string_view::npos) return key;
  scratch.assign(key.substr(0, first));
  bool wordStart = false;
  for (const char c : inner) {
    // A run of underscores only sets the flag again, so "cpu__percent" becomes "cpuPercent".
    if (c == '_') {
      wordStart = true;
      continue;
    }
    // Only an ASCII lower-case letter is raised. After an underscore a digit or capital stays as
    // it is: "x_1" becomes "x1".
    scratch.push_back(wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    wordStart = false;
  }
  scratch.append(key.substr(last + 1));
  // The returned view points into scratch and holds only until scratch is next changed; a caller
  // that keeps the name must copy it.
  return scratch;
}

// Where the next value goes: a place of the described type, or nowhere (a value under a
// key the model does not name).
struct ValueSlot {
  void* target = nullptr;
  // Null means the value has no destination. Handlers test this before they touch target or look
  // at the kind.
  const ValueOps* ops = nullptr;
};

// An open object or array of the document.
struct DecodeFrame {
  // Scalars never get a frame; they are stored straight into the place that take() hands out.
  enum class Kind : std::uint8_t { model, list, map, skipped };
  Kind kind;
  void* target = nullptr;
  const ValueOps* ops = nullptr;
  const ModelTable* table = nullptr;  // model
  std::uint64_t seen = 0;             // model: the fields read so far
  std::size_t nextField = 0;          // model: where the search for the next key starts
  std::size_t unknownStart = 0;       // model: its names in the decoder's unknown names
  ValueSlot pending{};                // model, map: the place of the value after the key
  std::size_t skippedDepth = 0;       // skipped: containers open inside it
};

// The parse events of nlohmann's reader, applied to the model as they come; each
// handler returns false to end the parse as failed.
class ReportEventDecoder {
 public:
  // The root is borrowed and written in place, so it must outlive the decoder and may be left half
  // filled when the parse fails.
  ReportEventDecoder(void* root, const ValueOps& ops) : root_{root, &ops} {}

  // Null is the one scalar that must not go through unwrapOptional, which would give the optional
  // a value. It clears the optional instead; on a required field, a list element of plain type or
  // the root model it is a failure.
  bool null() {
    if (skipping()) return true;
    const ValueSlot slot = take();
    if (slot.ops == nullptr) return true;
    if (slot.ops->kind != ValueKind::optional) return fail("null where a value is required");
    slot.ops->reset(slot.target);
    return true;
  }

  bool boolean(bool value) {
    if (skipping()) return true;
    ValueSlot slot = take();
    if (slot.ops == nullptr) return true;
    // From here slot describes the type inside the optional, so the kind check below serves
    // required and optional fields alike.
    unwrapOptional(slot);
    if (slot.ops->kind != ValueKind::flag) return wrongType("a flag");
    *static_cast<bool*>(slot.target) = value;
    return true;
  }

  // The parser reports integers written with a minus sign here and the others through
  // number_unsigned. The ranges are still checked in full, so -1 fails for an unsigned field while
  // -0 is stored as 0.
  bool number_integer(std::int64_t value) {
    if (skipping()) return true;
    ValueSlot slot = take();
    if (slot.ops == nullptr) return true;
    unwrapOptional(slot);
    switch (slot.ops->kind) {
      case ValueKind::u32:
        if (value < 0 || value > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return outOfRange();
        *static_cast<std::uint32_t*>(slot.target) = static_cast<std::uint32_t>(value);
        return true;
      case ValueKind::u64:
        if (value < 0) return outOfRange();
        *static_cast<std::uint64_t*>(slot.target) = static_cast<std::uint64_t>(value);
        return true;
      case ValueKind::i64:
        *static_cast<std::int64_t*>(slot.target) = value;
        return true;
      default:
        // A floating field also accepts an integer. Going through double rounds beyond 2^53:
        // -9007199254740993 is stored as -9007199254740992. Kinds that are not numbers are refused
        // in storeFloating.
        return storeFloating(slot, static_cast<double>(value));
    }
  }

  bool number_unsigned(std::uint64_t value) {
    if (skipping()) return true;
    ValueSlot slot = take();
    if (slot.ops == nullptr) return true;
    unwrapOptional(slot);
    switch (slot.ops->kind) {
      case ValueKind::u32:
        if (value > std::numeric_limits<std::uint32_t>::max()) return outOfRange();
        *static_cast<std::uint32_t*>(slot.target) = static_cast<std::uint32_t>(value);
        return true;
      case ValueKind::u64:
        *static_cast<std::uint64_t*>(slot.target) = value;
        return true;
      case ValueKind::i64:
        // 9223372036854775807 still fits. One more would turn negative in the cast, so it is
        // refused here.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return outOfRange();
        *static_cast<std::int64_t*>(slot.target) = static_cast<std::int64_t>(value);
        return true;
      default:
        return storeFloating(slot, static_cast<double>(value));
    }
  }

  // A number with a fraction or an exponent, or an integer beyond 64 bits: never an
  // integer field's value.
  bool number_float(double value, const std::string& /*text*/) {
    if (skipping()) return true;
    ValueSlot slot = take();
    if (slot.ops == nullptr) return true;
    unwrapOptional(slot);
    return storeFloating(slot, value);
  }

  bool string(std::string& value) {
    if (skipping()) return true;
    ValueSlot slot = take();
    if (slot.ops == nullptr) return true;
    unwrapOptional(slot);
    // The kind is checked before the cast because target is an untyped pointer; writing a string
    // into another type would corrupt the model. The text is moved out of the parser's buffer, not
    // copied.
    if (slot.ops->kind != ValueKind::text) return wrongType("a text");
    *static_cast<std::string*>(slot.target) = std::move(value);
    return true;
  }

  // The parser's event interface demands this handler, though JSON text has no binary values.
  bool binary(nlohmann::json::binary_t& /*value*/) { return fail("binary data"); }

  bool start_object(std::size_t /*elements*/) {
    // Depth is counted before the skip test, so containers under unknown keys use up the nesting
    // limit too.
    if (!open()) return fail(std::string(kReportNestingCause));
    if (skipping()) {
      ++frames_.back().skippedDepth;
      return true;
    }
    // The slot is a copy. The push below may reallocate frames_, so a reference into the parent
    // frame would not survive it.
    ValueSlot slot = take();
    if (slot.ops == nullptr) {
      // The count starts at 1 for this object itself. For an unknown key holding {"a":[1]} it goes
      // 1, 2 at the bracket, 1 after it, and 0 at the closing brace, which removes the frame.
      frames_.push_back({.kind = DecodeFrame::Kind::skipped, .skippedDepth = 1});
      return true;
    }
    unwrapOptional(slot);
    if (slot.ops->kind == ValueKind::model) {
      // unknownStart marks where this model's unknown names begin, so that end_object can drop
      // them and leave those of the enclosing models.
      frames_.push_back({.kind = DecodeFrame::Kind::model,
                         .target = slot.target,
                         .ops = slot.ops,
                         .table = &slot.ops->table(),
                         .unknownStart = unknownNames_.size()});
      return true;
    }
    if (slot.ops->kind == ValueKind::map) {
      frames_.push_back({.kind = DecodeFrame::Kind::map, .target = slot.target, .ops = slot.ops});
      return true;
    }
    return wrongType("an object");
  }

  bool key(std::string& key) {
    if (cause_ != nullptr) lastKey_ = key;
    // A key arrives only inside an open object, for which start_object has pushed or kept a frame,
    // so back() is valid.
    DecodeFrame& frame = frames_.back();
    switch (frame.kind) {
      case DecodeFrame::Kind::skipped:
        return true;
      case DecodeFrame::Kind::map: {
        // Map keys are data and go in as written, without the snake case conversion. The pointer
        // stays good while later entries are added, because std::map does not move its nodes.
        void* value = frame.ops->insert(frame.target, key);
        if (value == nullptr) return fail("the key appears twice");
        frame.pending = {value, &frame.ops->inner()};
        return true;
      }
      case DecodeFrame::Kind::model:
        // Conversion comes before the lookup, so "parent_pid" and "parentPid" both find the field
        // parentPid.
        return modelKey(frame, convertKey(key, scratch_));
      case DecodeFrame::Kind::list:
        return fail("a key inside a list");
    }
    return fail("a key outside an object");
  }

  bool end_object() {
    close();
    DecodeFrame& frame = frames_.back();
    if (frame.kind == DecodeFrame::Kind::skipped) {
      // The frame stays until the outermost skipped container closes; popping earlier would treat
      // the rest of the unknown value as part of the model.
      if (--frame.skippedDepth == 0) frames_.pop_back();
      return true;
    }
    if (frame.kind == DecodeFrame::Kind::model) {
      // With required fields at positions 0 and 2 the mask is 5. An object that brought only
      // fields 0 and 1 has seen 3, and 3 & 5 is 1, not 5, so a field is missing.
      const std::uint64_t mask = frame.table->requiredMask;
      if ((frame.seen & mask) != mask) return missingField(frame);
      unknownNames_.resize(frame.unknownStart);
    }
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t /*elements*/) {
    if (!open()) return fail(std::string(kReportNestingCause));
    if (skipping()) {
      ++frames_.back().skippedDepth;
      return true;
    }
    ValueSlot slot = take();
    if (slot.ops == nullptr) {
      frames_.push_back({.kind = DecodeFrame::Kind::skipped, .skippedDepth = 1});
      return true;
    }
    unwrapOptional(slot);
    // Elements are appended as they arrive, so an empty array leaves the list as it was
    // constructed.
    if (slot.ops->kind != ValueKind::list) return wrongType("a list");
    frames_.push_back({.kind = DecodeFrame::Kind::list, .target = slot.target, .ops = slot.ops});
    return true;
  }

  bool end_array() {
    close();
    DecodeFrame& frame = frames_.back();
    if (frame.kind == DecodeFrame::Kind::skipped) {
      if (--frame.skippedDepth == 0) frames_.pop_back();
      return true;
    }
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::json::exception& error) {
    // A cause already recorded is kept.
    if (cause_ != nullptr && cause_->empty()) *cause_ = error.what();
    return false;
  }

  // Whether the parse delivered exactly one value.
  [[nodiscard]] bool finished() const { return rootTaken_ && frames_.empty(); }

  // Where the cause of a failure goes; none: no words are made.
  void explainInto(std::string* cause) { cause_ = cause; }

 private:
  // The first failure's cause, with the key it came under when there is one.
  bool fail(std::string_view why) {
    // Returning false in every case lets a handler end the parse with a single return statement.
    // Only the first cause is written, which means the caller's string must start out empty.
    if (cause_ == nullptr || !cause_->empty()) return false;
    *cause_ = lastKey_.empty() ? std::string(why) : "`" + lastKey_ + "`: " + std::string(why);
    return false;
  }
  // found: what the document holds where the field takes something else.
  bool wrongType(std::string_view found) { return fail(std::string(found) + " does not fit the field"); }
  bool outOfRange() { return fail("a number beyond the field's range"); }
  // This does not go through fail(), which would prefix the last key read, and that key is not the
  // missing one. The first missing field in table order is named.
  bool missingField(const DecodeFrame& frame) {
    if (cause_ == nullptr || !cause_->empty()) return false;
    const auto fields = frame.table->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && (frame.seen & (std::uint64_t{1} << i)) == 0) {
        *cause_ = "missing field `" + std::string(fields[i].name) + "` of " + std::string(frame.table->name);
        return false;
      }
    }
    return false;
  }

  [[nodiscard]] bool skipping() const {
    return !frames_.empty() && frames_.back().kind == DecodeFrame::Kind::skipped;
  }

  // The limit is inclusive: a container at depth kMaxReportNesting is accepted and the next one
  // inside it is refused.
  bool open() { return ++depth_ <= kMaxReportNesting; }
  void close() { --depth_; }

  // The place of the value the parser reports next. The parser has checked the
  // document's grammar, so a value inside a model or map always follows its key.
  ValueSlot take() {
    if (frames_.empty()) {
      rootTaken_ = true;
      return root_;
    }
    DecodeFrame& frame = frames_.back();
    if (frame.kind == DecodeFrame::Kind::list) {
      // Growing the list may move its earlier elements. That is harmless because frames inside the
      // previous element have closed by now, so no pointer to it is left.
      return {frame.ops->emplace(frame.target), &frame.ops->inner()};
    }
    const ValueSlot slot = frame.pending;
    // Clearing the place makes sure that one key receives one value.
    frame.pending = {};
    return slot;
  }

  static void unwrapOptional(ValueSlot& slot) {
    // The loop handles an optional inside an optional. Each step creates the contained value
    // before its type is checked; a mismatch then fails the whole decoding, so the half-set
    // optional is not returned by the entry points.
    while (slot.ops->kind == ValueKind::optional) {
      slot.target = slot.ops->emplace(slot.target);
      slot.ops = &slot.ops->inner();
    }
  }

  bool storeFloating(const ValueSlot& slot, double value) {
    if (slot.ops->kind != ValueKind::f64 && slot.ops->kind != ValueKind::f32) {
      return wrongType(isInteger(slot.ops->kind) ? "a number with a fraction or an exponent" : "a number");
    }
    // Keeps infinities and NaN out of the model, matching the encoder, which refuses to write
    // them.
    if (!std::isfinite(value)) return outOfRange();
    if (slot.ops->kind == ValueKind::f64) {
      *static_cast<double*>(slot.target) = value;
      return true;
    }
    // Checked before narrowing, which would be undefined beyond the float range.
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) return outOfRange();
    *static_cast<float*>(slot.target) = static_cast<float>(value);
    return true;
  }

  // Used only to word the failure: 1.5 for an integer field is "a number with a fraction or an
  // exponent", while 5 for a text field is "a number".
  static bool isInteger(ValueKind kind) {
    return kind == ValueKind::u32 || kind == ValueKind::u64 || kind == ValueKind::i64;
  }

  bool modelKey(DecodeFrame& frame, std::string_view name) {
    const auto fields = frame.table->fields;
    const std::size_t count = fields.size();
    // The engine writes the fields in table order, so the search starts after the last match.
    for (std::size_t step = 0; step < count; ++step) {
      std::size_t index = frame.nextField + step;
      // nextField is at most count and step is below count, so one subtraction wraps the index.
      // With 3 fields and nextField 3, the search tries 0, 1, 2.
      if (index >= count) index -= count;
      const FieldEntry& field = fields[index];
      if (field.name != name) continue;
      const std::uint64_t bit = std::uint64_t{1} << index;
      // Catches a repeated key and also two spellings of one field, such as "parent_pid" beside
      // "parentPid", instead of letting the later value win.
      if ((frame.seen & bit) != 0) return fail("two keys of the object name this field");
      frame.seen |= bit;
      frame.nextField = index + 1;
      frame.pending = {field.slot(frame.target), &field.ops()};
      return true;
    }
    // The scan starts at this model's own names, so an unknown key may recur in a nested or
    // enclosing object but not twice in the same one.
    for (std::size_t i = frame.unknownStart; i < unknownNames_.size(); ++i) {
      if (unknownNames_[i] == name) return fail("two keys of the object have this name");
    }
    // Stores a copy, because name may be a view into scratch_, which the next converted key
    // overwrites.
    unknownNames_.emplace_back(name);
    // An empty place makes take() report no destination, so the value is skipped, whatever its
    // type.
    frame.pending = {};
    return true;
  }

  ValueSlot root_;
  bool rootTaken_ = false;
  std::size_t depth_ = 0;
  std::vector<DecodeFrame> frames_;
  // The converted names of keys the open models do not name, innermost model last.
  std::vector<std::string> unknownNames_;
  // One buffer is enough for the whole parse: a converted name is used up before the next key
  // arrives.
  std::string scratch_;
  std::string* cause_ = nullptr;
  std::string lastKey_;  // as written; kept only while causes are asked for
};

// ---- Encoding ------------------------------------------------------------------

void writeString(std::string& out, std::string_view text) {
  // Text is not checked for UTF-8 here. Field names come from the tables and are written directly;
  // text from a model must go through writeText.
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The unsigned byte matters: where char is signed, the bytes of non-ASCII UTF-8 are
        // negative and would look like control characters. Byte 0x1f is written as a backslash
        // followed by u001f.
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <class N>
void writeNumber(std::string& out, N value) {
  // Room enough for the 20 digits of the largest 64-bit integer and for the shortest round-trip
  // form of a double. std::to_chars ignores the locale, so the decimal separator is always a
  // point.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, error == std::errc{} ? end : buffer);
}

bool writeText(std::string& out, std::string_view text) {
  // Invalid UTF-8 makes the whole encoding fail; nothing is replaced or dropped.
  if (!halvern_platform::is_valid_utf8(text)) return false;
  writeString(out, text);
  return true;
}

bool encodeValue(std::string& out, const void* value, const ValueOps& ops);

struct MapWriter {
  std::string* out;
  const ValueOps* valueOps;
  bool first = true;
};

bool writeMapEntry(void* context, std::string_view key, const void* value) {
  auto& writer = *static_cast<MapWriter*>(context);
  if (!writer.first) writer.out->push_back(',');
  // The separator state has to live in the context, since forEach calls this function once per
  // entry.
  writer.first = false;
  if (!writeText(*writer.out, key)) return false;
  writer.out->push_back(':');
  return encodeValue(*writer.out, value, *writer.valueOps);
}

bool encodeModel(std::string& out, const void* model, const ModelTable& table) {
  out.push_back('{');
  bool first = true;
  for (const FieldEntry& field : table.fields) {
    const void* value = field.constSlot(model);
    const ValueOps* ops = &field.ops();
    if (ops->kind == ValueKind::optional) {
      value = ops->get(value);
      // An absent optional is left out together with its key, before any comma is written. The
      // decoder reads a missing key as absent, so the value survives a round trip.
      if (value == nullptr) continue;
      ops = &ops->inner();
    }
    if (!first) out.push_back(',');
    first = false;
    writeString(out, field.name);
    out.push_back(':');
    if (!encodeValue(out, value, *ops)) return false;
  }
  out.push_back('}');
  return true;
}

bool encodeValue(std::string& out, const void* value, const ValueOps& ops) {
  switch (ops.kind) {
    case ValueKind::text:
      return writeText(out, *static_cast<const std::string*>(value));
    case ValueKind::flag:
      out += *static_cast<const bool*>(value) ? "true" : "false";
      return true;
    case ValueKind::u32:
      writeNumber(out, *static_cast<const std::uint32_t*>(value));
      return true;
    case ValueKind::u64:
      writeNumber(out, *static_cast<const std::uint64_t*>(value));
      return true;
    case ValueKind::i64:
      writeNumber(out, *static_cast<const std::int64_t*>(value));
      return true;
    case ValueKind::f32: {
      const float number = *static_cast<const float*>(value);
      if (!std::isfinite(number)) return false;
      writeNumber(out, number);  // the shortest text that reads back as this float
      return true;
    }
    case ValueKind::f64: {
      const double number = *static_cast<const double*>(value);
      if (!std::isfinite(number)) return false;
      // A whole number loses its fraction: 5.0 is written as 5. The decoder gets it back as an
      // integer event, which storeFloating accepts for a floating field.
      writeNumber(out, number);
      return true;
    }
    case ValueKind::optional: {
      const void* inner = ops.get(value);
      if (inner == nullptr) {
        // Reached by optionals that are not direct model fields, such as list elements, where
        // leaving one out would shift the positions of the rest.
        out += "null";
        return true;
      }
      return encodeValue(out, inner, ops.inner());
    }
    case ValueKind::list: {
      const ValueOps& element = ops.inner();
      const std::size_t count = ops.size(value);
      out.push_back('[');
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back(',');
        if (!encodeValue(out, ops.at(value, i), element)) return false;
      }
      out.push_back(']');
      return true;
    }
    case ValueKind::map: {
      MapWriter writer{&out, &ops.inner()};
      out.push_back('{');
      // Entries come in the map's key order, so equal maps give equal text. A false from one entry
      // stops the walk.
      if (!ops.forEach(value, &writer, &writeMapEntry)) return false;
      out.push_back('}');
      return true;
    }
    case ValueKind::model:
      return encodeModel(out, value, ops.table());
  }
  return false;
}

}  // namespace

bool decodeInto(std::string_view json, void* target, const ValueOps& ops, std::string* cause) {
  try {
    ReportEventDecoder decoder(target, ops);
    // Must come before the parse, because the decoder keeps the original spelling of keys only
    // once it has somewhere to put a cause.
    decoder.explainInto(cause);
    const bool parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &decoder,
                                                  nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
    // Strict mode has already refused text after the value. finished() adds that the root was
    // delivered and that no container is still open.
    if (parsed && decoder.finished()) return true;
    if (cause != nullptr && cause->empty()) *cause = "the document holds no complete value";
    return false;
  } catch (const std::exception&) {
    // Out of memory: no report rather than an exception in a view.
    if (cause != nullptr) *cause = "out of memory while reading the document";
    return false;
  }
}

std::optional<std::string> encodeFrom(const void* value, const ValueOps& ops) {
  std::string out;
  // A failure can leave unfinished text in out, so it is discarded here and the caller gets either
  // a complete document or nothing.
  if (!encodeValue(out, value, ops)) return std::nullopt;
  return out;
}

}  // namespace report_codec

std::string convertFromSnakeCase(std::string_view key) {
  std::string scratch;
  // The result is copied into a string because the view may point into the local scratch buffer.
  return std::string(report_codec::convertKey(key, scratch));
}

std::string unreadableReportMessage(std::string_view fallback, std::string_view cause) {
  // The cause goes in mid-sentence and gets its full stop here, so it should not bring its own.
  // The cause "binary data" ends the message with "report: binary data."
  return std::string(fallback) + " Halvern could not read the engine's report: " + std::string(cause) + ".";
}

namespace detail {

std::optional<std::string> errorMessageOf(const std::optional<std::string>& json,
                                          const std::optional<std::string>& errorMessage,
                                          std::optional<std::string_view> fallback) {
  // A non-empty error message wins even when JSON is present. An empty one counts as none: with
  // JSON the result is nullopt, without it the fallback.
  if (errorMessage && !errorMessage->empty()) return *errorMessage;
  if (json && !json->empty()) return std::nullopt;
  if (fallback) return std::string(*fallback);
  return std::nullopt;
}

std::optional<std::string> variantErrorMessageOf(const std::optional<std::string>& errorMessage,
                                                 bool modelDecoded, std::optional<std::string_view> fallback) {
  // Here the decoded model is decisive: once there is one, an accompanying error message is
  // ignored. Without one, the message is returned even if it is empty, and the fallback is used
  // only when no message was given.
  if (modelDecoded) return std::nullopt;
  if (errorMessage) return *errorMessage;
  if (fallback) return std::string(*fallback);
  return std::nullopt;
}

}  // namespace detail

}  // namespace halvern_ui
