#include "halvern/telemetry/document.h"

#include <string_view>

#include "halvern/model/json_format.h"
#include "halvern/model/utf8.h"

namespace halvern_telemetry {
namespace {

using halvern_model::append_f64;
using halvern_model::append_i64;
using halvern_model::append_json_string;

// Appends to out; the first text that is not valid UTF-8 stops the writing and is kept
// as the error.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

  void document(const ResourceMetricsEnvelope& d) {
    out_ += "{\"resourceMetrics\":[";
    list(d.resource_metrics, [this](const ResourceMetrics& r) { resource_metrics(r); });
    out_ += "]}";
  }

 private:
  template <class T, class F>
  void list(const std::vector<T>& items, F write_one) {
    bool first = true;
    for (const auto& item : items) {
      if (error_) return;
      if (!first) out_ += ',';
      first = false;
      write_one(item);
    }
  }

  // owner and owner_name say where the text sits, for the error only.
  void text(std::string_view value, std::string_view member, std::string_view owner,
            std::string_view owner_name = {}) {
    if (const auto bad = halvern_model::validate_utf8(value)) {
      if (!error_) {
        error_ = "\"" + std::string(member) + "\" of " + std::string(owner) +
                 std::string(owner_name) + ": " + halvern_model::describe_utf8_error(*bad);
      }
      return;
    }
    append_json_string(out_, value);
  }

  void resource_metrics(const ResourceMetrics& r) {
    out_ += "{\"resource\":{\"attributes\":[";
    attributes(r.resource.attributes);
    out_ += "]},\"scopeMetrics\":[";
    list(r.scope_metrics, [this](const ScopeMetrics& s) { scope_metrics(s); });
    out_ += "]}";
  }

  void scope_metrics(const ScopeMetrics& s) {
    out_ += "{\"scope\":{\"name\":";
    text(s.scope.name, "name", "the scope");
    out_ += ",\"version\":";
    text(s.scope.version, "version", "the scope");
    out_ += "},\"metrics\":[";
    list(s.metrics, [this](const Metric& m) { metric(m); });
    out_ += "]}";
  }

  void metric(const Metric& m) {
    out_ += "{\"name\":";
    text(m.name, "name", "a metric");
    out_ += ",\"unit\":";
    text(m.unit, "unit", "metric ", m.name);
    out_ += ",\"gauge\":{\"dataPoints\":[";
    list(m.gauge.data_points, [this, &m](const NumberDataPoint& p) { data_point(p, m.name); });
    out_ += "]}}";
  }

  void data_point(const NumberDataPoint& p, const std::string& metric_name) {
    out_ += "{\"attributes\":[";
    attributes(p.attributes);
    out_ += "],\"timeUnixNano\":";
    text(p.time_unix_nano, "timeUnixNano", "metric ", metric_name);
    if (const double* d = std::get_if<double>(&p.value)) {
      out_ += ",\"asDouble\":";
      append_f64(out_, *d);
    } else {
      out_ += ",\"asInt\":";
      append_i64(out_, std::get<std::int64_t>(p.value));
    }
    out_ += '}';
  }

  void attributes(const std::vector<KeyValue>& list_of) {
    list(list_of, [this](const KeyValue& kv) {
      out_ += "{\"key\":";
      text(kv.key, "key", "an attribute");
      out_ += ",\"value\":";
      any_value(kv.value, kv.key);
      out_ += '}';
    });
  }

  void any_value(const AnyValue& v, const std::string& key) {
    out_ += '{';
    bool first = true;
    const auto member = [this, &first](std::string_view name) {
      if (!first) out_ += ',';
      first = false;
      out_ += '"';
      out_ += name;
      out_ += "\":";
    };
    if (v.string_value) {
      member("stringValue");
      text(*v.string_value, "stringValue", "attribute ", key);
    }
    if (v.int_value) {
      member("intValue");
      out_ += '"';
      append_i64(out_, *v.int_value);
      out_ += '"';
    }
    if (v.double_value) {
      member("doubleValue");
      append_f64(out_, *v.double_value);
    }
    if (v.bool_value) {
      member("boolValue");
      out_ += *v.bool_value ? "true" : "false";
    }
    out_ += '}';
  }

  std::string& out_;
  std::optional<std::string> error_;
};

}  // namespace

std::expected<std::string, std::string> encode_compact_json(const ResourceMetricsEnvelope& document) {
  std::string out;
  // About 330 bytes per metric with three attributes; one growth at most for the rest.
  out.reserve(256 + metric_count(document) * 330);
  Writer writer(out);
  writer.document(document);
  if (writer.error()) return std::unexpected(*writer.error());
  return out;
}

std::size_t metric_count(const ResourceMetricsEnvelope& document) {
  std::size_t n = 0;
  for (const auto& r : document.resource_metrics) {
    for (const auto& s : r.scope_metrics) n += s.metrics.size();
  }
  return n;
}

}  // namespace halvern_telemetry
