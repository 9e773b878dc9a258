#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "halvern/telemetry/document.h"
#include "halvern/telemetry/metrics.h"
#include "support/fixed_snapshot.h"

namespace halvern_telemetry {
namespace {

using halvern_model::EntityKind;
using halvern_model::HostSnapshot;
using halvern_model::RuntimeLagMetrics;
using halvern_model::SystemSnapshot;
using testing::entity;
using testing::fixed_lag;
using testing::two_entity_snapshot;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kGiB = 1ull << 30;

std::string encode(const SystemSnapshot& snapshot, const RuntimeLagMetrics& lag = {}) {
  auto json = encode_compact_json(ResourceMetricsEnvelope{build_resource_metrics(snapshot, lag)});
  if (!json) throw std::runtime_error(json.error());
  return *json;
}

const Metric& metric_named(const std::vector<ResourceMetrics>& doc, std::string_view name,
                           std::size_t nth = 0) {
  for (const auto& m : doc.at(0).scope_metrics.at(0).metrics) {
    if (m.name == name && nth-- == 0) return m;
  }
  throw std::runtime_error("no metric " + std::string(name));
}

TEST(TelemetryDocument, TwoEntitySnapshotMatchesTheGoldenText) {
  EXPECT_EQ(encode(two_entity_snapshot(), fixed_lag()), testing::read_fixture("two_entities.json"));
}

TEST(TelemetryDocument, WriterFollowsThePresenceRules) {
  const auto point_doc = [](std::vector<KeyValue> attributes, std::variant<double, std::int64_t> v) {
    Metric m{"m", "u", {{NumberDataPoint{std::move(attributes), "5", v}}}};
    ResourceMetricsEnvelope d;
    d.resource_metrics.push_back({{}, {ScopeMetrics{{"s", "1"}, {m}}}});
    return d;
  };
  const std::string head =
      R"({"resourceMetrics":[{"resource":{"attributes":[]},"scopeMetrics":[{"scope":{"name":"s","version":"1"},"metrics":[{"name":"m","unit":"u","gauge":{"dataPoints":[)";
  const std::string tail = "]}}]}]}]}";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    ResourceMetricsEnvelope doc;
    std::string points;
  } cases[] = {
      {point_doc({}, 1.5), R"({"attributes":[],"timeUnixNano":"5","asDouble":1.5})"},
      {point_doc({}, 2.0), R"({"attributes":[],"timeUnixNano":"5","asDouble":2.0})"},
      {point_doc({}, nan), R"({"attributes":[],"timeUnixNano":"5","asDouble":null})"},
      {point_doc({}, -inf), R"({"attributes":[],"timeUnixNano":"5","asDouble":null})"},
      {point_doc({}, std::int64_t{-7}), R"({"attributes":[],"timeUnixNano":"5","asInt":-7})"},
      {point_doc({{"none", {}}}, std::int64_t{0}),
       R"({"attributes":[{"key":"none","value":{}}],"timeUnixNano":"5","asInt":0})"},
      {point_doc({{"all", {"a\tb", -5, nan, false}}, {"d", {.double_value = 0.25}},
                  {"b", {.bool_value = true}}},
                 0.0),
       R"({"attributes":[{"key":"all","value":{"stringValue":"a\tb","intValue":"-5","doubleValue":null,"boolValue":false}},)"
       R"({"key":"d","value":{"doubleValue":0.25}},{"key":"b","value":{"boolValue":true}}],"timeUnixNano":"5","asDouble":0.0})"},
  };
  for (const auto& c : cases) {
    auto json = encode_compact_json(c.doc);
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(*json, head + c.points + tail);
  }
  EXPECT_EQ(encode_compact_json({}).value(), R"({"resourceMetrics":[]})");
}

TEST(TelemetryDocument, TextThatIsNotUtf8FailsNamingWhere) {
  auto snapshot = two_entity_snapshot();
  snapshot.entities[1].display_name = "cl\xff" "aude";
  auto json = encode_compact_json(ResourceMetricsEnvelope{build_resource_metrics(snapshot, {})});
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error(),
            "\"stringValue\" of attribute entity.name: invalid utf-8 sequence of 1 bytes from index 2");
}

TEST(TelemetryMetrics, MetricCountsAndTimeTexts) {
  SystemSnapshot snapshot;
  const struct {
    std::size_t entities;
    std::size_t metrics;
  } counts[] = {{0, 30}, {1, 36}, {3, 48}};
  for (const auto& c : counts) {
    snapshot.entities.assign(c.entities, entity("process:1", "x", EntityKind::Daemon));
    EXPECT_EQ(metric_count(ResourceMetricsEnvelope{build_resource_metrics(snapshot, {})}), c.metrics);
  }

  const struct {
    std::uint64_t millis;
    const char* text;
  } times[] = {
      {0, "0"},
      {1'700'000'000'000, "1700000000000000000"},
      {18'446'744'073'709, "18446744073709000000"},
      {18'446'744'073'710, "18446744073709551615"},
      {kU64Max, "18446744073709551615"},
  };
  for (const auto& t : times) {
    EXPECT_EQ(time_unix_nano_text(t.millis), t.text);
    snapshot.captured_at_millis = t.millis;
    const auto doc = build_resource_metrics(snapshot, {});
    for (const auto& m : doc[0].scope_metrics[0].metrics) {
      ASSERT_EQ(m.gauge.data_points.at(0).time_unix_nano, t.text) << m.name;
    }
  }
}

TEST(TelemetryMetrics, ValueEdgeCases) {
  auto snapshot = two_entity_snapshot();
  snapshot.host.cpu_percent = std::numeric_limits<float>::quiet_NaN();
  snapshot.host.memory_used_bytes = kU64Max;
  snapshot.entities[0].metrics.network_receive_bps = kU64Max;  // the sum saturates
  snapshot.entities[0].metrics.network_send_bps = 5;
  snapshot.entities[1].metrics.network_receive_bps = 1ull << 63;  // one past the i64 maximum
  snapshot.entities[1].metrics.memory_resident_bytes = (1ull << 63) - 1;
  const std::string json = encode(snapshot, fixed_lag());
  const auto has = [&json](const std::string& fragment) {
    return json.find(fragment) != std::string::npos;
  };
  EXPECT_TRUE(has(R"("name":"halvern.host.cpu_percent","unit":"percent","gauge":{"dataPoints":[{"attributes":[],"timeUnixNano":"1700000000123000000","asDouble":null})"));
  EXPECT_TRUE(has(R"("name":"halvern.host.memory_used_bytes","unit":"By","gauge":{"dataPoints":[{"attributes":[],"timeUnixNano":"1700000000123000000","asInt":9223372036854775807})"));
  EXPECT_TRUE(has(R"({"key":"count","value":{"intValue":"2"}})"));
  EXPECT_FALSE(has("\"asInt\":-"));

  const auto doc = build_resource_metrics(snapshot, fixed_lag());
  const auto value = [&doc](std::string_view name, std::size_t nth) {
    return metric_named(doc, name, nth).gauge.data_points.at(0).value;
  };
  using Value = std::variant<double, std::int64_t>;
  constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(value("halvern.entity.network_bps", 0), Value(i64_max));
  EXPECT_EQ(value("halvern.entity.network_bps", 1), Value(i64_max));
  EXPECT_EQ(value("halvern.entity.memory_bytes", 1), Value(i64_max));
  EXPECT_EQ(value("halvern.host.thermal_state", 0), Value(std::int64_t{2}));
}

TEST(TelemetryMetrics, ThermalStatesAndEntityKindTexts) {
  const struct {
    halvern_model::ThermalState state;
    std::int64_t value;
    const char* text;
  } states[] = {{halvern_model::ThermalState::Nominal, 0, "nominal"},
                {halvern_model::ThermalState::Fair, 1, "fair"},
                {halvern_model::ThermalState::Serious, 2, "serious"},
                {halvern_model::ThermalState::Critical, 3, "critical"}};
  SystemSnapshot snapshot;
  for (const auto& s : states) {
    snapshot.host.thermal_state = s.state;
    const auto doc = build_resource_metrics(snapshot, {});
    const auto& point = metric_named(doc, "halvern.host.thermal_state").gauge.data_points.at(0);
    EXPECT_EQ(point.value, (std::variant<double, std::int64_t>(s.value)));
    EXPECT_EQ(point.attributes, (std::vector<KeyValue>{{"state", {.string_value = s.text}}}));
  }

  const struct {
    EntityKind kind;
    const char* text;
  } kinds[] = {{EntityKind::App, "app"},
               {EntityKind::Browser, "browser"},
               {EntityKind::Daemon, "daemon"},
               {EntityKind::TerminalSession, "terminal-session"},
               {EntityKind::Service, "service"},
               {EntityKind::AiAgent, "ai-agent"},
               {EntityKind::Unknown, "unknown"},
               {static_cast<EntityKind>(99), "unknown"}};
  for (const auto& k : kinds) {
    snapshot.entities = {entity("process:7", "seven", k.kind)};
    const auto doc = build_resource_metrics(snapshot, {});
    for (std::size_t i = 30; i < 36; ++i) {
      const auto& attributes = doc[0].scope_metrics[0].metrics.at(i).gauge.data_points.at(0).attributes;
      ASSERT_EQ(attributes.size(), 3u);
      EXPECT_EQ(attributes[2].key, "entity.kind");
      EXPECT_EQ(attributes[2].value.string_value, k.text);
    }
  }
}

TEST(TelemetryMetrics, MachineFriction) {
  const auto idle = [] {
    HostSnapshot h;
    h.memory_total_bytes = 16 * kGiB;
    h.memory_used_bytes = 8 * kGiB;
    return h;
  };
  const struct {
    const char* name;
    void (*edit)(HostSnapshot&);
    float score;
  } cases[] = {
      {"idle host", [](HostSnapshot&) {}, 17.5f},
      {"cpu", [](HostSnapshot& h) { h.cpu_percent = 40; }, 37.5f},
      {"cpu past 100", [](HostSnapshot& h) { h.cpu_percent = 250; }, 67.5f},
      {"memory full", [](HostSnapshot& h) { h.memory_used_bytes = 20 * kGiB; }, 35.0f},
      {"no memory total", [](HostSnapshot& h) { h.memory_total_bytes = 0; h.compressed_memory_bytes = kGiB; }, 0.0f},
      {"swap 2 GiB", [](HostSnapshot& h) { h.swap_used_bytes = 2 * kGiB; }, 21.25f},
      {"swap past 8 GiB", [](HostSnapshot& h) { h.swap_used_bytes = 64 * kGiB; }, 32.5f},
      {"compressed quarter", [](HostSnapshot& h) { h.compressed_memory_bytes = 4 * kGiB; }, 20.5f},
      {"network 4 MiB/s", [](HostSnapshot& h) { h.network_receive_bps = 3 << 20; h.network_send_bps = 1 << 20; }, 22.5f},
      {"network saturated", [](HostSnapshot& h) { h.network_receive_bps = kU64Max; h.network_send_bps = 1; }, 27.5f},
      {"wakeups 250/s", [](HostSnapshot& h) { h.wakeups_per_second = 250; }, 21.5f},
      {"wakeups past 500/s", [](HostSnapshot& h) { h.wakeups_per_second = 5000; }, 25.5f},
      {"capped at 100",
       [](HostSnapshot& h) {
         h.cpu_percent = 100;
         h.memory_used_bytes = h.memory_total_bytes;
         h.swap_used_bytes = 8 * kGiB;
         h.compressed_memory_bytes = h.memory_total_bytes;
         h.network_receive_bps = 8 << 20;
         h.wakeups_per_second = 500;
       },
       100.0f},
  };
  for (const auto& c : cases) {
    HostSnapshot h = idle();
    c.edit(h);
    EXPECT_EQ(machine_friction(h), c.score) << c.name;
  }

  SystemSnapshot snapshot;
  snapshot.host = idle();
  EXPECT_EQ(metric_named(build_resource_metrics(snapshot, {}), "halvern.host.machine_friction")
                .gauge.data_points.at(0)
                .value,
            (std::variant<double, std::int64_t>(17.5)));
}

}  // namespace
}  // namespace halvern_telemetry
