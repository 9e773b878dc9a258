// halvern/telemetry/document.h
//
// The OTLP/HTTP JSON metrics document (gauges only) and its compact writer. Members are
// written in declaration order with camelCase keys; unlike the model's records, empty
// attribute lists are written and an AnyValue writes only the members it has.
//
//   ResourceMetricsEnvelope doc{build_resource_metrics(snapshot, lag)};
//   auto json = encode_compact_json(doc);   // {"resourceMetrics":[{"resource":...}]}
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvern_telemetry {

// Each member is written only when set, in this order; nothing set is written as {}.
struct AnyValue {
  std::optional<std::string> string_value = std::nullopt;  // "stringValue"
  std::optional<std::int64_t> int_value = std::nullopt;    // "intValue", digits in a string
  std::optional<double> double_value = std::nullopt;       // "doubleValue", null when not finite
  std::optional<bool> bool_value = std::nullopt;           // "boolValue"
  friend bool operator==(const AnyValue&, const AnyValue&) = default;
};

struct KeyValue {
  std::string key;  // "key"
  AnyValue value;   // "value"
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

struct NumberDataPoint {
  std::vector<KeyValue> attributes;  // "attributes", written even when empty
  std::string time_unix_nano;        // "timeUnixNano", decimal digits, written as a string
  // "asDouble" (null when not finite) or "asInt" (a bare integer), whichever is held.
  std::variant<double, std::int64_t> value = 0.0;
  friend bool operator==(const NumberDataPoint&, const NumberDataPoint&) = default;
};

struct Gauge {
  std::vector<NumberDataPoint> data_points;  // "dataPoints"
  friend bool operator==(const Gauge&, const Gauge&) = default;
};

struct Metric {
  std::string name;  // "name"
  std::string unit;  // "unit"
  Gauge gauge;       // "gauge"
  friend bool operator==(const Metric&, const Metric&) = default;
};

struct InstrumentationScope {
  std::string name;     // "name"
  std::string version;  // "version"
  friend bool operator==(const InstrumentationScope&, const InstrumentationScope&) = default;
};

struct ScopeMetrics {
  InstrumentationScope scope;  // "scope"
  std::vector<Metric> metrics;  // "metrics"
  friend bool operator==(const ScopeMetrics&, const ScopeMetrics&) = default;
};

struct Resource {
  std::vector<KeyValue> attributes;  // "attributes"
  friend bool operator==(const Resource&, const Resource&) = default;
};

struct ResourceMetrics {
  Resource resource;                       // "resource"
  std::vector<ScopeMetrics> scope_metrics;  // "scopeMetrics"
  friend bool operator==(const ResourceMetrics&, const ResourceMetrics&) = default;
};

struct ResourceMetricsEnvelope {
  std::vector<ResourceMetrics> resource_metrics;  // "resourceMetrics"
  friend bool operator==(const ResourceMetricsEnvelope&, const ResourceMetricsEnvelope&) = default;
};

// The compact JSON text: no white space outside strings. Fails, naming the member, when a
// text is not valid UTF-8 (the collector would refuse the whole document).
[[nodiscard]] std::expected<std::string, std::string> encode_compact_json(
    const ResourceMetricsEnvelope& document);

// Metrics in the document, over every resource and scope.
[[nodiscard]] std::size_t metric_count(const ResourceMetricsEnvelope& document);

}  // namespace halvern_telemetry
