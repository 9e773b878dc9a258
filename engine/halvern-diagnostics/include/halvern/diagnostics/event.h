// halvern/diagnostics/event.h
//
// Diagnostics events: what every engine component reports about its own behaviour.
// Producers assemble an event with DiagnosticsEvent::builder and hand it to the store
// by value:
//
//   using enum DiagnosticsLevel;
//   store.emit(DiagnosticsEvent::builder(Warn, DiagnosticsSubsystem::AdapterDocker,
//                                        "adapter-refresh-failed", "Docker refresh failed.")
//                  .adapter("docker")
//                  .field("error", error_text)
//                  .field("elapsed_ms", elapsed)
//                  .build());
//
// The JSON forms come from the model's record declarations below: the compact form
// (one log line) and the indented form (exports and query results).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "halvern/model/json_value.h"
#include "halvern/model/record.h"

namespace halvern_diagnostics {

// Severity, least severe first; compare with the built-in operators.
enum class DiagnosticsLevel : std::uint32_t { Trace, Debug, Info, Warn, Error };
// clang-format off
HALVERN_ENUM(DiagnosticsLevel,
             HALVERN_VARIANT(Trace, "trace"),
             HALVERN_VARIANT(Debug, "debug"),
             HALVERN_VARIANT(Info, "info"),
             HALVERN_VARIANT(Warn, "warn"),
             HALVERN_VARIANT(Error, "error"));
// clang-format on

enum class DiagnosticsSubsystem : std::uint32_t {
  Engine,
  Collector,
  Identity,
  Attribution,
  Friction,
  History,
  Persistence,
  Telemetry,
  Gpu,
  Ffi,
  Ui,
  AdapterChromium,
  AdapterDocker,
  AdapterHelper,
  AdapterTarnel,
  AdapterVsCode,
};
// clang-format off
HALVERN_ENUM(DiagnosticsSubsystem,
             HALVERN_VARIANT(Engine, "engine"),
             HALVERN_VARIANT(Collector, "collector"),
             HALVERN_VARIANT(Identity, "identity"),
             HALVERN_VARIANT(Attribution, "attribution"),
             HALVERN_VARIANT(Friction, "friction"),
             HALVERN_VARIANT(History, "history"),
             HALVERN_VARIANT(Persistence, "persistence"),
             HALVERN_VARIANT(Telemetry, "telemetry"),
             HALVERN_VARIANT(Gpu, "gpu"),
             HALVERN_VARIANT(Ffi, "ffi"),
             HALVERN_VARIANT(Ui, "ui"),
             HALVERN_VARIANT(AdapterChromium, "adapter-chromium"),
             HALVERN_VARIANT(AdapterDocker, "adapter-docker"),
             HALVERN_VARIANT(AdapterHelper, "adapter-helper"),
             HALVERN_VARIANT(AdapterTarnel, "adapter-tarnel"),
             HALVERN_VARIANT(AdapterVsCode, "adapter-vs-code"));
// clang-format on

// "Warn", "AdapterDocker", ...: the form coalescing keys use; never written to JSON.
constexpr std::string_view display_name(DiagnosticsLevel level) {
  return halvern_model::variant_name(level);
}
constexpr std::string_view display_name(DiagnosticsSubsystem subsystem) {
  return halvern_model::variant_name(subsystem);
}

struct DiagnosticsField {
  std::string key;
  std::string value;
  friend bool operator==(const DiagnosticsField&, const DiagnosticsField&) = default;
};
// clang-format off
HALVERN_RECORD(DiagnosticsField,
               required("key", &Self::key),
               required("value", &Self::value));
// clang-format on

class DiagnosticsEventBuilder;

struct DiagnosticsEvent {
  std::string id;                      // "diag-<n>", given by the store when it records the event
  std::uint64_t timestamp_millis = 0;  // Unix epoch milliseconds; 0 until stamped
  DiagnosticsLevel level = DiagnosticsLevel::Info;
  DiagnosticsSubsystem subsystem = DiagnosticsSubsystem::Engine;
  std::string event_type;                 // kebab-case
  std::optional<std::uint64_t> sequence;  // snapshot sequence the event belongs to
  std::optional<std::string> entity_id;
  std::optional<std::string> adapter;
  std::optional<std::string> capability;
  std::string message;
  std::vector<DiagnosticsField> fields;  // in the order added; keys may repeat
  bool sensitive = false;                // message or fields carry user data

  // A new event with empty id, time 0, no optional parts, no fields, not sensitive.
  static DiagnosticsEventBuilder builder(DiagnosticsLevel level, DiagnosticsSubsystem subsystem,
                                         std::string_view event_type, std::string_view message);

  // The value of the first field with this key; null when there is none.
  [[nodiscard]] const std::string* first_field(std::string_view key) const {
    for (const auto& field : fields) {
      if (field.key == key) return &field.value;
    }
    return nullptr;
  }

  friend bool operator==(const DiagnosticsEvent&, const DiagnosticsEvent&) = default;
};
// clang-format off
HALVERN_RECORD(DiagnosticsEvent,
               required("id", &Self::id),
               required("timestamp_millis", &Self::timestamp_millis),
               required("level", &Self::level),
               required("subsystem", &Self::subsystem),
               required("event_type", &Self::event_type),
               none_if_absent("sequence", &Self::sequence),
               none_if_absent("entity_id", &Self::entity_id),
               none_if_absent("adapter", &Self::adapter),
               none_if_absent("capability", &Self::capability),
               required("message", &Self::message),
               required("fields", &Self::fields),
               required("sensitive", &Self::sensitive));
// clang-format on

struct DiagnosticsQuery {
  std::uint64_t limit = 0;  // 0 counts as 1
  // Initialised here so designated initialisers may leave any member out.
  std::optional<DiagnosticsLevel> minimum_level = std::nullopt;
  std::optional<DiagnosticsSubsystem> subsystem = std::nullopt;
  std::optional<std::string> search = std::nullopt;
  std::optional<std::uint64_t> since_millis = std::nullopt;
  bool include_persisted = false;
  friend bool operator==(const DiagnosticsQuery&, const DiagnosticsQuery&) = default;
};
// clang-format off
HALVERN_RECORD(DiagnosticsQuery,
               defaulted("limit", &Self::limit),
               none_if_absent("minimum_level", &Self::minimum_level),
               none_if_absent("subsystem", &Self::subsystem),
               none_if_absent("search", &Self::search),
               none_if_absent("since_millis", &Self::since_millis),
               defaulted("include_persisted", &Self::include_persisted));
// clang-format on

// ---- Field value texts -------------------------------------------------------------

// Texts enter events as valid UTF-8: bad byte sequences become U+FFFD, so every event
// encodes to a line the log reload can read back.
std::string valid_utf8(std::string_view text);

// Display form of a path; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Shortest decimal text that reads back as the same value, never in exponent notation,
// no fractional part for whole values: 12 -> "12", 0.5 -> "0.5", NaN -> "NaN",
// infinities -> "inf" / "-inf".
std::string float_text(float value);
std::string float_text(double value);

std::string unsigned_text(unsigned __int128 value);

namespace detail {
template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view>;
template <class T>
concept WholeNumber = (std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) ||
                      std::same_as<T, unsigned __int128> || std::same_as<T, __int128>;
}  // namespace detail

// The text a builder stores for a field value of type V.
template <class V>
std::string field_value_text(const V& value) {
  if constexpr (std::same_as<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::same_as<V, std::filesystem::path>) {
    return path_text(value);
  } else if constexpr (detail::TextLike<V>) {
    return valid_utf8(std::string_view(value));
  } else if constexpr (std::same_as<V, float> || std::same_as<V, double>) {
    return float_text(value);
  } else if constexpr (detail::WholeNumber<V>) {
    if constexpr (std::is_signed_v<V> || std::same_as<V, __int128>) {
      if (value < 0) {
        // Two's-complement magnitude, valid for the most negative value too.
        return "-" + unsigned_text(-static_cast<unsigned __int128>(value));
      }
    }
    return unsigned_text(static_cast<unsigned __int128>(value));
  } else {
    static_assert(sizeof(V) == 0, "no field text for this value type");
  }
}

// ---- Builder -----------------------------------------------------------------------

// Holds one event under construction. Every operation works on a temporary and returns
// the builder, so calls chain; on a named builder they edit it in place.
class DiagnosticsEventBuilder {
 public:
  explicit DiagnosticsEventBuilder(DiagnosticsEvent event) : event_(std::move(event)) {}

  // Appends one field; the value becomes text by field_value_text.
  template <class V>
  DiagnosticsEventBuilder& field(std::string_view key, const V& value) & {
    event_.fields.push_back({valid_utf8(key), field_value_text(value)});
    return *this;
  }
  template <class V>
  DiagnosticsEventBuilder field(std::string_view key, const V& value) && {
    field(key, value);
    return std::move(*this);
  }

#define HALVERN_DIAGNOSTICS_SETTER(name, type, store) \
  DiagnosticsEventBuilder& name(type value)& {        \
    event_.name = store;                              \
    return *this;                                     \
  }                                                   \
  DiagnosticsEventBuilder name(type value)&& {        \
    name(std::move(value));                           \
    return std::move(*this);                          \
  }
  HALVERN_DIAGNOSTICS_SETTER(adapter, std::string_view, valid_utf8(value))
  HALVERN_DIAGNOSTICS_SETTER(capability, std::string_view, valid_utf8(value))
  HALVERN_DIAGNOSTICS_SETTER(entity_id, std::string_view, valid_utf8(value))
  HALVERN_DIAGNOSTICS_SETTER(sequence, std::uint64_t, value)
  HALVERN_DIAGNOSTICS_SETTER(timestamp_millis, std::uint64_t, value)
  HALVERN_DIAGNOSTICS_SETTER(sensitive, bool, value)
#undef HALVERN_DIAGNOSTICS_SETTER

  // Direct access to the event under construction.
  DiagnosticsEvent& event() {
    return event_;
  }
  const DiagnosticsEvent& event() const {
    return event_;
  }

  // Gives the held event unchanged.
  DiagnosticsEvent build() && {
    return std::move(event_);
  }

 private:
  DiagnosticsEvent event_;
};

inline DiagnosticsEventBuilder DiagnosticsEvent::builder(DiagnosticsLevel level,
                                                         DiagnosticsSubsystem subsystem,
                                                         std::string_view event_type,
                                                         std::string_view message) {
  DiagnosticsEvent event;
  event.level = level;
  event.subsystem = subsystem;
  event.event_type = valid_utf8(event_type);
  event.message = valid_utf8(message);
  return DiagnosticsEventBuilder(std::move(event));
}

// ---- JSON writers ------------------------------------------------------------------

// The compact one-line object (no whitespace outside strings, no line feed).
std::string compact_json(const DiagnosticsEvent& event);
// Appends the compact object and one line feed: a line of the log file.
void append_log_line(std::string& out, const DiagnosticsEvent& event);
// The indented array of events (two spaces per level, "[]" when empty, no final line
// feed): the text of exports and query results.
std::string indented_json(std::span<const DiagnosticsEvent> events);

// ---- JSON readers ------------------------------------------------------------------

// One event from a text holding one JSON object, such as a log line.
[[nodiscard]] std::expected<DiagnosticsEvent, std::string> read_event(std::string_view text);
// A query from the text of a JSON object.
std::expected<DiagnosticsQuery, std::string> read_query(std::string_view text);
// A query from a JSON object value, such as an MCP tool's arguments.
std::expected<DiagnosticsQuery, std::string> read_query(const halvern_model::Json& value);
// A level or a subsystem from a JSON string value holding its JSON name.
[[nodiscard]] std::expected<DiagnosticsLevel, std::string> read_level(
    const halvern_model::Json& value);
[[nodiscard]] std::expected<DiagnosticsSubsystem, std::string> read_subsystem(
    const halvern_model::Json& value);

}  // namespace halvern_diagnostics
