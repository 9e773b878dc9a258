#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/platform/unique_fd.h"
#include "halvern/telemetry/document.h"
#include "halvern/telemetry/exporter.h"
#include "halvern/telemetry/metrics.h"
#include "support/fixed_snapshot.h"

namespace halvern_telemetry {
namespace {

using namespace std::chrono_literals;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsField;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_diagnostics::RecordingSink;
using halvern_platform::testing::LoopbackHttpServer;
using halvern_platform::testing::ScriptedResponse;
using testing::fixed_lag;
using testing::two_entity_snapshot;

LoopbackHttpServer start_server() {
  auto server = LoopbackHttpServer::start();
  if (!server) throw std::runtime_error(server.error());
  return std::move(*server);
}

std::string expected_body() {
  return encode_compact_json(
             ResourceMetricsEnvelope{build_resource_metrics(two_entity_snapshot(), fixed_lag())})
      .value();
}

// An exporter reporting to a fresh store whose every event lands in the sink.
struct Recorded {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  DiagnosticsStore store;
  TelemetryExporter exporter;

  explicit Recorded(OtlpConfig config) : exporter(std::move(config)) {
    store.set_sink(sink);
    exporter.set_diagnostics(store);
  }
  std::vector<DiagnosticsEvent> events() const {
    std::vector<DiagnosticsEvent> out;
    for (const auto& e : sink->entries()) out.push_back(e.event);
    return out;
  }
};

std::vector<std::string> keys(const DiagnosticsEvent& event) {
  std::vector<std::string> out;
  for (const auto& f : event.fields) out.push_back(f.key);
  return out;
}

std::string field(const DiagnosticsEvent& event, std::string_view key) {
  for (const auto& f : event.fields) {
    if (f.key == key) return f.value;
  }
  return "<absent>";
}

std::uint16_t unused_port() {
  halvern_platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    throw std::runtime_error("no port");
  }
  return ntohs(a.sin_port);
}

TEST(OtlpConfig, DefaultsToADisabledLoopbackCollector) {
  const OtlpConfig config;
  EXPECT_EQ(config.endpoint, "http://127.0.0.1:4318/v1/metrics");
  EXPECT_EQ(config.interval_secs, 30u);
  EXPECT_FALSE(config.enabled);
}

TEST(TelemetryExporter, DisabledExportDoesNothingButVerificationPosts) {
  auto server = start_server();
  Recorded r({.endpoint = server.url("/v1/metrics"), .enabled = false});

  EXPECT_EQ(r.exporter.export_metrics(two_entity_snapshot(), fixed_lag()), std::nullopt);
  EXPECT_EQ(server.connection_count(), 0u);
  EXPECT_EQ(r.sink->count(), 0u);

  server.enqueue(ScriptedResponse::with_status(202));
  EXPECT_EQ(r.exporter.verify_export(two_entity_snapshot(), fixed_lag()), std::nullopt);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/metrics");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, expected_body());
  EXPECT_EQ(r.sink->count(), 2u);
}

TEST(TelemetryExporter, OutcomeOfEachAnswer) {
  auto server = start_server();
  ScriptedResponse redirect = ScriptedResponse::with_status(307);
  redirect.headers.push_back({"Location", server.url("/elsewhere")});
  ScriptedResponse big_reply = ScriptedResponse::with_status(200, std::string(1 << 20, 'x'));
  const struct {
    ScriptedResponse reply;
    std::optional<std::string> outcome;
  } cases[] = {
      {ScriptedResponse::with_status(202), std::nullopt},
      {ScriptedResponse::with_status(200, R"({"partialSuccess":{}})"), std::nullopt},
      {ScriptedResponse::with_status(204), std::nullopt},
      {big_reply, std::nullopt},  // the body is read and dropped
      {ScriptedResponse::with_status(400, "bad"), "telemetry endpoint rejected export: 400 Bad Request"},
      {ScriptedResponse::with_status(404), "telemetry endpoint rejected export: 404 Not Found"},
      {ScriptedResponse::with_status(503), "telemetry endpoint rejected export: 503 Service Unavailable"},
      {ScriptedResponse::with_status(499), "telemetry endpoint rejected export: 499"},
      {redirect, "telemetry endpoint rejected export: 307 Temporary Redirect"},
  };
  TelemetryExporter exporter({.endpoint = server.url("/v1/metrics"), .enabled = true});
  for (const auto& c : cases) server.enqueue(c.reply);
  for (const auto& c : cases) {
    EXPECT_EQ(exporter.export_metrics(two_entity_snapshot(), fixed_lag()), c.outcome)
        << c.reply.status;
  }
  // One POST per export, none to the redirect's target.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const auto& request : requests) EXPECT_EQ(request.target, "/v1/metrics");
}

TEST(TelemetryExporter, TransportFailuresCarryTheClientsText) {
  auto server = start_server();
  server.set_default(ScriptedResponse::closing());
  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_port()) + "/v1/metrics";
  const struct {
    std::string endpoint;
    std::string text;
  } cases[] = {
      {refused, "telemetry request: Failed to connect to 127.0.0.1 port"},
      {server.url("/v1/metrics"), "telemetry request: Empty reply from server"},
      {"ftp://127.0.0.1/v1/metrics", "telemetry request: unsupported URL scheme: ftp"},
      {"not a url", "telemetry request: invalid URL: "},
  };
  TelemetryExporter exporter;
  for (const auto& c : cases) {
    exporter.update_config({.endpoint = c.endpoint, .enabled = true});
    const auto outcome = exporter.export_metrics(two_entity_snapshot(), fixed_lag());
    ASSERT_TRUE(outcome) << c.endpoint;
    EXPECT_TRUE(outcome->starts_with(c.text)) << *outcome;
  }
}

TEST(TelemetryExporter, SilentCollectorFailsAtTheWholeRequestLimit) {
  auto server = start_server();
  server.set_default(ScriptedResponse::silent());
  Recorded r({.endpoint = server.url("/v1/metrics"), .enabled = true});
  const auto outcome = r.exporter.export_metrics(two_entity_snapshot(), fixed_lag());
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->starts_with("telemetry request: Operation timed out after")) << *outcome;
  const auto events = r.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_GE(std::stoull(field(events[1], "latency_millis")), 3900u);  // never before 4 s
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(TelemetryExporter, EventsOfBothModes) {
  auto server = start_server();
  const std::string endpoint = server.url("/v1/metrics");
  const std::string payload_bytes = std::to_string(expected_body().size());
  const struct {
    ExportMode mode;
    ScriptedResponse reply;
    DiagnosticsLevel started_level;
    const char* started_type;
    const char* started_message;
    DiagnosticsLevel outcome_level;
    const char* outcome_type;
    const char* outcome_message;
    std::optional<std::string> error;
  } cases[] = {
      {ExportMode::Export, ScriptedResponse::with_status(200), DiagnosticsLevel::Debug,
       "telemetry-export-started", "Starting OTLP telemetry export.", DiagnosticsLevel::Info,
       "telemetry-export-succeeded", "OTLP telemetry export succeeded.", std::nullopt},
      {ExportMode::Export, ScriptedResponse::with_status(400), DiagnosticsLevel::Debug,
       "telemetry-export-started", "Starting OTLP telemetry export.", DiagnosticsLevel::Error,
       "telemetry-export-failed", "OTLP telemetry export failed.",
       "telemetry endpoint rejected export: 400 Bad Request"},
      {ExportMode::Verification, ScriptedResponse::with_status(202), DiagnosticsLevel::Info,
       "telemetry-verification-started", "Starting one-shot OTLP telemetry verification.",
       DiagnosticsLevel::Info, "telemetry-verification-succeeded",
       "One-shot OTLP telemetry verification succeeded.", std::nullopt},
      {ExportMode::Verification, ScriptedResponse::with_status(500), DiagnosticsLevel::Info,
       "telemetry-verification-started", "Starting one-shot OTLP telemetry verification.",
       DiagnosticsLevel::Error, "telemetry-verification-failed",
       "One-shot OTLP telemetry verification failed.",
       "telemetry endpoint rejected export: 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    Recorded r({.endpoint = endpoint, .enabled = true});
    server.enqueue(c.reply);
    EXPECT_EQ(r.exporter.export_with_mode(c.mode, two_entity_snapshot(), fixed_lag()), c.error);
    const auto events = r.events();
    ASSERT_EQ(events.size(), 2u) << c.outcome_type;
    for (const auto& e : events) {
      EXPECT_EQ(e.subsystem, DiagnosticsSubsystem::Telemetry);
      EXPECT_EQ(e.sequence, 77u);
      EXPECT_FALSE(e.sensitive);
    }
    EXPECT_EQ(events[0].level, c.started_level);
    EXPECT_EQ(events[0].event_type, c.started_type);
    EXPECT_EQ(events[0].message, c.started_message);
    EXPECT_EQ(events[0].fields,
              (std::vector<DiagnosticsField>{{"endpoint", endpoint}, {"entity_count", "2"}}));

    EXPECT_EQ(events[1].level, c.outcome_level);
    EXPECT_EQ(events[1].event_type, c.outcome_type);
    EXPECT_EQ(events[1].message, c.outcome_message);
    std::vector<std::string> expected_keys{"endpoint", "payload_bytes", "metric_count",
                                           "latency_millis"};
    if (c.error) expected_keys.push_back("error");
    EXPECT_EQ(keys(events[1]), expected_keys);
    EXPECT_EQ(field(events[1], "endpoint"), endpoint);
    EXPECT_EQ(field(events[1], "payload_bytes"), payload_bytes);
    EXPECT_EQ(field(events[1], "metric_count"), "42");
    EXPECT_LT(std::stoull(field(events[1], "latency_millis")), 60'000u);
    if (c.error) {
      EXPECT_EQ(field(events[1], "error"), *c.error);
    }
  }
}

TEST(TelemetryExporter, EventsHideTheEndpointPasswordWhileTheRequestUsesIt) {
  auto server = start_server();
  const std::string port = std::to_string(server.port());
  Recorded r({.endpoint = "http://ann:s3cret@127.0.0.1:" + port + "/v1/metrics", .enabled = true});
  EXPECT_EQ(r.exporter.export_metrics(two_entity_snapshot(), fixed_lag()), std::nullopt);
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic YW5uOnMzY3JldA==");
  for (const auto& e : r.events()) {
    EXPECT_EQ(field(e, "endpoint"), "http://ann:‹redacted›@127.0.0.1:" + port + "/v1/metrics");
    EXPECT_EQ(halvern_diagnostics::compact_json(e).find("s3cret"), std::string::npos);
  }
}

TEST(TelemetryExporter, AnEncodingFailureEndsTheExportAfterTheStartedEvent) {
  auto server = start_server();
  Recorded r({.endpoint = server.url("/v1/metrics"), .enabled = true});
  auto snapshot = two_entity_snapshot();
  snapshot.entities[0].entity_id = "process:\xc3";
  const auto outcome = r.exporter.export_metrics(snapshot, fixed_lag());
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->starts_with("telemetry encode: \"stringValue\" of attribute entity.id"))
      << *outcome;
  const auto events = r.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "telemetry-export-started");
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST(TelemetryExporter, AClientThatCannotStartIsTriedAgainAtEachExport) {
  auto server = start_server();
  int attempts = 0;
  auto factory = [&attempts]() -> std::expected<halvern_platform::HttpClient, std::string> {
    if (++attempts <= 2) return std::unexpected(std::string("no handle"));
    return halvern_platform::HttpClient::create();
  };
  auto sink = std::make_shared<RecordingSink>();
  DiagnosticsStore store;
  store.set_sink(sink);
  TelemetryExporter exporter({.endpoint = server.url("/v1/metrics"), .enabled = true}, factory);
  exporter.set_diagnostics(store);
  EXPECT_EQ(attempts, 1);  // construction tried once and did not fail

  EXPECT_EQ(exporter.export_metrics(two_entity_snapshot(), fixed_lag()),
            "telemetry request: telemetry HTTP client should build");
  ASSERT_EQ(sink->count(), 2u);
  EXPECT_EQ(sink->entries()[1].event.event_type, "telemetry-export-failed");
  EXPECT_EQ(field(sink->entries()[1].event, "error"),
            "telemetry request: telemetry HTTP client should build");
  EXPECT_EQ(server.connection_count(), 0u);

  EXPECT_EQ(exporter.export_metrics(two_entity_snapshot(), fixed_lag()), std::nullopt);
  EXPECT_EQ(exporter.export_metrics(two_entity_snapshot(), fixed_lag()), std::nullopt);
  EXPECT_EQ(attempts, 3);  // kept once it started
  EXPECT_EQ(server.request_count(), 2u);
}

TEST(TelemetryExporter, UpdateConfigReplacesTheSettingsWhole) {
  auto first = start_server();
  auto second = start_server();
  Recorded r({.endpoint = first.url("/v1/metrics"), .interval_secs = 10, .enabled = true});
  EXPECT_EQ(r.exporter.export_metrics(two_entity_snapshot(), fixed_lag()), std::nullopt);
  r.exporter.update_config({.endpoint = second.url("/otlp")});
  EXPECT_EQ(r.exporter.config(), (OtlpConfig{.endpoint = second.url("/otlp")}));
  EXPECT_EQ(r.exporter.export_metrics(two_entity_snapshot(), fixed_lag()), std::nullopt);  // disabled now
  EXPECT_EQ(r.exporter.verify_export(two_entity_snapshot(), fixed_lag()), std::nullopt);
  EXPECT_EQ(first.request_count(), 1u);
  ASSERT_EQ(second.request_count(), 1u);
  EXPECT_EQ(second.requests()[0].target, "/otlp");
  EXPECT_EQ(r.sink->count(), 4u);  // the diagnostics handle stayed
}

}  // namespace
}  // namespace halvern_telemetry
