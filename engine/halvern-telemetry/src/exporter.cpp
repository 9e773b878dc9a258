#include "halvern/telemetry/exporter.h"

#include <utility>

#include "halvern/telemetry/document.h"
#include "halvern/telemetry/metrics.h"

namespace halvern_telemetry {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;

struct ModeTexts {
  DiagnosticsLevel started_level;
  std::string_view started_type;
  std::string_view started_message;
  std::string_view succeeded_type;
  std::string_view succeeded_message;
  std::string_view failed_type;
  std::string_view failed_message;
};

constexpr ModeTexts kExportTexts{
    DiagnosticsLevel::Debug,
    "telemetry-export-started",
    "Starting OTLP telemetry export.",
    "telemetry-export-succeeded",
    "OTLP telemetry export succeeded.",
    "telemetry-export-failed",
    "OTLP telemetry export failed.",
};

constexpr ModeTexts kVerificationTexts{
    DiagnosticsLevel::Info,
    "telemetry-verification-started",
    "Starting one-shot OTLP telemetry verification.",
    "telemetry-verification-succeeded",
    "One-shot OTLP telemetry verification succeeded.",
    "telemetry-verification-failed",
    "One-shot OTLP telemetry verification failed.",
};

std::expected<halvern_platform::HttpClient, std::string> default_client() {
  return halvern_platform::HttpClient::create();
}

}  // namespace

TelemetryExporter::TelemetryExporter(OtlpConfig config)
    : TelemetryExporter(std::move(config), &default_client) {}

TelemetryExporter::TelemetryExporter(OtlpConfig config, HttpClientFactory make_client)
    : config_(std::move(config)), make_client_(std::move(make_client)) {
  if (auto client = make_client_()) client_.emplace(std::move(*client));
}

void TelemetryExporter::update_config(OtlpConfig config) { config_ = std::move(config); }

void TelemetryExporter::set_diagnostics(halvern_diagnostics::DiagnosticsStore store) {
  diagnostics_ = std::move(store);
}

std::optional<std::string> TelemetryExporter::export_metrics(
    const halvern_model::SystemSnapshot& snapshot, const halvern_model::RuntimeLagMetrics& lag) {
  return export_with_mode(ExportMode::Export, snapshot, lag);
}

std::optional<std::string> TelemetryExporter::verify_export(
    const halvern_model::SystemSnapshot& snapshot, const halvern_model::RuntimeLagMetrics& lag) {
  return export_with_mode(ExportMode::Verification, snapshot, lag);
}

std::optional<std::string> TelemetryExporter::export_with_mode(
    ExportMode mode, const halvern_model::SystemSnapshot& snapshot,
    const halvern_model::RuntimeLagMetrics& lag) {
  if (mode == ExportMode::Export && !config_.enabled) return std::nullopt;
  const ModeTexts& texts = mode == ExportMode::Export ? kExportTexts : kVerificationTexts;
  const auto started = std::chrono::steady_clock::now();
  // Events show the endpoint without its password; the request uses it as configured.
  const std::string shown_endpoint = halvern_platform::redact_url_password(config_.endpoint);

  if (diagnostics_) {
    diagnostics_->emit(DiagnosticsEvent::builder(texts.started_level, DiagnosticsSubsystem::Telemetry,
                                                 texts.started_type, texts.started_message)
                           .sequence(snapshot.sequence)
                           .field("endpoint", shown_endpoint)
                           .field("entity_count", snapshot.entities.size())
                           .build());
  }

  const ResourceMetricsEnvelope document{build_resource_metrics(snapshot, lag)};
  const std::size_t metrics = metric_count(document);
  auto json = encode_compact_json(document);
  if (!json) return "telemetry encode: " + json.error();
  const std::size_t payload_bytes = json->size();

  std::optional<std::string> error = post(std::move(*json));
  if (!diagnostics_) return error;

  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  const bool ok = !error.has_value();
  auto outcome =
      DiagnosticsEvent::builder(ok ? DiagnosticsLevel::Info : DiagnosticsLevel::Error,
                                DiagnosticsSubsystem::Telemetry,
                                ok ? texts.succeeded_type : texts.failed_type,
                                ok ? texts.succeeded_message : texts.failed_message)
          .sequence(snapshot.sequence)
          .field("endpoint", shown_endpoint)
          .field("payload_bytes", payload_bytes)
          .field("metric_count", metrics)
          .field("latency_millis", static_cast<std::uint64_t>(latency < 0 ? 0 : latency));
  if (error) outcome.field("error", *error);
  diagnostics_->emit(std::move(outcome).build());
  return error;
}

std::optional<std::string> TelemetryExporter::post(std::string body) {
  if (!client_) {
    // The client could not start before; try again rather than give up for good.
    auto client = make_client_();
    if (!client) return std::string("telemetry request: telemetry HTTP client should build");
    client_.emplace(std::move(*client));
  }
  auto response = client_->send({.method = halvern_platform::HttpMethod::Post,
                                 .url = config_.endpoint,
                                 .headers = {{"Content-Type", "application/json"}},
                                 .body = std::move(body),
                                 .connect_timeout = kExportConnectTimeout,
                                 .timeout = kExportRequestTimeout,
                                 .response_body = halvern_platform::ResponseBody::Discard});
  if (!response) return "telemetry request: " + response.error().message;
  if (!response->success()) {
    return "telemetry endpoint rejected export: " +
           halvern_platform::http_status_text(response->status);
  }
  return std::nullopt;
}

}  // namespace halvern_telemetry
